#include "core/secrets/KeychainSecretStore.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <cstdlib>

namespace tw {
namespace {

TEST(KeychainSecretStore, WritesReadsAndDeletesItems) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "no session bus; run through scripts/test.sh";
    }
    // A service name of its own, so the test never touches the application's items.
    KeychainSecretStore store("tarnwick.test." + QUuid::createUuid().toString(QUuid::WithoutBraces));
    const std::string name = "item";
    ASSERT_EQ(store.read(name), std::nullopt);
    store.write(name, "value é");
    EXPECT_EQ(store.read(name), "value é");
    store.write(name, "replaced");
    EXPECT_EQ(store.read(name), "replaced");
    store.remove(name);
    EXPECT_EQ(store.read(name), std::nullopt);
    EXPECT_NO_THROW(store.remove(name));
}

} // namespace
} // namespace tw
