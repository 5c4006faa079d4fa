/*
 * Gives the web constat tests a WebConstatService with working storage, encryption, signing and
 * HTTP client over a temporary folder, while the user, system description and server address stay
 * under the test's control. Services made by repeated calls to service() share one store, one user
 * object and one documents folder.
 */
#pragma once

#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/web_constat/data/WebConstatService.h"
#include "support/TestSupport.h"

#include <memory>
#include <string>

namespace tw::test {

// A service over a fresh store and documents folder; the backend (and
// the address service) at `baseUrl`.
struct ConstatBench {
    // Declared first and so destroyed last, after the box and the storage opened on its path.
    TempDir dir;
    std::shared_ptr<EncryptedBox> box;
    std::shared_ptr<SecureStorageService> storage;
    std::shared_ptr<FixedCurrentUser> user = std::make_shared<FixedCurrentUser>();
    std::filesystem::path docs;

    explicit ConstatBench() {
        box = EncryptedBox::open(dir.path(), "box", Bytes(32, 0x42));
        storage = std::make_shared<SecureStorageService>(box);
        docs = dir / "docs";
        std::filesystem::create_directories(docs);
    }
    ~ConstatBench() {
        // Background jobs finish before the box is waited for, and the box is idle before it
        // closes; in another order a late write could meet a closed box.
        drainBackgroundWork();
        box->waitForIdle();
        box->close();
    }

    std::unique_ptr<WebConstatService> service(const std::string& baseUrl = "http://127.0.0.1:9",
                                               WebConstatService::Options options = {}) {
        WebConstatService::Collaborators c;
        c.storage = storage;
        c.archive = std::make_shared<ArchiveCryptoService>();
        c.pqc = std::make_shared<PqcService>();
        c.user = user;
        c.http = std::make_shared<net::CurlHttpClient>();
        c.requests = std::make_shared<net::BackendRequestBuilder>([baseUrl] { return baseUrl; },
                                                                  [] { return std::optional<std::string>(); });
        c.documentsDir = docs;
        if (!options.osInfo) options.osInfo = [] { return std::string("linux Test 1.0"); };
        return std::make_unique<WebConstatService>(std::move(c), std::move(options));
    }
};

} // namespace tw::test
