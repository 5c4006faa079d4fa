#include "core/secrets/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>

namespace tw {
namespace {

// QtKeychain jobs answer through the event loop; callers here are synchronous.
void runJob(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
}

[[noreturn]] void fail(const char* what, const QKeychain::Job& job) {
    throw SecretStoreError(std::string("system key store: ") + what + " failed: " + job.errorString().toStdString());
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString serviceName) : serviceName_(std::move(serviceName)) {}

std::optional<std::string> KeychainSecretStore::read(const std::string& name) {
    QKeychain::ReadPasswordJob job(serviceName_);
    job.setKey(QString::fromStdString(name));
    runJob(job);
    if (job.error() == QKeychain::EntryNotFound) return std::nullopt;
    if (job.error() != QKeychain::NoError) fail("read", job);
    return job.textData().toStdString();
}

void KeychainSecretStore::write(const std::string& name, const std::string& value) {
    QKeychain::WritePasswordJob job(serviceName_);
    job.setKey(QString::fromStdString(name));
    job.setTextData(QString::fromStdString(value));
    runJob(job);
    if (job.error() != QKeychain::NoError) fail("write", job);
}

void KeychainSecretStore::remove(const std::string& name) {
    QKeychain::DeletePasswordJob job(serviceName_);
    job.setKey(QString::fromStdString(name));
    runJob(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) fail("delete", job);
}

} // namespace tw
