#include "core/secrets/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QThread>

#include <exception>
#include <functional>

namespace tw {
namespace {

// QtKeychain queues every job through one object of its own, which belongs to
// the thread that used it first and later touches each job from there. Jobs
// started from several threads (the UI thread, the thread pool) thus ended in
// calls on jobs already destroyed. Every job runs on this one thread instead.
QObject* keychainWorker() {
    static QObject* worker = [] {
        auto* thread = new QThread(); // never stopped: it serves until the process ends
        thread->setObjectName(QStringLiteral("keychain"));
        thread->start();
        auto* w = new QObject();
        w->moveToThread(thread);
        return w;
    }();
    return worker;
}

void onKeychainThread(const std::function<void()>& fn) {
    QObject* worker = keychainWorker();
    if (QThread::currentThread() == worker->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        worker,
        [&fn, &error] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) std::rethrow_exception(error);
}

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
    std::optional<std::string> value;
    onKeychainThread([&] {
        QKeychain::ReadPasswordJob job(serviceName_);
        job.setKey(QString::fromStdString(name));
        runJob(job);
        if (job.error() == QKeychain::EntryNotFound) return;
        if (job.error() != QKeychain::NoError) fail("read", job);
        value = job.textData().toStdString();
    });
    return value;
}

void KeychainSecretStore::write(const std::string& name, const std::string& value) {
    onKeychainThread([&] {
        QKeychain::WritePasswordJob job(serviceName_);
        job.setKey(QString::fromStdString(name));
        job.setTextData(QString::fromStdString(value));
        runJob(job);
        if (job.error() != QKeychain::NoError) fail("write", job);
    });
}

void KeychainSecretStore::remove(const std::string& name) {
    onKeychainThread([&] {
        QKeychain::DeletePasswordJob job(serviceName_);
        job.setKey(QString::fromStdString(name));
        runJob(job);
        if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) fail("delete", job);
    });
}

} // namespace tw
