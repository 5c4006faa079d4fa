/*
 * Removes each listed item through the given store, holding back the first exception until the
 * loop has tried them all.
 */
#include "core/secrets/KeyStoreItems.h"

#include "core/secrets/SecretStore.h"

#include <exception>

namespace tw {

void deleteApplicationKeyStoreItems(SecretStore& store) {
    std::exception_ptr first;
    for (const char* item : keystore::kAllItems) {
        try {
            store.remove(item);
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

} // namespace tw
