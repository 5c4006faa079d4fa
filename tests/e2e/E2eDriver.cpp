// The end-to-end driver: loaded into the real host (TARNWICK_E2E_DRIVER, test
// builds only), it replaces device-owner authentication and the file dialog,
// then walks the road a new user takes through the running application's
// window, one function per step, finding widgets by object name and sending
// QTest events.
//
// A step whose screen is not built yet says so and ends the run as pending;
// the script decides which steps must have passed.

#include "core/firebase/auth/FirebaseAuth.h"
#include "core/net/CurlHttpClient.h"
#include "core/platform/Facilities.h"
#include "core/platform/PlatformRegistry.h"
#include "core/state/ProviderContainer.h"
#include "core/storage/SecureStorageService.h"
#include "core/storage/StorageProviders.h"
#include "core/ui/Navigator.h"
#include "features/auth/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "features/auth/SessionState.h"
#include "features/security/data/NotarisationModel.h"
#include "core/i18n/Translator.h"
#include "core/ui/widgets/ElidedLabel.h"
#include "features/security/presentation/audit/verifier/HashVerifierState.h"
#include "features/security/presentation/detail/NotarisationBundleDetail.h"
#include "features/security/presentation/hub/HubRecordListModel.h"
#include "features/security/presentation/hub/screens/HubWidgets.h"
#include "features/security/presentation/notarise/NotarisationResultDialog.h"
#include "features/security/presentation/opening/ProofOpeningDialogs.h"
#include "features/security/presentation/proof/ProofCertificateRun.h"
#include "core/ui/widgets/ModalCard.h"
#include "features/security/data/NotarisationProviders.h"
#include "features/security/presentation/providers/LocalNotarisationsProvider.h"
#include "features/shell/DesktopSidebar.h"
#include "features/sovereignty/SovereignIdentityService.h"
#include "main/MyApp.h"
#include "main/gate/AuthChecker.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace tw;
using json = nlohmann::json;

constexpr int kScreenTimeoutMs = 20000;

void say(const std::string& line) {
    std::fprintf(stdout, "[E2E] %s\n", line.c_str());
    std::fflush(stdout);
}

// Device-owner authentication is the one facility replaced: PAM would need
// the machine account's password. It counts the prompts and approves them,
// or, while `approve` is off, answers as a user who dismissed the prompt: the
// unlock screen prompts by itself once shown, and the road wants to see it.
class ApprovingLocalAuth final : public platform::LocalAuthFacility {
public:
    bool isAvailable() const override { return true; }
    bool canCheckBiometrics() override { return false; }
    bool isDeviceSupported() override { return true; }
    bool authenticate(QWidget*, const platform::DeviceOwnerPromptTexts&) override {
        ++prompts;
        return approve;
    }
    std::atomic<int> prompts{0};
    std::atomic<bool> approve{true};
};
ApprovingLocalAuth localAuth;

// The file dialog's replacement: it answers the files the road wrote, once.
class ScriptedFilePicker final : public platform::FilePickerFacility {
public:
    bool isAvailable() const override { return true; }
    QStringList pickFiles(QWidget*, const QString&, const QStringList&, bool allowMultiple) override {
        ++calls;
        QStringList answer = allowMultiple ? next : next.mid(0, 1);
        next.clear();
        return answer;
    }
    QStringList next;
    int calls = 0;
};
ScriptedFilePicker filePicker;

// The folder and save dialogs' replacement: it answers the path the road set.
class ScriptedFileSelector final : public platform::FileSelectorFacility {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override { return take(); }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString& suggestedName,
                                          const QStringList&) override {
        suggested = suggestedName;
        return take();
    }
    std::optional<QString> next;
    QString suggested;

private:
    std::optional<QString> take() {
        std::optional<QString> answer = next;
        next.reset();
        return answer;
    }
};
ScriptedFileSelector fileSelector;

// The system viewer's replacement: it keeps the address it was asked to open.
class RecordingUrlLauncher final : public platform::UrlLauncherFacility {
public:
    bool isAvailable() const override { return true; }
    bool openUrl(const QUrl& url) override {
        opened = url;
        return true;
    }
    QUrl opened;
};
RecordingUrlLauncher urlLauncher;

struct StepFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct StepPending : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void check(bool ok, const std::string& what) {
    if (!ok) throw StepFailure(what);
}

// What the road carries from one step to the next.
struct Road {
    QWidget* window = nullptr;
    MyApp* app = nullptr;
    std::string standin;
    std::string email = "camille.e2e@example.fr";
    std::string password = "Correct-Horse-42!";
    std::string phone = "+33612345678";
    std::string uid;
    std::string phrase;
    std::string proofTitle = "Constat de degat des eaux"; // typed: QTest types ASCII only
    std::string proofHash;
    std::string renamedTitle = "Constat renomme apres expertise";
    std::string archivePassword = "coffre-e2e-42";
    std::string shownTxid; // as the result dialog showed it

    ProviderContainer& container() const { return app->container(); }

    // The screen the user sees: the top route, or the gate's screen when the gate is on top.
    QWidget* visibleScreen() const {
        QWidget* top = app->navigator().topPage();
        if (top == &app->gate()) return app->gate().currentScreen();
        return top;
    }
    QString visibleName() const {
        QWidget* s = visibleScreen();
        return s != nullptr ? s->objectName() : QStringLiteral("(none)");
    }
    void expectScreen(const char* name, int timeoutMs = kScreenTimeoutMs) const {
        const QString wanted = QString::fromLatin1(name);
        const bool shown = QTest::qWaitFor(
            [&] {
                QWidget* s = visibleScreen();
                return s != nullptr && s->objectName() == wanted && s->isVisible();
            },
            timeoutMs);
        check(shown, std::string("expected ") + name + ", the user sees " + visibleName().toStdString());
    }
    // A widget of the visible screen by object name; null when absent.
    template <typename W = QWidget>
    W* find(const char* objectName) const {
        QWidget* s = visibleScreen();
        return s != nullptr ? s->findChild<W*>(QString::fromLatin1(objectName)) : nullptr;
    }
    // The title the user reads: shown, translated (never a key).
    QString title() const {
        QLabel* label = nullptr;
        if (QWidget* s = visibleScreen()) {
            // Screens stack pages; the title is the one on the page shown.
            for (QLabel* candidate : s->findChildren<QLabel*>(QStringLiteral("title"))) {
                if (candidate->isVisible()) {
                    label = candidate;
                    break;
                }
            }
        }
        check(label != nullptr, "no title on " + visibleName().toStdString());
        check(!label->text().isEmpty() && !label->text().startsWith(QStringLiteral("ui.")),
              "untranslated title: " + label->text().toStdString());
        return label->text();
    }
    // The screen is shown and titled; says what the user reads.
    void expectTitledScreen(const char* name) const {
        expectScreen(name);
        say(std::string(name) + " shows \"" + title().toStdString() + "\"");
    }
    // A widget of the visible screen that the user can reach (shown and enabled), once it is.
    template <typename W = QWidget>
    W* waitFor(const char* objectName, int timeoutMs = kScreenTimeoutMs) const {
        W* widget = nullptr;
        const bool usable = QTest::qWaitFor(
            [&] {
                widget = find<W>(objectName);
                return widget != nullptr && widget->isVisible() && widget->isEnabled();
            },
            timeoutMs);
        check(usable, std::string("no usable ") + objectName + " on " + visibleName().toStdString());
        return widget;
    }
    void type(const char* objectName, const std::string& text) const {
        QWidget* field = waitFor(objectName);
        field->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(field, QString::fromStdString(text));
    }
    // The six code boxes, one digit each as a user types them.
    void typeCode(const std::string& code) const {
        check(code.size() == 6, "the stand-in's code is not six digits: " + code);
        for (std::size_t i = 0; i < code.size(); ++i) {
            type(("codeBox" + std::to_string(i)).c_str(), code.substr(i, 1));
        }
    }
    void click(QWidget* widget, const std::string& what) const {
        check(widget != nullptr && widget->isVisible() && widget->isEnabled(), what + " cannot be clicked");
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    // The stand-in's test controls.
    json control(const std::string& method, const std::string& path, const json& body = json()) const {
        net::CurlHttpClient http;
        net::HttpRequest request;
        request.method = method;
        request.url = standin + path;
        request.timeout = std::chrono::seconds(10);
        if (!body.is_null()) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.body = body.dump();
        }
        const net::HttpResponse response = http.send(request);
        check(response.status / 100 == 2, method + " " + path + " answered " + std::to_string(response.status));
        return response.body.empty() ? json() : json::parse(response.body);
    }
    std::string lastSmsCode() const {
        return control("GET", "/__standin/mfa/last-code?phoneNumber=%2B" + phone.substr(1))["code"].get<std::string>();
    }
};

// ---- The steps, in the order a new user meets them.

void startShowsLogin(Road& road) {
    road.expectScreen("LoginScreen");
    say("login screen shows \"" + road.title().toStdString() + "\"");
}

// Login screen -> sign-up screen, with a French mobile number typed as a French user does.
void signUp(Road& road) {
    road.click(road.waitFor("signUpLink"), "the sign-up link");
    road.expectTitledScreen("SignUpScreen");
    road.type("emailField", road.email);
    road.type("passwordField", road.password);
    road.type("confirmationField", road.password);
    auto* country = road.find<QComboBox>("countrySelector");
    check(country != nullptr && country->currentData().toString() == QStringLiteral("FR"),
          "the sign-up does not offer France first");
    road.type("phoneNumber", "0" + road.phone.substr(3));
    road.click(road.waitFor("signUpButton"), "the sign-up button");
    road.expectTitledScreen("MfaEnrollmentScreen");
    const auto user = road.container().read(firebaseAuthProvider)->currentUser();
    check(user && user->email == road.email, "the account signed in is not the one created");
    road.uid = user->uid;
}

// The address is verified first (the link in the mail is followed through the
// stand-in), then the code the stand-in "sent" goes into the boxes.
void enrolSecondFactor(Road& road) {
    auto* emailScreen = road.find("EmailVerificationScreen");
    check(emailScreen != nullptr && emailScreen->isVisible(), "the enrolment does not ask to verify the address first");
    road.control("POST", "/__standin/auth/accounts/" + road.uid, {{"emailVerified", true}});
    road.click(road.waitFor("checkButton"), "the \"I have verified\" button");
    // The number typed at sign-up is sent without a tap.
    auto* codePage = road.waitFor("code_verification");
    say("the code step shows \"" + codePage->findChild<QLabel*>(QStringLiteral("codeTitle"))->text().toStdString() + "\"");
    road.typeCode(road.lastSmsCode());
    road.expectTitledScreen("SovereignSetupScreen");
}

// Generation (the words as the screen shows them), then the quiz.
void createPhrase(Road& road) {
    road.click(road.waitFor("continueButton"), "the identity set-up's continue button");
    road.expectTitledScreen("SeedGenerationScreen");
    std::vector<std::string> words;
    for (int i = 1; i <= 12; ++i) {
        QWidget* cell = road.find(("wordCell" + std::to_string(i)).c_str());
        auto* word = cell != nullptr ? cell->findChild<QLabel*>(QStringLiteral("word")) : nullptr;
        check(word != nullptr && word->isVisible(), "word " + std::to_string(i) + " is not shown");
        words.push_back(word->text().toStdString());
    }
    check(road.find(("wordCell13")) == nullptr, "more than twelve words are shown");
    road.phrase.clear();
    for (const std::string& w : words) road.phrase += (road.phrase.empty() ? "" : " ") + w;
    road.click(road.waitFor("writtenButton"), "the \"written down\" button");
    road.expectTitledScreen("SeedVerificationScreen");
    int asked = 0;
    for (int position = 1; position <= 12; ++position) {
        if (road.find(("question" + std::to_string(position)).c_str()) == nullptr) continue;
        ++asked;
        const std::string chip = "chip" + std::to_string(position) + "_" + words[static_cast<std::size_t>(position - 1)];
        road.click(road.waitFor(chip.c_str()), "the answer to word " + std::to_string(position));
    }
    check(asked == 3, "the quiz asks " + std::to_string(asked) + " words, not three");
    road.click(road.waitFor("finishButton"), "the quiz's finish button");
    road.expectTitledScreen("OnboardingScreen");
}

void phraseStoredUnderUserKey(Road& road) {
    auto storage = road.container().read(secureStorageServiceProvider);
    const auto stored = storage->readSecureData(SovereignIdentityService::storageKeyFor(road.uid));
    check(stored && *stored == road.phrase, "the phrase is not stored under the user's key");
    // On disk the box holds it encrypted only.
    const QString box = QDir(qEnvironmentVariable("TARNWICK_DOCUMENTS_DIR",
                                                  QDir::homePath() + QStringLiteral("/Documents/Tarnwick")))
                            .filePath(QStringLiteral("tarnwick_secure_vault.twbox"));
    QFile file(box);
    check(file.open(QIODevice::ReadOnly), "no box file at " + box.toStdString());
    const QByteArray bytes = file.readAll();
    check(!bytes.contains(QByteArray::fromStdString(road.phrase)), "the phrase is in the box file in clear");
}

void finishOnboarding(Road& road) {
    road.title();
    road.click(road.find("finishButton"), "the onboarding's finish button");
    road.expectScreen("HomeScreen");
}

void homeShowsSidebar(Road& road) {
    auto* sidebar = road.find<DesktopSidebar>("DesktopSidebar");
    check(sidebar != nullptr && sidebar->isVisible(), "the home shows no sidebar at 1280 wide");
    check(sidebar->selectedIndex() == DesktopSidebar::Home, "the sidebar's home entry is not selected");
    auto* email = sidebar->findChild<QLabel*>(QStringLiteral("sidebarEmail"));
    check(email != nullptr && email->toolTip() == QString::fromStdString(road.email), "the sidebar shows another user");
}

void sidebarOpensHub(Road& road) {
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_1")), "entry 1");
    road.expectScreen("NotarisationHubScreen");
    check(road.app->navigator().depth() == 2, "the hub is not the one route above the gate");
}

// The hub's "new proof" button opens the new-notarisation screen over it.
void hubOpensNewNotarisation(Road& road) {
    road.click(road.waitFor("newProofButton"), "the hub's new-proof button");
    road.expectScreen("NewNotarisationScreen");
    check(road.app->navigator().depth() == 3, "the new-notarisation screen is not stacked over the hub");
    auto* title = road.find<QLabel>("screenTitle");
    check(title != nullptr && !title->text().isEmpty() && !title->text().startsWith(QStringLiteral("ui.")),
          "the new-notarisation screen has no translated title");
    say("NewNotarisationScreen shows \"" + title->text().toStdString() + "\"");
}

// Two small files the road writes, answered by the dialog's replacement.
void pickTwoFiles(Road& road) {
    const QDir folder(QDir::homePath() + QStringLiteral("/e2e-evidence"));
    check(folder.mkpath(QStringLiteral(".")), "cannot make the folder of the files to notarise");
    QStringList paths;
    for (const auto& [name, contents] : {std::pair{"constat.txt", "Dégât constaté le matin, cuisine."},
                                         std::pair{"releve.csv", "pièce;surface\ncuisine;12\n"}}) {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        check(file.open(QIODevice::WriteOnly) && file.write(contents) > 0, std::string("cannot write ") + name);
        paths << file.fileName();
    }
    filePicker.next = paths;
    const int before = filePicker.calls;
    road.click(road.waitFor("importZone"), "the import zone");
    check(filePicker.calls == before + 1, "the import zone did not open the file dialog");
    check(QTest::qWaitFor([&] { return road.find<QWidget>("fileRows") && road.find<QWidget>("fileRows")->isVisible(); },
                          kScreenTimeoutMs),
          "the picked files are not listed");
    QStringList shown;
    for (QLabel* name : road.find<QWidget>("fileRows")->findChildren<QLabel*>(QStringLiteral("fileName"))) {
        shown << name->toolTip();
    }
    check(shown == QStringList({QStringLiteral("constat.txt"), QStringLiteral("releve.csv")}),
          "the files listed are " + shown.join(QStringLiteral(", ")).toStdString());
    auto* proofOnly = road.find<QRadioButton>("proofOnlyOption");
    check(proofOnly != nullptr && proofOnly->isChecked(), "proof only is not the anchoring chosen");
    // The stand-in's starting profile holds 10 credits; two small files cost 1.
    road.waitFor("startButton");
    say("the cost card shows \"" + road.find<QLabel>("costValue")->text().toStdString() + "\"");
}

// The time-stamp comes later (one "pending" answer), for the catch-up to fetch.
void notariseProofOnly(Road& road) {
    road.type("titleField", road.proofTitle);
    road.type("passwordField", road.archivePassword);
    road.control("PUT", "/__standin/timestamps", {{"pendingPolls", 1}});
    road.click(road.waitFor("startButton"), "the start button");
    QDialog* dialog = nullptr;
    const bool shown = QTest::qWaitFor(
        [&] {
            dialog = road.find<QDialog>("notarisationResultDialog");
            return dialog != nullptr && dialog->isVisible();
        },
        90000);
    check(shown, "no result dialog; the screen shows: " +
                     (road.find<QLabel>("costWarning") ? road.find<QLabel>("costWarning")->text().toStdString() : ""));
    auto* result = qobject_cast<NotarisationResultDialog*>(dialog);
    check(result != nullptr && !result->isDraft(), "the result dialog announces a draft");
    auto* txid = dialog->findChild<QLabel*>(QStringLiteral("resultTxid"));
    road.shownTxid = txid != nullptr ? txid->property("fullText").toString().toStdString() : std::string();
    check(!road.shownTxid.empty(), "the result dialog shows no transaction");
    say("the result dialog shows \"" + dialog->findChild<QLabel*>(QStringLiteral("resultTitle"))->text().toStdString() +
        "\"");
}

void resultClosesToHub(Road& road) {
    auto* dialog = road.find<NotarisationResultDialog>("notarisationResultDialog");
    check(dialog != nullptr, "the result dialog is gone");
    road.click(dialog->doneButton(), "the result dialog's done button");
    road.expectScreen("NotarisationHubScreen");
    check(road.app->navigator().depth() == 2, "the new-notarisation screen is still stacked");
}

// Anchored at once, time-stamped after the catch-up, and known to the stand-in as such.
void proofAnchoredInLocalList(Road& road) {
    auto list = road.container().read(localNotarisationsProvider);
    check(QTest::qWaitFor([&] { return list->state()->size() == 1; }, kScreenTimeoutMs),
          "the local list holds " + std::to_string(list->state()->size()) + " proofs, not one");
    const NotarisationModel anchored = list->state()->front();
    check(anchored.title == road.proofTitle, "the listed proof is titled " + anchored.title);
    check(anchored.anchoringType == AnchoringType::proofOnly, "the listed proof is not proof only");
    check(anchored.txid && *anchored.txid == road.shownTxid, "the listed proof is not the anchoring shown");
    check(anchored.timestampStatus != std::optional<std::string>("ok"), "the time-stamp came before the catch-up");
    road.proofHash = anchored.fileHash;
    for (int i = 0; i < 3 && list->state()->front().timestampStatus != std::optional<std::string>("ok"); ++i) {
        QFuture<void> catchUp = list->refreshPendingTimestamps();
        check(QTest::qWaitFor([&] { return catchUp.isFinished(); }, kScreenTimeoutMs), "the catch-up never ended");
    }
    const NotarisationModel stamped = list->state()->front();
    check(stamped.timestampStatus == std::optional<std::string>("ok") && stamped.tsSignatureB64 &&
              !stamped.tsSignatureB64->empty(),
          "the proof has no time-stamp after the catch-up");
    check(stamped.txid == anchored.txid, "the catch-up changed the transaction");
    const json known = road.control("GET", "/__standin/anchors/" + road.proofHash);
    check(known["txid"] == *anchored.txid && known["uid"] == road.uid && known["anchoringType"] == "proofOnly" &&
              known["timestampStatus"] == "ok",
          "the stand-in knows the proof as " + known.dump());
}

void proofInHubList(Road& road) {
    road.expectScreen("NotarisationHubScreen");
    QListView* records = road.find<QListView>("recordList");
    check(records != nullptr, "the hub has no record list");
    const auto shows = [&] {
        QAbstractItemModel* model = records->model();
        return records->isVisible() && model != nullptr && model->rowCount() == 1 &&
               model->index(0, 0).data(HubRecordListModel::FileHashRole).toString().toStdString() == road.proofHash &&
               !model->index(0, 0).data(HubRecordListModel::IsDraftRole).toBool();
    };
    check(QTest::qWaitFor(shows, kScreenTimeoutMs), "the hub does not list the anchored proof");
    check(records->model()->index(0, 0).data(HubRecordListModel::TitleRole).toString().toStdString() == road.proofTitle,
          "the hub lists the proof under another title");
}

// The proof's detail, opened from its row in the hub.
NotarisationBundleDetail* shownDetail(Road& road) {
    for (auto* detail : road.window->findChildren<NotarisationBundleDetail*>()) {
        if (detail->isVisible()) return detail;
    }
    return nullptr;
}

NotarisationBundleDetail* openDetailFromHub(Road& road) {
    road.expectScreen("NotarisationHubScreen");
    QListView* records = road.find<QListView>("recordList");
    check(records != nullptr && records->model() != nullptr && records->model()->rowCount() == 1,
          "the hub does not list the proof");
    const QRect row = records->visualRect(records->model()->index(0, 0));
    QTest::mouseClick(records->viewport(), Qt::LeftButton, {}, row.center());
    NotarisationBundleDetail* detail = nullptr;
    check(QTest::qWaitFor([&] { return (detail = shownDetail(road)) != nullptr; }, kScreenTimeoutMs),
          "the proof's detail did not open");
    return detail;
}

void hubOpensProofDetail(Road& road) {
    NotarisationBundleDetail* detail = openDetailFromHub(road);
    auto* status = detail->findChild<QLabel*>(QStringLiteral("statusTitle"));
    check(status != nullptr &&
              status->text() == translate("ui.notarisation_bundle_detail.statut_ancrage_certifie_blockchain"),
          "the detail does not show the proof as anchored");
    auto* fingerprint = detail->findChild<QWidget*>(QStringLiteral("fingerprintField"));
    auto* value = fingerprint != nullptr ? fingerprint->findChild<ElidedLabel*>(QStringLiteral("fieldValue")) : nullptr;
    check(value != nullptr && value->text().toStdString() == road.proofHash, "the detail shows another fingerprint");
    check(detail->findChild<QWidget*>(QStringLiteral("timestampBadge")) != nullptr,
          "the detail shows no time-stamp for the time-stamped proof");
    say("the detail shows \"" + status->text().toStdString() + "\"");
}

void renameInManagementTab(Road& road) {
    NotarisationBundleDetail* detail = shownDetail(road);
    check(detail != nullptr, "the detail is gone");
    auto* tabs = detail->findChild<QTabBar*>(QStringLiteral("detailTabs"));
    check(tabs != nullptr && tabs->count() == 3, "the detail has no three tabs");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(NotarisationBundleDetail::ManagementTab).center());
    auto* title = detail->findChild<QLineEdit*>(QStringLiteral("titleField"));
    check(QTest::qWaitFor([&] { return title != nullptr && title->isVisible(); }, kScreenTimeoutMs),
          "the management tab does not show the title");
    check(title->text().toStdString() == road.proofTitle, "the title field holds " + title->text().toStdString());
    title->setFocus(Qt::MouseFocusReason);
    title->selectAll();
    QTest::keyClicks(title, QString::fromStdString("  " + road.renamedTitle + " "));
    auto* save = detail->findChild<QPushButton*>(QStringLiteral("saveButton"));
    road.click(save, "the save button");
    check(QTest::qWaitFor([&] { return shownDetail(road) == nullptr; }, kScreenTimeoutMs),
          "the detail stays open after the save");
}

void renamedProofInHub(Road& road) {
    road.expectScreen("NotarisationHubScreen");
    QListView* records = road.find<QListView>("recordList");
    check(records != nullptr, "the hub has no record list");
    const auto renamed = [&] {
        QAbstractItemModel* model = records->model();
        return model != nullptr && model->rowCount() == 1 &&
               model->index(0, 0).data(HubRecordListModel::TitleRole).toString().toStdString() == road.renamedTitle;
    };
    check(QTest::qWaitFor(renamed, kScreenTimeoutMs), "the hub does not show the new title");
    auto list = road.container().read(localNotarisationsProvider);
    check(list->state()->size() == 1 && list->state()->front().title == road.renamedTitle &&
              list->state()->front().timestampStatus == std::optional<std::string>("ok"),
          "the stored proof is not the renamed, time-stamped one");
}

// ---- Opening the proof: its files, its container and its certificate.

QStringList shownEntries(NotarisationBundleDetail* detail) {
    QStringList names;
    for (auto* label : detail->findChildren<EntryNameLabel*>(QStringLiteral("proofDecryptedFile"))) {
        names << label->fullText();
    }
    return names;
}

// The detail again, decryption tab, the archive password typed as at the notarisation.
void openProofDecrypts(Road& road) {
    NotarisationBundleDetail* detail = openDetailFromHub(road);
    auto* tabs = detail->findChild<QTabBar*>(QStringLiteral("detailTabs"));
    check(tabs != nullptr, "the detail has no tabs");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(NotarisationBundleDetail::DecryptionTab).center());
    auto* password = detail->findChild<QLineEdit*>(QStringLiteral("proofPasswordField"));
    check(QTest::qWaitFor([&] { return password != nullptr && password->isVisible(); }, kScreenTimeoutMs),
          "the decryption tab shows no password field");
    password->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(password, QString::fromStdString(road.archivePassword));
    road.click(detail->findChild<QPushButton*>(QStringLiteral("proofDecryptButton")), "the decrypt button");
    auto* files = detail->findChild<QWidget*>(QStringLiteral("proofDecryptedView"));
    check(QTest::qWaitFor([&] { return files != nullptr && files->isVisible(); }, 60000),
          "the archive was not decrypted");
    const QStringList names = shownEntries(detail);
    check(names.contains(QStringLiteral("constat.txt")) && names.contains(QStringLiteral("releve.csv")),
          "the decrypted archive lists " + names.join(QStringLiteral(", ")).toStdString());
    say("the decrypted archive lists " + names.join(QStringLiteral(", ")).toStdString());
}

// Into a folder the road chose, each file as it was picked.
void filesExtractedByteForByte(Road& road) {
    NotarisationBundleDetail* detail = shownDetail(road);
    check(detail != nullptr, "the detail is gone");
    const QDir folder(QDir::homePath() + QStringLiteral("/e2e-extracted"));
    check(folder.mkpath(QStringLiteral(".")), "cannot make the extraction folder");
    fileSelector.next = folder.absolutePath();
    road.click(detail->findChild<QPushButton*>(QStringLiteral("proofExtractButton")), "the extract button");
    const QDir evidence(QDir::homePath() + QStringLiteral("/e2e-evidence"));
    for (const char* name : {"constat.txt", "releve.csv"}) {
        const QString path = folder.filePath(QString::fromLatin1(name));
        check(QTest::qWaitFor([&] { return QFile::exists(path); }, kScreenTimeoutMs),
              std::string(name) + " was not extracted");
        QFile extracted(path), original(evidence.filePath(QString::fromLatin1(name)));
        check(extracted.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly) &&
                  extracted.readAll() == original.readAll(),
              std::string(name) + " differs from the file notarised");
    }
}

// The portable container, saved where the road said, read by a CBOR reader that is not ours.
void containerExportedAndRead(Road& road) {
    NotarisationBundleDetail* detail = shownDetail(road);
    check(detail != nullptr, "the detail is gone");
    auto* tabs = detail->findChild<QTabBar*>(QStringLiteral("detailTabs"));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(NotarisationBundleDetail::ProofTab).center());
    auto* pcap = detail->findChild<QPushButton*>(QStringLiteral("pcapButton"));
    check(QTest::qWaitFor([&] { return pcap != nullptr && pcap->isVisible() && pcap->isEnabled(); }, kScreenTimeoutMs),
          "the proof tab offers no container export");
    pcap->ensurePolished();
    road.click(pcap, "the container button");
    ModalCard* sheet = nullptr;
    check(QTest::qWaitFor([&] { return (sheet = ModalCard::current(road.window, "pcapExportSheet")) != nullptr; },
                          kScreenTimeoutMs),
          "the container options did not open");
    const QString target = QDir::homePath() + QStringLiteral("/e2e-proof.pcapc");
    fileSelector.next = target;
    QPushButton* exportButton = nullptr;
    check(QTest::qWaitFor(
              [&] {
                  exportButton = sheet->findChild<QPushButton*>(QStringLiteral("pcapExportButton"));
                  return exportButton != nullptr && exportButton->isVisible() && exportButton->isEnabled();
              },
              kScreenTimeoutMs),
          "the container options offer no export");
    road.click(exportButton, "the sheet's export button");
    check(QTest::qWaitFor([&] { return QFile::exists(target) && !pcap->property("busy").toBool() && pcap->isEnabled(); },
                          60000),
          "the container was not saved");
    QProcess reader;
    // Debian's python, the one that has python3-cbor2.
    reader.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(TW_PCAP_READER), target,
                                             QDir::homePath() + QStringLiteral("/e2e-proof.json")});
    // Its return says false when the process ended before the wait began: the state tells.
    reader.waitForFinished(60000);
    check(reader.state() == QProcess::NotRunning && reader.exitStatus() == QProcess::NormalExit &&
              reader.exitCode() == 0,
          "the independent reader refused the container (" + std::to_string(reader.exitCode()) + ", " +
              reader.errorString().toStdString() + "): " +
              QString::fromUtf8(reader.readAllStandardError()).replace(QLatin1Char('\n'), QStringLiteral(" | ")).toStdString());
    QFile decoded(QDir::homePath() + QStringLiteral("/e2e-proof.json"));
    check(decoded.open(QIODevice::ReadOnly), "the reader wrote nothing");
    check(decoded.readAll().contains(QByteArray::fromStdString(road.proofHash)),
          "the container does not carry the proof's fingerprint");
    say("the container " + fileSelector.suggested.toStdString() + " passes the independent reader");
}

// The French certificate from the archive the tab already opened: no password asked.
void frenchPdfCertificate(Road& road) {
    NotarisationBundleDetail* detail = shownDetail(road);
    check(detail != nullptr, "the detail is gone");
    check(Translator::instance().language() == QStringLiteral("fr"), "the application is not in French");
    urlLauncher.opened.clear();
    road.click(detail->findChild<QPushButton*>(QStringLiteral("pdfButton")), "the certificate button");
    check(ModalCard::current(road.window, "proofPdfPasswordDialog") == nullptr,
          "the certificate asked the password again");
    check(QTest::qWaitFor([&] { return urlLauncher.opened.isLocalFile(); }, 120000),
          "the certificate was never opened" +
              std::string(ModalCard::current(road.window, "proofPdfErrorDialog") ? " (the run failed)" : ""));
    QFile pdf(urlLauncher.opened.toLocalFile());
    check(pdf.open(QIODevice::ReadOnly) && pdf.read(5) == "%PDF-", "the certificate opened is no PDF");
    const auto docs = road.container().read(notarisationDocumentsDirectoryProvider);
    check(ProofCertificateRun::cachedPdf(docs, road.proofHash, QStringLiteral("fr")).has_value(),
          "the French certificate was not kept");
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdf.fileName(), QStringLiteral("-")});
    text.waitForFinished(30000);
    check(text.state() == QProcess::NotRunning, "pdftotext did not finish");
    const QString words = QString::fromUtf8(text.readAllStandardOutput());
    check(words.contains(QString::fromStdString(road.renamedTitle)), "the certificate does not name the proof");
    check(words.contains(QStringLiteral("Empreinte")) || words.contains(QStringLiteral("EMPREINTE")),
          "the certificate is not in French");
    // A click beside the dialog closes it, as it closes any of the hub's panels.
    auto* panel = road.window->findChild<HubModalPanel*>(QStringLiteral("recordDetail"));
    check(panel != nullptr, "the detail has no panel");
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(4, 4));
    check(QTest::qWaitFor([&] { return shownDetail(road) == nullptr; }, kScreenTimeoutMs),
          "the detail does not close");
    say("the French certificate opened: " + pdf.fileName().toStdString());
}

// ---- Hash verifier: the archive this road notarised, checked by the local tool.
// Its fingerprint is the proof's; decrypted and saved through the save
// dialog, the ZIP read back by unzip holds both notarised files as picked.
void verifierChecksArchive(Road& road) {
    road.expectScreen("NotarisationHubScreen");
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_4")), "entry 4");
    road.expectScreen("HashVerifierScreen");
    const auto docs = road.container().read(notarisationDocumentsDirectoryProvider);
    const QString archive = QString::fromStdString((docs / ("vault_" + road.proofHash + ".bin")).string());
    check(QFile::exists(archive), "the notarised archive is not cached: " + archive.toStdString());
    filePicker.next = {archive};
    road.click(road.waitFor("hashImport"), "the import button");
    check(QTest::qWaitFor([&] { return road.find("hashValue") && road.find("hashValue")->isVisible(); }, 60000),
          "the verifier shows no fingerprint");
    const QString shown = road.find<QPlainTextEdit>("hashValue")->toPlainText();
    check(shown == QString::fromStdString(road.proofHash), "the verifier's fingerprint " + shown.toStdString() +
                                                               " is not the proof's " + road.proofHash);
    road.type("hashExpected", QString::fromStdString(road.proofHash).toUpper().toStdString());
    road.click(road.waitFor("hashCompare"), "the compare button");
    check(road.container().read(hashVerifierProvider)->state().hashMatches == std::optional<bool>(true),
          "the verifier does not find the fingerprints equal");
    road.type("hashPassword", road.archivePassword);
    road.click(road.waitFor("hashDecrypt"), "the decrypt button");
    check(QTest::qWaitFor([&] { return road.find("hashDecryptSuccess") && road.find("hashDecryptSuccess")->isVisible(); },
                          60000),
          "the verifier did not decrypt the archive");
    const QString target = QDir::homePath() + QStringLiteral("/e2e-verified.zip");
    fileSelector.next = target;
    road.click(road.waitFor("hashSave"), "the save button");
    check(QTest::qWaitFor([&] { return road.container().read(hashVerifierProvider)->state().savedDecryptedPath ==
                                       std::optional<QString>(target); },
                          60000),
          "the decrypted ZIP was not saved");
    check(fileSelector.suggested == QString::fromStdString("vault_" + road.proofHash + "_decrypted.zip"),
          "the save dialog suggested " + fileSelector.suggested.toStdString());
    const QDir evidence(QDir::homePath() + QStringLiteral("/e2e-evidence"));
    for (const char* name : {"constat.txt", "releve.csv"}) {
        QProcess unzip;
        // The notarised files sit in the archive's "files/" folder.
        unzip.start(QStringLiteral("unzip"),
                    {QStringLiteral("-p"), target, QStringLiteral("files/") + QString::fromLatin1(name)});
        unzip.waitForFinished(30000);
        QFile original(evidence.filePath(QString::fromLatin1(name)));
        const QByteArray read = unzip.readAllStandardOutput();
        check(unzip.state() == QProcess::NotRunning && unzip.exitCode() == 0 && original.open(QIODevice::ReadOnly) &&
                  read == original.readAll(),
              std::string("unzip does not read ") + name + " back as notarised (exit " +
                  std::to_string(unzip.exitCode()) + ", " + std::to_string(read.size()) + " bytes, " +
                  unzip.errorString().toStdString() + ": " + QString::fromUtf8(unzip.readAllStandardError()).toStdString() +
                  ")");
    }
    say("the verifier matched " + road.proofHash.substr(0, 12) + "… and saved " + fileSelector.suggested.toStdString());
    road.click(road.find("DesktopSidebar")->findChild<QWidget*>(QStringLiteral("sidebarEntry_1")), "entry 1");
    road.expectScreen("NotarisationHubScreen");
}
// ---- End of the hash verifier step.

// Minimised for more than the pause that relocks, then restored: the unlock
// screen, whose automatic prompt the user dismisses.
void relockAfterPause(Road& road) {
    QWidget* window = road.window;
    localAuth.approve = false;
    const int before = localAuth.prompts;
    window->showMinimized();
    check(QTest::qWaitFor([&] { return window->isMinimized(); }, 5000), "the window did not minimise");
    QTest::qWait(2500);
    window->showNormal();
    window->raise();
    window->activateWindow();
    road.expectTitledScreen("BiometricUnlockScreen");
    check(QTest::qWaitFor([&] { return localAuth.prompts > before; }, 5000), "the unlock screen did not prompt by itself");
    road.waitFor("unlockButton");
}

void minimiseThenRestoreLocks(Road& road) {
    relockAfterPause(road);
    check(road.app->navigator().depth() == 1, "the hub is still stacked above the unlock screen");
}

void unlock(Road& road) {
    QWidget* button = road.waitFor("unlockButton");
    localAuth.approve = true;
    const int before = localAuth.prompts;
    road.click(button, "the unlock button");
    check(QTest::qWaitFor([&] { return localAuth.prompts > before; }, 5000), "device-owner authentication never asked");
    road.expectTitledScreen("HomeScreen");
}

// At the desktop width the way out is the unlock screen's "sign out / change account".
void signOut(Road& road) {
    relockAfterPause(road);
    road.click(road.waitFor("signOutButton"), "sign out");
    road.expectTitledScreen("LoginScreen");
    check(road.container().read(firebaseAuthProvider)->currentUser() == std::nullopt, "still signed in");
}

// The password, then the second factor's challenge with the code the stand-in sent.
void signInAgain(Road& road) {
    // The sign-out may still be finishing: the login screen ignores a tap until it has.
    check(QTest::qWaitFor([&] { return !road.container().read(authControllerProvider)->state().isLoading(); },
                          kScreenTimeoutMs),
          "the sign-out never finished");
    road.type("emailField", road.email);
    road.type("passwordField", road.password);
    road.click(road.waitFor("signInButton"), "the sign-in button");
    road.expectTitledScreen("MfaVerificationScreen");
    road.waitFor("verifyButton"); // shown once the code is sent
    auto* error = road.find<QLabel>("error");
    check(error == nullptr || error->isHidden(), "the challenge failed: " + (error ? error->text().toStdString() : ""));
    const int prompts = localAuth.prompts;
    road.typeCode(road.lastSmsCode());
    // The code unlocks the session itself: no device-owner prompt follows it.
    road.expectTitledScreen("HomeScreen");
    check(localAuth.prompts == prompts, "the sign-in asked device-owner authentication after the code");
    auto* sidebar = road.find<DesktopSidebar>("DesktopSidebar");
    auto* email = sidebar != nullptr ? sidebar->findChild<QLabel*>(QStringLiteral("sidebarEmail")) : nullptr;
    check(email != nullptr && email->toolTip() == QString::fromStdString(road.email), "the home shows another user");
}

// Signed out and in again ten times in a row: the gate never shows the
// enrolment to the enrolled account, not even for a moment. The relock is
// walked once above; here the session is locked straight away.
void signOutAndInTenTimes(Road& road) {
    int enrolments = 0;
    struct Watch {
        QMetaObject::Connection connection;
        ~Watch() { QObject::disconnect(connection); }
    } watch{QObject::connect(&road.app->gate(), &AuthChecker::screenChanged, [&enrolments](GateScreen screen) {
        if (screen == GateScreen::MfaEnrollment) ++enrolments;
    })};
    for (int i = 1; i <= 10; ++i) {
        localAuth.approve = false; // the unlock screen's own prompt is dismissed
        road.container().read(isAppUnlockedProvider)->set(false);
        road.expectScreen("BiometricUnlockScreen");
        road.click(road.waitFor("signOutButton"), "sign out");
        road.expectScreen("LoginScreen");
        check(road.container().read(firebaseAuthProvider)->currentUser() == std::nullopt, "still signed in");
        localAuth.approve = true;
        signInAgain(road);
        check(enrolments == 0, "the enrolment screen was shown to the enrolled account at sign-in " + std::to_string(i));
        say("sign-out and sign-in " + std::to_string(i) + " of 10");
    }
}

struct Step {
    const char* name;
    void (*run)(Road&);
};
const Step kRoad[] = {
    {"start_shows_login", startShowsLogin},
    {"sign_up", signUp},
    {"enrol_second_factor", enrolSecondFactor},
    {"create_phrase", createPhrase},
    {"phrase_stored_under_user_key", phraseStoredUnderUserKey},
    {"finish_onboarding", finishOnboarding},
    {"home_shows_sidebar", homeShowsSidebar},
    {"sidebar_opens_hub", sidebarOpensHub},
    {"hub_opens_new_notarisation", hubOpensNewNotarisation},
    {"pick_two_files", pickTwoFiles},
    {"notarise_proof_only", notariseProofOnly},
    {"result_closes_to_hub", resultClosesToHub},
    {"proof_anchored_in_local_list", proofAnchoredInLocalList},
    {"proof_in_hub_list", proofInHubList},
    {"hub_opens_proof_detail", hubOpensProofDetail},
    {"rename_in_management_tab", renameInManagementTab},
    {"renamed_proof_in_hub", renamedProofInHub},
    {"open_proof_decrypts", openProofDecrypts},
    {"files_extracted_byte_for_byte", filesExtractedByteForByte},
    {"container_exported_and_read", containerExportedAndRead},
    {"french_pdf_certificate", frenchPdfCertificate},
    {"verifier_checks_archive", verifierChecksArchive},
    {"minimise_then_restore_locks", minimiseThenRestoreLocks},
    {"unlock", unlock},
    {"unlock_returns_home", [](Road& road) { road.expectScreen("HomeScreen"); }},
    {"sign_out", signOut},
    {"sign_in_again", signInAgain},
    {"sign_out_and_in_ten_times", signOutAndInTenTimes},
};

int walk(Road& road) {
    for (const Step& step : kRoad) {
        try {
            step.run(road);
            say(std::string("ok ") + step.name);
        } catch (const StepPending& e) {
            say(std::string("pending ") + step.name + ": " + e.what());
            return 0;
        } catch (const std::exception& e) {
            say(std::string("FAILED ") + step.name + ": " + e.what());
            return 1;
        }
    }
    say("road complete");
    return 0;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void tarnwick_e2e_prepare(tw::platform::Registry* registry) {
    registry->registerFacility(tw::platform::LocalAuthFacility::kName, &localAuth);
    registry->registerFacility(tw::platform::FilePickerFacility::kName, &filePicker);
    registry->registerFacility(tw::platform::FileSelectorFacility::kName, &fileSelector);
    registry->registerFacility(tw::platform::UrlLauncherFacility::kName, &urlLauncher);
}

extern "C" __attribute__((visibility("default"))) void tarnwick_e2e_run(tw::platform::Registry*, QWidget* view) {
    QTimer::singleShot(0, view, [view] {
        Road road;
        road.window = view->window();
        road.app = view->findChild<MyApp*>();
        road.standin = qEnvironmentVariable("TARNWICK_E2E_STANDIN").toStdString();
        int status = 1;
        if (road.app == nullptr) {
            say("FAILED start: the application is not shown");
        } else {
            status = walk(road);
        }
        QCoreApplication::exit(status);
    });
}
