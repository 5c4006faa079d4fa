#pragma once

#include "core/state/ProviderContainer.h"

#include <filesystem>
#include <memory>

namespace tw {

class LocalNotarisationStore;
class NotarisationRepository;
namespace net {
class HttpClient;
}

// Where encrypted archives are cached (vault_<fileHash>.bin): the
// application documents folder, the folder of the open store.
extern const Provider<std::filesystem::path> notarisationDocumentsDirectoryProvider;
// The transport of the backend's proof calls (libcurl).
extern const Provider<std::shared_ptr<net::HttpClient>> notarisationHttpClientProvider;
// The signed-in user's proof records in the local store.
extern const Provider<std::shared_ptr<LocalNotarisationStore>> notarisationRecordStoreProvider;
// The notarisation engine, rebuilt whenever the store, the user or the
// cloud backup it is built from changes.
extern const Provider<std::shared_ptr<NotarisationRepository>> notarisationRepositoryProvider;

} // namespace tw
