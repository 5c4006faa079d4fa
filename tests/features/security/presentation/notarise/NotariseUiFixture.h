/*
 * Sets up what a notarisation screen needs to run in a test, with the outer edges (file dialog,
 * billing replies, notifications) replaced by scripted or recording objects. SetUp opens the
 * encrypted box and the notification service; a test then calls storePhrase() if it needs the
 * recovery phrase, and container() to wire the repository, record store and overrides together.
 * The container and the closures it holds share one user id, one storage and one record store, so
 * what the engine writes can be read back through storedRecords(). Host supplies the window and
 * navigator into which a screen is pushed.
 */
#pragma once

// One signed-in user with a recovery phrase in a real encrypted store, the
// real notarisation engine (anchoring at a given backend), the real proof
// list, billing figures from a scripted reply and a scripted file dialog.
#include "core/firebase/CurrentUser.h"
#include "core/i18n/Translator.h"
#include "core/net/BackendRequest.h"
#include "core/net/CurlHttpClient.h"
#include "core/notifications/LocalNotificationsFacility.h"
#include "core/notifications/NotificationService.h"
#include "core/platform/Facilities.h"
#include "core/state/ProviderContainer.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/store/EncryptedBox.h"
#include "core/ui/Navigator.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/BillingService.h"
#include "features/security/data/archive/ArchiveCryptoService.h"
#include "features/security/data/records/LocalNotarisationStore.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/data/notarise/NotarisationRepository.h"
#include "features/security/data/pqc/PqcService.h"
#include "features/security/presentation/notarise/NotariseProviders.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/sovereignty/SovereigntyProviders.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

namespace tw::test {

// The well-known BIP-39 test phrase: twelve words whose last one, "about", makes the checksum
// valid.
inline constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";
inline constexpr const char* kUid = "alice";

// The dialog's replacement: hands back the paths it is given, or fails.
class ScriptedFilePicker final : public platform::FilePickerFacility {
public:
    QStringList next;
    std::optional<std::string> failure;
    int calls = 0;
    bool allowMultipleAsked = false;
    bool isAvailable() const override { return true; }
    QStringList pickFiles(QWidget*, const QString&, const QStringList&, bool allowMultiple) override {
        // Counted before the failure is thrown, so a failed attempt is included in `calls`.
        ++calls;
        allowMultipleAsked = allowMultiple;
        // A set `failure` wins over `next`, and stays in force for later calls until the test
        // resets it.
        if (failure) throw platform::FacilityError(*failure);
        return next;
    }
};

// Billing replies: a fixed body, or a failure.
class BillingReply final : public net::HttpClient {
public:
    int status = 200;
    std::string body = "{}";
    // The request is ignored, so nothing reaches the network and any address gets the same reply.
    // A test changes `status` or `body` through billing_ to play a failure or other figures.
    net::HttpResponse send(const net::HttpRequest&) override {
        net::HttpResponse r;
        r.status = status;
        r.body = body;
        return r;
    }
};

// Keeps each notification instead of showing it. The lock lets show() be called from a thread
// other than the one that reads the list.
class RecordingNotifications final : public platform::LocalNotificationsFacility {
public:
    struct Shown {
        int id;
        QString title;
        QString body;
    };
    bool isAvailable() const override { return true; }
    void initialize() override {}
    void show(int id, const QString& title, const QString& body) override {
        std::lock_guard lock(mutex);
        shown.push_back({id, title, body});
    }
    // Returns a copy made under the lock, so the caller can go through it while further
    // notifications arrive.
    std::vector<Shown> all() {
        std::lock_guard lock(mutex);
        return shown;
    }
    std::mutex mutex;
    std::vector<Shown> shown;
};

class NotariseUiFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded first, so that texts produced later and the translate() calls in the expectations
        // use the same language.
        Translator::instance().load(QStringLiteral("fr"));
        box_ = EncryptedBox::open(dir_.path(), "box", Bytes(32, 0x42));
        storage_ = std::make_shared<SecureStorageService>(box_);
        docs_ = dir_ / "docs";
        std::filesystem::create_directories(docs_);
        // Reset before init so that the service starts without the state of an earlier test, then
        // reports to this fixture's recorder.
        NotificationService::resetForTesting();
        NotificationService::init(&notifications_);
    }

    // The order matters. The notification service lets go of notifications_, which dies with the
    // fixture; the container goes next, and with it the objects that may still use the storage;
    // posted events are then run. Only after that is the box allowed to finish its pending work
    // and close.
    void TearDown() override {
        NotificationService::resetForTesting();
        container_.reset();
        QCoreApplication::processEvents();
        box_->waitForIdle();
        box_->close();
    }

    void storePhrase() {
        // Awaited, so the phrase is in the store before the test goes on. The key is built from
        // kUid, the id that the identity service in container() is given.
        await(storage_->saveSecureData(SovereignIdentityService::storageKeyFor(kUid), kPhrase));
    }

    // Anchoring at `backend` (an unreachable one makes every upload fail);
    // `extra` overrides come after the fixture's own.
    ProviderContainer& container(const std::string& backend = "http://127.0.0.1:1", const std::string& token = "token",
                                 std::vector<ProviderOverride> extra = {}) {
        auto user = std::make_shared<FixedCurrentUser>(kUid, token);
        auto store = std::make_shared<LocalNotarisationStore>(storage_, [] { return std::optional<std::string>(kUid); });
        // Kept for storedRecords(), which needs container() to have been called: store_ is null
        // until then.
        store_ = store;
        NotarisationRepository::Collaborators c;
        c.http = std::make_shared<net::CurlHttpClient>();
        // `backend` is captured by value, since the builder outlives this call and the argument
        // does not.
        c.requests = std::make_shared<net::BackendRequestBuilder>([backend] { return backend; },
                                                                  [] { return std::optional<std::string>(); });
        c.user = user;
        c.storage = storage_;
        c.pqc = std::make_shared<PqcService>();
        c.archive = std::make_shared<ArchiveCryptoService>();
        c.records = store;
        c.documentsDir = docs_;
        NotarisationRepository::Options options;
        options.stallTimeout = std::chrono::seconds(20);
        auto repository = std::make_shared<NotarisationRepository>(std::move(c), std::move(options));
        // A local copy of the pointer lets the billing override below own the reply object without
        // capturing the fixture. The test can still change that object through billing_, as both
        // point to the same one.
        auto billing = billing_;
        // The picker is passed as a pointer to its interface, the type the provider hands out. The
        // billing controller is built by a function when it is read, and its unreachable address
        // does not matter because BillingReply answers in place of the network.
        std::vector<ProviderOverride> overrides{
            overrideWithValue(secureStorageServiceProvider, storage_),
            overrideWithValue(sovereignIdentityServiceProvider,
                              std::make_shared<SovereignIdentityService>(
                                  storage_, [] { return std::optional<std::string>(kUid); })),
            overrideWithValue(notarisationRecordStoreProvider, std::shared_ptr<LocalNotarisationStore>(store)),
            overrideWithValue(notarisationRepositoryProvider, repository),
            overrideWithValue(filePickerFacilityProvider, static_cast<platform::FilePickerFacility*>(&picker_)),
            overrideWith(billingControllerProvider,
                         [billing, user](Ref&) {
                             auto service = std::make_shared<BillingService>(
                                 user, billing,
                                 std::make_shared<net::BackendRequestBuilder>(
                                     [] { return std::string("http://127.0.0.1:1"); },
                                     [] { return std::optional<std::string>(); }));
                             return std::make_shared<BillingController>(service, BillingController::UrlOpener{});
                         }),
        };
        for (auto& o : extra) overrides.push_back(std::move(o));
        // A second call replaces the container, so a reference returned by an earlier call must no
        // longer be used.
        container_ = std::make_unique<ProviderContainer>(std::move(overrides));
        return *container_;
    }

    // A file of `size` bytes (sparse) under the picked folder.
    std::filesystem::path makeFile(const std::string& name, std::int64_t size, char fill = 0) {
        const auto path = dir_ / "picked" / name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // With a fill character the bytes are written out. Without one, the stream moves to the
        // last position and writes a single zero: for size 1000 it seeks to 999 and puts one byte,
        // giving 1000 bytes without building them in memory. Size 0 leaves an empty file either
        // way, and an existing file of that name is truncated.
        if (fill != 0) {
            out << std::string(static_cast<std::size_t>(size), fill);
        } else if (size > 0) {
            out.seekp(size - 1);
            out.put('\0');
        }
        return path;
    }

    std::vector<NotarisationModel> storedRecords() { return store_->getLocalNotarisations(); }

    // Members are destroyed in reverse order, so the folder outlives the box stored in it, and
    // container_, declared last, goes before the picker it points to.
    TempDir dir_;
    std::shared_ptr<EncryptedBox> box_;
    std::shared_ptr<SecureStorageService> storage_;
    std::shared_ptr<LocalNotarisationStore> store_;
    std::filesystem::path docs_;
    std::shared_ptr<BillingReply> billing_ = std::make_shared<BillingReply>();
    ScriptedFilePicker picker_;
    RecordingNotifications notifications_;
    std::unique_ptr<ProviderContainer> container_;
};

// A window holding a navigator whose bottom page stands for the opener.
struct Host {
    QWidget window;
    Navigator* navigator;
    // `window` is declared before `navigator` because it must be constructed before it can be the
    // navigator's parent.
    explicit Host(QSize size = {390, 844}) : navigator(new Navigator(&window)) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        // This page makes the depth 1, so a test can tell that its own screen has been popped when
        // the depth is back to 1.
        navigator->push(createDesktopRoute(new QLabel(QStringLiteral("opener"))));
        window.resize(size);
        window.show();
        // Keyboard focus needs an active window, and the tests set focus on fields before typing
        // into them.
        QApplication::setActiveWindow(&window);
    }
};

} // namespace tw::test
