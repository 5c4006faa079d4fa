// Screens of src/features/security/presentation (notarise and capture).
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/storage/SecureStorageService.h"
#include "core/store/EncryptedBox.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/BillingService.h"
#include "features/attestation/ArweaveNonceService.h"
#include "features/attestation/AttestationProviders.h"
#include "features/attestation/CaptureSealer.h"
#include "features/file_management/data/LocationService.h"
#include "features/security/data/notarise/NotarisationProviders.h"
#include "features/security/presentation/capture/CaptureProviders.h"
#include "features/security/presentation/capture/CertifiedCaptureScreens.h"
#include "features/security/presentation/notarise/layouts/NewNotarisationLayout.h"
#include "features/security/presentation/notarise/NewNotarisationScreen.h"
#include "features/security/presentation/notarise/overlays/NotarisationResultDialog.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/sovereignty/SovereigntyProviders.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>

namespace tw::gallery {
namespace {

// Saved for gallery-user by screen() unless withPhrase is false.
constexpr const char* kPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about";

// What one picture of the notarisation screen needs. The defaults give the empty screen: no files,
// an empty billing reply, a stored phrase and no run started. screen() reads these fields in two
// steps, the data before the screen is made and the form and the start once it is shown.
struct Setup {
    std::optional<std::string> billingJson = std::string("{}"); // none: the billing load fails
    bool holdBilling = false;
    bool withPhrase = true;
    std::vector<std::pair<std::string, std::int64_t>> files; // name, size
    bool fullArchive = false;
    bool fillForm = false;
    bool start = false;
    // Read only together with start, as the argument of startNotarisation().
    bool draft = false;
    // With fillForm, the password becomes "abc" and the title is cleared again. It also starts a
    // run by itself, so start is not needed.
    bool badForm = false;
    // With 3, the wait is 600 * 3 - 100 = 1700 ms: the third stage ends at about 1800 ms, while
    // the gallery settles, and the fourth at about 2400 ms, after the settling is over at 2300 ms.
    // With 0, each stage lasts an hour, so a run does not get past its first one.
    int stagesShown = 0; // stages passed when the picture is taken
};

// A folder of picked files and a store with the phrase, for one scene.
struct Workspace {
    QTemporaryDir dir;
    // Members are destroyed in reverse order, so this reference to the box goes before the
    // temporary folder is removed.
    std::shared_ptr<EncryptedBox> box;
};

// Builds the scene in a fixed order: the store and its phrase, the overrides, the files on disk,
// then the screen. Filling in and starting wait for afterShown, when the fields exist and are laid
// out.
Builder screen(Setup setup) {
    return [setup](Scene& scene) -> QWidget* {
        auto ws = std::make_shared<Workspace>();
        const std::filesystem::path root(ws->dir.path().toStdString());
        // The folder is new for each scene, so a fixed 32-byte key is enough: no older data has to
        // be opened with it.
        ws->box = EncryptedBox::open(root, "gallery", Bytes(32, 0x42));
        auto storage = std::make_shared<SecureStorageService>(ws->box);
        if (setup.withPhrase) {
            // Waiting here means that the phrase is stored before the screen exists, so a run
            // started at once does not miss it. The user id in the key must be the one that the
            // identity service below answers, or the phrase is not found.
            storage->saveSecureData(SovereignIdentityService::storageKeyFor("gallery-user"), kPhrase).waitForFinished();
        }
        scene.override(overrideWithValue(sovereignIdentityServiceProvider,
                                         std::make_shared<SovereignIdentityService>(
                                             storage, [] { return std::optional<std::string>("gallery-user"); })));
        scene.override(overrideWith(localNotarisationsProvider, [](Ref&) {
            return std::make_shared<LocalNotarisationsNotifier>([] { return nullptr; }, nullptr);
        }));
        scene.override(overrideWithValue(notarisationRepositoryProvider, std::shared_ptr<NotarisationRepository>()));

        auto http = std::make_shared<FakeHttpClient>();
        // A held reply stays out until hold is released at the scene's end, which keeps the
        // billing in its loading state for the picture.
        http->holdReply = setup.holdBilling;
        if (setup.billingJson) {
            http->body = *setup.billingJson;
        } else {
            http->status = 500;
        }
        scene.override(billingOverHttp(http));
        // The held reply is let go first, then the box finishes its pending work. Capturing ws
        // keeps the temporary folder in place until both are done.
        scene.atEnd([http, ws] {
            http->hold->release();
            ws->box->waitForIdle();
        });

        QStringList paths;
        // The flow is given paths, so the files must exist on disk with the sizes that the picture
        // is to show.
        for (const auto& [name, size] : setup.files) {
            const auto path = root / name;
            std::ofstream out(path, std::ios::binary);
            // Seeking to the last byte and writing only that one gives the full length without
            // writing the content: for 2400000, one byte at offset 2399999. A size of 0 writes
            // nothing and leaves an empty file.
            out.seekp(size > 0 ? size - 1 : 0);
            if (size > 0) out.put('\0');
            // The stream closes at the end of each turn, so each file has its length before the
            // flow receives the paths.
            paths << QString::fromStdString(path.string());
        }
        NewNotarisationFlow::Options options;
        // The real pace when stages are shown; otherwise the run stays at its first step.
        options.stageDelay = std::chrono::milliseconds(setup.stagesShown > 0 ? 600 : 3600 * 1000);
        auto* shown = new NewNotarisationScreen(scene.container(), options);
        // The files and the anchoring type are set on the flow before the screen is shown, so its
        // first layout already has them.
        shown->flow().addPickedPaths(paths);
        if (setup.fullArchive) shown->flow().setAnchoringType(AnchoringType::fullArchive);
        scene.afterShown([setup](QWidget* widget) {
            auto* s = static_cast<NewNotarisationScreen*>(widget);
            // The fields are used without a check, so the screen must keep the object names
            // titleField and passwordField.
            if (setup.fillForm) {
                s->findChild<QLineEdit*>(QStringLiteral("titleField"))->setText(QStringLiteral("Constat dégât des eaux — cuisine"));
                s->findChild<QLineEdit*>(QStringLiteral("passwordField"))
                    ->setText(setup.badForm ? QStringLiteral("abc") : QStringLiteral("s3cret-archive"));
            }
            // This comes after the filling, which would otherwise put the title back. Starting
            // with an empty title is what makes the screen check its form.
            if (setup.badForm) {
                s->findChild<QLineEdit*>(QStringLiteral("titleField"))->clear();
                s->startNotarisation(false);
            }
            // The start comes after the form is filled, so that the run finds a title and a
            // password.
            if (setup.start) s->startNotarisation(setup.draft);
            // The picture is taken before the last stage ends (the gallery settles up to 600 ms more).
            if (setup.stagesShown > 0) QTest::qWait(600 * setup.stagesShown - 100);
        });
        return shown;
    };
}

// Sets only the files; the other fields keep their defaults for the caller to change.
Setup picked(std::vector<std::pair<std::string, std::int64_t>> files) {
    Setup s;
    s.files = std::move(files);
    return s;
}

// The result dialog, laid in a page so that the picture holds it.
Builder result(bool draft) {
    // The two pictures differ only in the transaction id: a draft record is left without one.
    return [draft](Scene& scene) -> QWidget* {
        NotarisationModel record;
        record.fileHash = "9f2c4e1a7b3d5c6e8f0a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6a";
        record.pqcAlgorithm = "ML-DSA-87";
        if (!draft) record.txid = "Xq3vT9kLmN2pR7sW4yZ1aB6cD8eF0gH5jK3lM9nP2qR";
        auto* page = new QWidget;
        // Without this, a plain child widget does not paint its palette's window colour, and the
        // grey set below would not show.
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, QColor(0x60, 0x60, 0x60));
        page->setPalette(pal);
        auto* layout = new QVBoxLayout(page);
        // Made once the page has the window's width, as over a shown screen.
        scene.afterShown([record, layout](QWidget* shown) {
            auto* dialog = new NotarisationResultDialog(record, shown);
            // A QDialog is a window of its own even when it has a parent. Plain widget flags turn
            // it into a child that the layout can place and that the picture of the page includes.
            dialog->setWindowFlags(Qt::Widget);
            dialog->setAutoFillBackground(true);
            layout->addWidget(dialog, 0, Qt::AlignCenter);
        });
        return page;
    };
}

// No gateway and no position: the capture screens prepare nothing.
class NoNonce final : public NonceSource {
public:
    // The future is already finished and holds an empty optional, so a screen gets its answer
    // without waiting.
    QFuture<std::optional<ArweaveNonce>> latest() override {
        return QtFuture::makeReadyFuture(std::optional<ArweaveNonce>());
    }
};
class NoPosition final : public PositionProvider {
public:
    // The service is off and the permission stays denied even after a request, so the answers
    // agree with each other and no system prompt appears.
    bool isLocationServiceEnabled() override { return false; }
    LocationPermission checkPermission() override { return LocationPermission::denied; }
    QFuture<LocationPermission> requestPermission() override {
        return QtFuture::makeReadyFuture(LocationPermission::denied);
    }
    // Answers an empty position at once; the time limit is ignored because there is nothing to
    // wait for.
    QFuture<LocationData> currentPosition(std::chrono::milliseconds) override {
        return QtFuture::makeReadyFuture(LocationData{});
    }
};

template <typename S>
Builder capture() {
    return [](Scene& scene) -> QWidget* {
        scene.override(overrideWithValue(arweaveNonceSourceProvider, std::shared_ptr<NonceSource>(std::make_shared<NoNonce>())));
        scene.override(overrideWithValue(capturePositionProvider, std::shared_ptr<PositionProvider>(std::make_shared<NoPosition>())));
        scene.override(overrideWith(enrolledKeyStoreProvider, [](Ref&) {
            return std::shared_ptr<const EnrolledKeyStore>(std::make_shared<SecureEnrolledKeyStore>(nullptr));
        }));
        return new S(scene.container());
    };
}

void install(Gallery& g) {
    g.add("certified_photo_screen", "default", capture<CertifiedPhotoScreen>());
    g.add("certified_video_screen", "default", capture<CertifiedVideoScreen>());
    g.add("certified_audio_screen", "default", capture<CertifiedAudioScreen>());
    const std::string screenName = "new_notarisation_screen";
    g.add(screenName, "empty", screen(Setup{}));
    // The lambda is called on the spot: the Setup is filled at registration and copied into the
    // Builder, while files and widgets are made only when the scene runs.
    g.add(screenName, "billing_loading", [] {
        Setup s;
        s.holdBilling = true;
        return screen(s);
    }());
    g.add(screenName, "files_picked", [] {
        Setup s = picked({{"constat_cuisine.pdf", 2400000}, {"photo_plafond_tres_long_nom_de_fichier_2025.jpg", 5300000}});
        s.fillForm = true;
        // The storage used is 12.5 MiB of 5 GiB, so the two files, under 8 MB together, fit
        // easily.
        s.billingJson = R"({"profile":{"credits":42.5,"storageUsedBytes":13107200,"storageLimitBytes":5368709120}})";
        return screen(s);
    }());
    g.add(screenName, "full_archive", [] {
        // A 30 MiB file against about 1.2 GiB used of 5 GiB: the full archive has room here,
        // unlike in storage_short.
        Setup s = picked({{"rapport_expertise.pdf", 31457280}});
        s.fullArchive = true;
        s.billingJson = R"({"profile":{"credits":12,"storageUsedBytes":1288490188,"storageLimitBytes":5368709120}})";
        return screen(s);
    }());
    g.add(screenName, "not_enough_credits", [] {
        Setup s = picked({{"constat_cuisine.pdf", 2400000}});
        // Only the credits are given; the reply leaves out both storage figures.
        s.billingJson = R"({"profile":{"credits":0.5}})";
        return screen(s);
    }());
    g.add(screenName, "storage_short", [] {
        // The file is 40 MiB, and 60 of the 80 MiB are used. The 20 MiB left cannot take it, while
        // the credits are set to 20 so that storage is the shortage shown.
        Setup s = picked({{"video_sinistre.mp4", 41943040}});
        s.fullArchive = true;
        s.billingJson = R"({"profile":{"credits":20,"storageUsedBytes":62914560,"storageLimitBytes":83886080}})";
        return screen(s);
    }());
    g.add(screenName, "form_invalid", [] {
        Setup s = picked({{"constat_cuisine.pdf", 2400000}});
        s.fillForm = true;
        s.badForm = true;
        return screen(s);
    }());
    // stagesShown stays 0, so the run waits in its first stage and the picture does not depend on
    // timing.
    g.add(screenName, "busy_start", [] {
        Setup s = picked({{"constat_cuisine.pdf", 2400000}});
        s.fillForm = true;
        s.start = true;
        return screen(s);
    }());
    g.add(screenName, "busy_progress", [] {
        Setup s = picked({{"constat_cuisine.pdf", 2400000}, {"photo_plafond.jpg", 5300000}});
        s.fillForm = true;
        s.start = true;
        s.stagesShown = 3;
        return screen(s);
    }());
    g.add(screenName, "error_missing_phrase", [] {
        Setup s = picked({{"constat_cuisine.pdf", 2400000}});
        // Nothing is saved in the store, so the run starts with a complete form but finds no
        // phrase.
        s.withPhrase = false;
        s.fillForm = true;
        s.start = true;
        return screen(s);
    }());
    g.add("notarisation_result_dialog", "anchored", result(false));
    g.add("notarisation_result_dialog", "draft", result(true));
}

} // namespace
TW_GALLERY_SCREENS(notarise, install);
} // namespace tw::gallery
