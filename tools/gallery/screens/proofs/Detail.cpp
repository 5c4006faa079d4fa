// Screens of src/features/security/presentation/detail.
#include "framework/Fakes.h"
#include "framework/Gallery.h"

#include "core/firebase/CurrentUser.h"
#include "core/net/BackendRequest.h"
#include "core/timing/Clock.h"
#include "core/ui/AppTheme.h"
#include "features/billing/BillingController.h"
#include "features/billing/BillingProviders.h"
#include "features/billing/BillingService.h"
#include "features/security/presentation/detail/actions/DetailActions.h"
#include "features/security/presentation/detail/widgets/LocalDirectoryPickerSheet.h"
#include "features/security/presentation/detail/NotarisationBundleDetail.h"
#include "features/security/presentation/hub/NotarisationHubModel.h"
#include "features/workspace/state/WorkspaceProviders.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace tw::gallery {
namespace {

// Builds the proof detail page in a fixed set of states and registers each as a gallery scene.
// Record functions start from baseProof() and change a few fields, and detail() turns one of them
// into a Builder that overrides the providers first, then creates the page over the scene's
// container. An optional step runs once the page is shown, to scroll, switch tab or open a sheet,
// and is followed by a short wait. Ages are counted back from this constant, which also drives the
// clock given to the hub's provider, so the dates don't move with the day of the run.
constexpr std::int64_t kNow = 1773482400000; // 14/03/2026 10:00 UTC
constexpr std::int64_t kHour = 3600000;

// An RFC 3161 token over baseProof()'s fileHash from a throwaway gallery
// authority, so the badge shows the token's own time.
constexpr const char* kGalleryToken =
    "MIIB6gYJKoZIhvcNAQcCoIIB2zCCAdcCAQMxDzANBglghkgBZQMEAgEFADBoBgsqhkiG9w0BCRABBKBZBFcwVQIBAQYEKgME"
    "ATAxMA0GCWCGSAFlAwQCAQUABCCfLE4aez1fYIEqTG6LDS9KbI4LLU9qjA4rTW+KDC5LbQIBAhgPMjAyNjEyMTgwNjA0Mzha"
    "MAMCAQExggFVMIIBUQIBATBBMCkxJzAlBgNVBAMMHlF1YWxpZmllZCBUU0EgRXVyb3BlIChnYWxsZXJ5KQIUcrH3d8H2eAug"
    "MM0QTJCRXCXSW0EwDQYJYIZIAWUDBAIBBQCggaQwGgYJKoZIhvcNAQkDMQ0GCyqGSIb3DQEJEAEEMBwGCSqGSIb3DQEJBTEP"
    "Fw0yNjEyMTgwNjA0MzhaMC8GCSqGSIb3DQEJBDEiBCDj7X4GilddfvnduoZlqCLameDQekk/xfavBdTnNwnCtDA3BgsqhkiG"
    "9w0BCRACLzEoMCYwJDAiBCA6+hBHZu3k+7dnH+adgAg5twIporxNJ9AGMr0kuBMaQTAKBggqhkjOPQQDAgRHMEUCICtdvslA"
    "lNAs02IxqsbuKXs2AKdlebLJaoV1Dxx7PyNiAiEAq09cmMS8oH2AXIOs5NMVPGdOcvRvCn6rHdde8EC8x4A=";

// The draft that the other records are derived from: it sets neither txid nor status, so both keep
// the model's defaults until a derived record fills them in. Changing a field here changes every
// scene of this page.
NotarisationModel baseProof() {
    NotarisationModel r;
    // Both fields take the same hash. The gallery token above was made over this value, so a new
    // hash here would turn the matching badge into a mismatch.
    r.id = r.fileHash = "9f2c4e1a7b3d5f60812a4c6e8b0d2f4a6c8e0b2d4f6a8c0e2b4d6f8a0c2e4b6d";
    r.title = "Constat dégât des eaux — cuisine";
    r.description = "Photos prises avant l'intervention du plombier.";
    r.fileName = "degat_eaux_cuisine.jpg";
    r.fileSize = 4 * 1048576;
    // 3 h 12 min before 10:00 gives 06:48 UTC on the same day.
    r.timestamp = kNow - 3 * kHour - 12 * 60000;
    r.pqcAlgorithm = "ML-DSA-87";
    r.signature = std::string(120, 'a') + "3f9e";
    // Must be an id from folders(). 1002 lies under 1004, so the location of this proof is two
    // levels deep: Sinistres, then Chantier Lyon.
    r.directoryId = "1002";
    return r;
}

// The draft once anchored and time-stamped. It keeps baseProof()'s fileHash, which the token needs
// in order to match.
NotarisationModel anchoredWithTimestamp() {
    NotarisationModel r = baseProof();
    r.txid = "Qm4Zk1TQx9bLrV7n2Hc8Wf5yJ3pD6sE0aG1uK2oP3iR";
    r.status = NotarisationStatus::anchored;
    r.anchoringType = AnchoringType::fullArchive;
    // Five days before kNow is 09/03/2026 10:00 UTC. The timestampedAt below is 11:02:41 at
    // +01:00, that is 10:02:41 UTC, so the stamp falls shortly after the record and agrees with
    // the time printed by certificatePdfB64().
    r.timestamp = kNow - 5 * 24 * kHour;
    r.timestampStatus = "ok";
    r.tsaProvider = "Qualified TSA Europe";
    r.timestampedAt = "2026-03-09T11:02:41+01:00";
    r.tsSignatureB64 = kGalleryToken;
    // A short placeholder, enough for scenes that don't open the certificate; withCertificate()
    // replaces it with a full document.
    r.tsCertificatePdfB64 = "JVBERi0xLjQK";
    r.assuranceLevel = "N1";
    return r;
}

// A one-page PDF standing for the authority's certificate.
std::string certificatePdfB64() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner scope ends the painter, then the writer, before the bytes are read. The PDF is
        // completed when painting ends, so encoding it inside the scope would give a truncated
        // document.
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        QFont font = painter.font();
        font.setPointSize(18);
        painter.setFont(font);
        // Rectangles are in the writer's own units, 1200 to the inch by default, so 600 is half an
        // inch from the left. Font sizes are in points and don't depend on that resolution.
        painter.drawText(QRect(600, 600, 8000, 1200), Qt::AlignLeft, QStringLiteral("Time-stamp certificate (PAdES-T)"));
        font.setPointSize(11);
        painter.setFont(font);
        painter.drawText(QRect(600, 2000, 8000, 4000), Qt::AlignLeft | Qt::TextWordWrap,
                         QStringLiteral("Qualified TSA Europe\nSerial 0x5F3A91\n2026-03-09 10:02:41 UTC"));
    }
    return bytes.toBase64().toStdString();
}

// Used by the scene that opens the certificate viewer, which needs a document that can be
// rendered.
NotarisationModel withCertificate() {
    NotarisationModel r = anchoredWithTimestamp();
    r.tsCertificatePdfB64 = certificatePdfB64();
    return r;
}

// A token that stamps something else: the badge says so and shows no date.
NotarisationModel withForeignToken() {
    NotarisationModel r = anchoredWithTimestamp();
    r.tsSignatureB64 = "MIIBAA==";
    return r;
}

// Anchored 26 hours before kNow, on 13/03/2026 at 08:00 UTC, with its time-stamp still pending and
// no token set.
NotarisationModel withoutLocation() {
    NotarisationModel r = baseProof();
    r.title = "Contrat de bail signé";
    r.txid = "Zx8Yw7Vu6Ts5Rq4Po3Nm2Lk1Jh0Gf9Ed8Cb7Aa6Bc5";
    r.status = NotarisationStatus::anchored;
    r.timestamp = kNow - 26 * kHour;
    r.timestampStatus = "pending";
    // baseProof() has put the proof in folder 1002, so the location must be cleared explicitly.
    r.directoryId.reset();
    return r;
}

// Three root folders and two children of 1004. Chantier Lyon comes before its parent in the list,
// so code reading it can't count on parents being listed first.
std::vector<LocalDirectoryModel> folders() {
    const auto folder = [](const char* id, const char* name, const char* colour, std::optional<std::string> parent) {
        LocalDirectoryModel f;
        f.id = id;
        f.name = name;
        f.colorHex = colour;
        f.parentId = std::move(parent);
        return f;
    };
    return {folder("1001", "Factures", "#D4AF37", std::nullopt), folder("1002", "Chantier Lyon", "#557A61", "1004"),
            folder("1003", "Archives 2025", "#597487", std::nullopt), folder("1004", "Sinistres", "#C27D56", std::nullopt),
            folder("1005", "Tracteurs", "#7A8B80", "1004")};
}

// Two workspaces of the user, one whose name did not open.
WorkspaceState someWorkspaces() {
    WorkspaceState s;
    WorkspaceModel named;
    named.id = "w1";
    named.decryptedName = "Cabinet Moreau – contentieux";
    WorkspaceModel sealed;
    // decryptedName stays unset here, which is what makes this the workspace without a readable
    // name.
    sealed.id = "w2";
    s.workspaces = {named, sealed};
    return s;
}

// Sets the providers the page reads. It has to run before the page is built, since the page
// receives the scene's container in its constructor. billingJson becomes the body of the fake
// client's reply, so a scene picks its credit balance through that text.
void overrideCommon(Scene& scene, const char* billingJson, bool withWorkspaces = false) {
    auto http = std::make_shared<FakeHttpClient>();
    http->body = billingJson;
    scene.override(billingOverHttp(http));
    // The pointer is converted to the Clock base so that the override holds a Clock, not the
    // ManualClock behind it.
    scene.override(overrideWithValue(
        hubClockProvider,
        std::shared_ptr<Clock>(std::make_shared<ManualClock>(ManualClock::TimePoint(std::chrono::milliseconds(kNow))))));
    scene.override(overrideWithValue(qualifiedTsaProviderNameProvider, std::string("Qualified TSA")));
    // The notifier is made when the provider is first needed, after this function has returned, so
    // the flag is captured by value.
    scene.override(overrideWith(workspaceProvider, [withWorkspaces](Ref&) {
        return std::make_shared<WorkspaceNotifier>(withWorkspaces ? someWorkspaces() : WorkspaceState{});
    }));
    proofFoldersOfTheScene(scene);
}

// Climbs from the target through its parents and scrolls the nearest scroll area, leaving outer
// ones alone. A null target, or one outside a scroll area, leaves the page as it is.
void scrollTo(QWidget* target) {
    for (QWidget* w = target; w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) {
            scroll->ensureWidgetVisible(target);
            return;
        }
    }
}

using Step = std::function<void(NotarisationBundleDetail*)>;

// Returns a builder that does its work when the scene is made: record() is called then, not at
// registration. billingJson is kept as a bare pointer, so it must outlive the builder; the string
// literals passed by install() do.
Builder detail(NotarisationModel (*record)(), const char* billingJson = R"({"profile":{"credits":42.5}})",
               Step step = {}, bool withWorkspaces = false) {
    return [=](Scene& scene) -> QWidget* {
        overrideCommon(scene, billingJson, withWorkspaces);
        // The page has no parent and goes to the caller, while the detail inside it is the page's
        // child and is destroyed with it.
        auto* page = new QWidget;
        fillBackground(page, currentTheme().surface);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* shown = new NotarisationBundleDetail(scene.container(), record(), folders(), [] {}, [] {}, page);
        layout->addWidget(shown);
        if (step) {
            scene.afterShown([step](QWidget* screen) {
                step(screen->findChild<NotarisationBundleDetail*>());
                // Lets the event loop run so that scrolling, tab changes and repaints caused by
                // the step are finished before the scene goes on.
                QTest::qWait(80);
            });
        }
        return page;
    };
}

void install(Gallery& g) {
    g.add("notarisation_bundle_detail", "anchored_timestamped", detail(anchoredWithTimestamp));
    // Scrolled to the badge: the token's own time, and a token of something else.
    g.add("notarisation_bundle_detail", "timestamp_badge", detail(anchoredWithTimestamp, "{}", [](NotarisationBundleDetail* d) {
              scrollTo(d->findChild<QWidget*>(QStringLiteral("timestampBadge")));
          }));
    // Same steps as the scene above with only the token changed, so the two pictures differ by the
    // badge's verdict.
    g.add("notarisation_bundle_detail", "timestamp_mismatch", detail(withForeignToken, "{}", [](NotarisationBundleDetail* d) {
              scrollTo(d->findChild<QWidget*>(QStringLiteral("timestampBadge")));
          }));
    // Scrolled down to the action buttons.
    g.add("notarisation_bundle_detail", "anchored_timestamped_actions", detail(anchoredWithTimestamp, "{}", [](NotarisationBundleDetail* d) {
              scrollTo(d->findChild<QPushButton*>(QStringLiteral("downloadButton")));
          }));
    g.add("notarisation_bundle_detail", "certificate_viewer", detail(withCertificate, "{}", [](NotarisationBundleDetail* d) {
              d->showCertificate();
              // The viewer gets 300 ms of its own, on top of the 80 ms that detail() adds after
              // the step.
              QTest::qWait(300);
          }));
    g.add("notarisation_bundle_detail", "draft", detail(baseProof));
    // Replaces the default 42.5 credits with 0.5 and scrolls to the finalise button, where the
    // draft meets the low balance.
    g.add("notarisation_bundle_detail", "draft_insufficient_balance",
          detail(baseProof, R"({"profile":{"credits":0.5}})", [](NotarisationBundleDetail* d) {
              scrollTo(d->findChild<QPushButton*>(QStringLiteral("finaliseButton")));
          }));
    g.add("notarisation_bundle_detail", "without_location", detail(withoutLocation));
    g.add("notarisation_bundle_detail", "management",
          detail(baseProof, "{}", [](NotarisationBundleDetail* d) { d->selectTab(NotarisationBundleDetail::ManagementTab); }));
    g.add("notarisation_bundle_detail", "management_workspaces",
          detail(
              baseProof, "{}",
              [](NotarisationBundleDetail* d) {
                  // The tab is made current before scrolling, because the picker belongs to it.
                  d->selectTab(NotarisationBundleDetail::ManagementTab);
                  scrollTo(d->findChild<QWidget*>(QStringLiteral("workspacePicker")));
              },
              true));
    g.add("notarisation_bundle_detail", "folder_picker", detail(baseProof, "{}", [](NotarisationBundleDetail* d) {
              d->selectTab(NotarisationBundleDetail::ManagementTab);
              d->showDirectoryPicker();
          }));
    g.add("notarisation_bundle_detail", "folder_picker_search", detail(baseProof, "{}", [](NotarisationBundleDetail* d) {
              d->selectTab(NotarisationBundleDetail::ManagementTab);
              d->showDirectoryPicker();
              // The sheet is looked up from the window, as it need not be a child of the detail.
              // Of the five folder names, Tracteurs alone contains "rac", and it sits below
              // Sinistres, so the match is a nested folder.
              if (auto* picker = d->window()->findChild<LocalDirectoryPickerSheet*>()) picker->setSearchQuery(QStringLiteral("rac"));
          }));
}

} // namespace
// Placed after the unnamed namespace closes but still inside tw::gallery, where install can be
// named without a qualifier.
TW_GALLERY_SCREENS(detail, install);
} // namespace tw::gallery
