/*
 * Checks how KeychainSecretStore behaves with no key store to answer it: write, read and remove
 * have to throw SecretStoreError, and the secret must not turn up in a file under the home folder.
 */
#include "core/secrets/KeychainSecretStore.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>

namespace tw {
namespace {

TEST(KeychainSecretStore, WithoutAKeyStoreEveryCallFailsAndNothingIsWritten) {
    const QString home = QDir::tempPath() + "/tw-keychain-home";
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    // Set before the store is constructed, so that a file put in the usual home, config or data
    // place lands inside the folder scanned below.
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toUtf8());

    KeychainSecretStore store;
    EXPECT_THROW(store.write("tarnwick_hive_key", "secret"), SecretStoreError);
    EXPECT_THROW(store.read("tarnwick_hive_key"), SecretStoreError);
    EXPECT_THROW(store.remove("tarnwick_hive_key"), SecretStoreError);

    // No plain-file fallback anywhere under the home folder.
    QDirIterator it(home, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_FALSE(f.readAll().contains("secret")) << file.toStdString();
    }
    QDir(home).removeRecursively();
}

} // namespace
} // namespace tw
