// The random walk: loaded into the real host like the end-to-end driver
// (TARNWICK_E2E_DRIVER, test builds only), it replaces the facilities that
// would leave the process (file and save dialogs, the URL launcher,
// notifications, device-owner authentication), signs a prepared account in
// once, then from a seeded random choice clicks visible enabled buttons and
// list rows, types into fields, presses Escape and Back, resizes the window
// across the desktop width, and signs out and in again.
//
// Every event is printed before it is sent, so a crash still leaves the walk
// that led to it; TW_MONKEY_SEED replays the same choices (the application's
// own timing may still differ). The walk fails on a continuation delivered
// to a destroyed object, on the enrolment screen shown to its enrolled
// account, on a stuck screen (no route change and nothing
// enabled to act on for kStuckMs) and on an event loop that stops answering;
// crashes and sanitizer reports end the process, and the script sees them.

#include "core/async/Continuation.h"
#include "core/firebase/auth/FirebaseAuth.h"
#include "core/net/CurlHttpClient.h"
#include "core/notifications/LocalNotificationsFacility.h"
#include "core/platform/Facilities.h"
#include "core/platform/PlatformRegistry.h"
#include "core/state/ProviderContainer.h"
#include "core/ui/Navigator.h"
#include "features/auth/session/AuthController.h"
#include "features/auth/AuthProviders.h"
#include "main/MyApp.h"
#include "main/gate/AuthChecker.h"

#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tw;
using json = nlohmann::json;

// Shared with the watchdog thread, which may outlive the walk at exit.
std::atomic<qint64> gHeartbeat{0};
// Set by finish(). The watchdog looks at it once a second and then leaves its loop.
std::atomic<bool> gDone{false};
// This and the seed mirror members of the walk, so the watchdog can report them without touching
// an object that may be gone.
std::atomic<int> gEvents{0};
std::atomic<unsigned> gSeed{0};

// A steady clock, so that a change of the system time cannot pass for a silent event loop.
qint64 steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A screen may wait on a peer; under the sanitizers everything is slower.
constexpr qint64 kStuckMs = 45000;
// The watchdog checks once a second, so a silence is reported a little after 60 s, not exactly at
// it.
constexpr qint64 kLoopSilentMs = 60000;
// The pause between the end of one step and the start of the next, which caps the walk at 40 steps
// a second.
constexpr int kStepMs = 25;

// The flush is needed because redirected output is buffered, and neither a crash nor the
// watchdog's _exit() would write the rest.
void say(const std::string& line) {
    std::fprintf(stdout, "[MONKEY] %s\n", line.c_str());
    std::fflush(stdout);
}

// Buttons the walk never presses: they wipe the key store or end the run.
const std::set<QString> kDenied = {
    QStringLiteral("errorScreenAction"), // the start-up error screen's key-store reset (or quit)
    QStringLiteral("quitButton"),        // the compromised-device screen's quit
};

QString homePath(const char* name) { return QDir::homePath() + QLatin1Char('/') + QLatin1String(name); }

// Device-owner authentication: approves, but dismisses every fifth prompt.
class FakeLocalAuth final : public platform::LocalAuthFacility {
public:
    bool isAvailable() const override { return true; }
    bool canCheckBiometrics() override { return false; }
    bool isDeviceSupported() override { return true; }
    // Counting starts at 1, so prompts 1 to 4 are approved and 5, 10 and 15 are refused. The
    // rhythm follows the count, not the walk's random generator.
    bool authenticate(QWidget*, const platform::DeviceOwnerPromptTexts&) override { return ++prompts % 5 != 0; }
    std::atomic<int> prompts{0};
};
// Global like the other fakes below, because the registry is given its address and may use it as
// long as the process runs.
FakeLocalAuth localAuth;

// The file dialog: one or two small files of the walk's folder, or nothing.
class FakeFilePicker final : public platform::FilePickerFacility {
public:
    bool isAvailable() const override { return true; }
    QStringList pickFiles(QWidget*, const QString&, const QStringList&, bool allowMultiple) override {
        // Calls 4, 8 and 12 are cancelled. Two files need allowMultiple and an even call, so with
        // it they come on calls 2, 6 and 10, and the other calls give one.
        const int n = ++calls;
        if (n % 4 == 0) return {};
        QStringList files;
        for (int i = 0; i < (allowMultiple && n % 2 == 0 ? 2 : 1); ++i) {
            // The call number and index keep names apart within a run: two files on call 6 are
            // piece-6-0.txt and piece-6-1.txt, holding "piece 60" and "piece 61".
            QFile file(homePath("monkey-files") + QStringLiteral("/piece-%1-%2.txt").arg(n).arg(i));
            // The QFile above only has a name so far; the folder must exist before open() can
            // create the file.
            QDir().mkpath(homePath("monkey-files"));
            if (file.open(QIODevice::WriteOnly)) file.write(QByteArray("piece ") + QByteArray::number(n * 10 + i));
            // The file is closed when it goes out of scope at the end of this round, so its
            // content is written before the caller gets the list.
            files << file.fileName();
        }
        return files;
    }
    std::atomic<int> calls{0};
};
FakeFilePicker filePicker;

// Folder and save dialogs: a fresh place under the walk's folder, or cancelled.
class FakeFileSelector final : public platform::FileSelectorFacility {
public:
    bool isAvailable() const override { return true; }
    std::optional<QString> chooseDirectory(QWidget*, const QString&) override {
        const int n = ++calls;
        // Calls 3, 6 and 9 are cancelled. The counter is shared with the save dialog, so the
        // rhythm runs over both kinds together.
        if (n % 3 == 0) return std::nullopt;
        const QString dir = homePath("monkey-out") + QStringLiteral("/folder-%1").arg(n);
        // The folder is created because a real dialog returns one that exists.
        QDir().mkpath(dir);
        return dir;
    }
    std::optional<QString> chooseSaveFile(QWidget*, const QString&, const QString& suggestedName,
                                          const QStringList&) override {
        const int n = ++calls;
        if (n % 3 == 0) return std::nullopt;
        // Only the parent folder is made; writing the file is left to the application. On call 4 a
        // suggested "notes.txt" becomes 4-notes.txt, so a later save does not land on an earlier
        // one.
        QDir().mkpath(homePath("monkey-out"));
        return homePath("monkey-out") + QStringLiteral("/%1-").arg(n) +
               (suggestedName.isEmpty() ? QStringLiteral("file") : suggestedName);
    }
    std::atomic<int> calls{0};
};
FakeFileSelector fileSelector;

class FakeUrlLauncher final : public platform::UrlLauncherFacility {
public:
    bool isAvailable() const override { return true; }
    // Reports success without opening anything, so the application goes on as after a real launch.
    bool openUrl(const QUrl&) override {
        ++opened;
        return true;
    }
    std::atomic<int> opened{0};
};
FakeUrlLauncher urlLauncher;

class FakeNotifications final : public platform::LocalNotificationsFacility {
public:
    bool isAvailable() const override { return true; }
    void initialize() override {}
    // Only counted; the total is printed when the walk ends well.
    void show(int, const QString&, const QString&) override { ++shown; }
    std::atomic<int> shown{0};
};
FakeNotifications notifications;

// The account the walk signs in with: made in the stand-in, address
// verified and second factor enrolled.
struct Account {
    // The sign-in types these values, and the enrolment check compares the signed-in user's
    // address with this one.
    std::string email = "monkey@example.fr";
    std::string password = "Correct-Horse-42!";
    std::string phone = "+33612345678";
};

class Walk : public QObject {
public:
    // The window becomes the parent, so the walk and its timers end with it. The choices come from
    // rng_, which is seeded here once.
    Walk(QWidget* window, MyApp* app, std::string standin, unsigned seed, int seconds)
        : QObject(window), window_(window), app_(app), standin_(std::move(standin)), seed_(seed), seconds_(seconds),
          rng_(seed) {}

    void start() {
        say("seed " + std::to_string(seed_) + ", " + std::to_string(seconds_) + " s (replay: TW_MONKEY_SEED=" +
            std::to_string(seed_) + ")");
        // The baseline: deliveries counted before the walk began are not held against it.
        lateAtStart_ = async::lateDeliveries();
        try {
            // A refusal throws and ends the run here, before the watchdog or any step has started.
            control("POST", "/__standin/auth/accounts",
                    {{"email", account_.email},
                     {"password", account_.password},
                     {"phoneNumber", account_.phone},
                     {"emailVerified", true}});
        } catch (const std::exception& e) {
            finish(1, std::string("the stand-in refused the account: ") + e.what());
            return;
        }
        // Started after the account request, so the time that took is not counted in the walk's
        // duration.
        clock_.start();
        lastProgress_ = 0;
        gSeed = seed_;
        // Must precede the thread: the initial 0, measured against the steady clock, could look
        // like a long silence.
        gHeartbeat = steadyMs();
        // Detached because nobody joins it at exit, which is why watch() is static and works on
        // globals only.
        std::thread(watch).detach();
        auto* beat = new QTimer(this);
        connect(beat, &QTimer::timeout, this, [] { gHeartbeat = steadyMs(); });
        beat->start(200);
        schedule();
    }

private:
    // ---- What the user sees.

    QWidget* visibleScreen() const {
        // The gate stays one page of the navigator while the screen inside it changes, so the gate
        // itself is asked what it shows.
        QWidget* top = app_->navigator().topPage();
        if (top == &app_->gate()) return app_->gate().currentScreen();
        return top;
    }
    QString screenName() const {
        QWidget* s = visibleScreen();
        return s != nullptr ? s->objectName() : QStringLiteral("(none)");
    }
    // Where input goes: a modal dialog or popup above the window, else the window.
    QWidget* inputRoot() const {
        // A popup is asked for first because it takes the input even when a modal dialog opened
        // it.
        if (QWidget* popup = QApplication::activePopupWidget()) return popup;
        if (QWidget* modal = QApplication::activeModalWidget()) return modal;
        return window_;
    }
    // Identifies the place for the log and the stuck check. With no dialog it looks like
    // "HomeScreen/1/"; a dialog adds its class and name, as in "HomeScreen/1/QDialog:confirm", so
    // opening one counts as a change.
    QString routeSignature() const {
        QWidget* root = inputRoot();
        return screenName() + QLatin1Char('/') + QString::number(app_->navigator().depth()) + QLatin1Char('/') +
               (root != window_ ? QString::fromLatin1(root->metaObject()->className()) + QLatin1Char(':') +
                                      root->objectName()
                                : QString());
    }
    // Shown, enabled and not covered by another widget at `at` (a sheet or dialog drawn over it).
    static bool reachable(QWidget* root, QWidget* w, QPoint at) {
        // The point is given in the widget's own coordinates. An empty visible region also rules
        // out a widget that is shown but scrolled or clipped away.
        if (!w->isVisible() || !w->isEnabled() || w->visibleRegion().isEmpty()) return false;
        const QPoint inRoot = w->mapTo(root, at);
        if (!root->rect().contains(inRoot)) return false;
        QWidget* hit = root->childAt(inRoot);
        // A hit on a child counts too, such as a label drawn inside a button. A hit on a sibling
        // means that something covers the point.
        return hit != nullptr && (hit == w || w->isAncestorOf(hit));
    }
    static std::string describe(QWidget* w) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        // Line breaks become spaces so that an event stays on one line of the log.
        text = text.left(30).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "'" +
               (text.isEmpty() ? "" : " \"" + text.toStdString() + "\"");
    }

    // Keeps the order of the widget tree, so that the same index means the same button in a replay
    // that reaches the same screen.
    std::vector<QAbstractButton*> buttons(QWidget* root) const {
        std::vector<QAbstractButton*> out;
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            if (kDenied.count(b->objectName()) != 0) continue;
            if (reachable(root, b, b->rect().center())) out.push_back(b);
        }
        return out;
    }
    std::vector<QWidget*> fields(QWidget* root) const {
        std::vector<QWidget*> out;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            const bool editable = (qobject_cast<QLineEdit*>(w) && !static_cast<QLineEdit*>(w)->isReadOnly()) ||
                                  (qobject_cast<QPlainTextEdit*>(w) && !static_cast<QPlainTextEdit*>(w)->isReadOnly()) ||
                                  (qobject_cast<QTextEdit*>(w) && !static_cast<QTextEdit*>(w)->isReadOnly());
            // The text edits are hit through their viewport, a child widget, which reachable()
            // accepts.
            if (editable && reachable(root, w, w->rect().center())) out.push_back(w);
        }
        return out;
    }
    // Valid only within the step that collected it: neither the view pointer nor the plain model
    // index follows later changes.
    struct Row {
        QAbstractItemView* view;
        QModelIndex index;
    };
    std::vector<Row> rows(QWidget* root) const {
        std::vector<Row> out;
        for (QAbstractItemView* view : root->findChildren<QAbstractItemView*>()) {
            QAbstractItemModel* model = view->model();
            if (model == nullptr || !view->isVisible() || !view->isEnabled()) continue;
            // The cap bounds the work of a step on a long list; rows after the first 200 are not
            // offered.
            const int n = std::min(model->rowCount(view->rootIndex()), 200);
            for (int r = 0; r < n; ++r) {
                const QModelIndex index = model->index(r, 0, view->rootIndex());
                const QRect rect = view->visualRect(index);
                if (rect.isEmpty() || !view->viewport()->rect().intersects(rect)) continue;
                // The middle of the visible part, not of the row. A 40-pixel row with only its top
                // 10 pixels in view is clicked about 5 pixels below its top.
                const QPoint at = rect.intersected(view->viewport()->rect()).center();
                // The viewport is tested, not the view, since it is the widget that lies under the
                // rows and gets the click.
                if (reachable(root, view->viewport(), at)) out.push_back({view, index});
            }
        }
        return out;
    }

    // ---- The walk.

    void schedule() { QTimer::singleShot(kStepMs, this, [this] { step(); }); }

    // Gives 0 to n - 1, so n must be at least 1; callers with a list check that it is not empty.
    // Every random choice goes through here, and an added or removed call shifts all later choices
    // of a given seed.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    // Checks first, then acts once. The next step is scheduled only on the paths that go on, so a
    // return after finish() also ends the chain.
    void step() {
        if (done_) return;
        const qint64 now = clock_.elapsed();
        // Set-up steps pass here too, so signing in uses up part of the given duration.
        if (now >= qint64(seconds_) * 1000) {
            finish(0, "");
            return;
        }
        // Checked before acting, so a late delivery is reported close to the event that caused it.
        if (async::lateDeliveries() != lateAtStart_) {
            finish(1, "a continuation reached a destroyed object (" +
                          std::to_string(async::lateDeliveries() - lateAtStart_) + " late deliveries)");
            return;
        }
        // Until the home screen has been seen, the two checks below do not apply; bootstrap()
        // keeps its own time limit.
        if (!signedInOnce_) {
            bootstrap();
            schedule();
            return;
        }
        QWidget* root = inputRoot();
        const QString route = routeSignature();
        seen_.insert(screenName().toStdString());
        // The walk's account has its second factor: the gate must never ask it to enrol.
        if (screenName() == QStringLiteral("MfaEnrollmentScreen")) {
            // The address is compared because the screen is wrong only for the prepared account.
            const auto user = app_->container().read(firebaseAuthProvider)->currentUser();
            if (user && user->email == account_.email) {
                finish(1, "the enrolment screen is shown to the enrolled account " + account_.email);
                return;
            }
        }
        const auto bs = buttons(root);
        const auto fs = fields(root);
        // One usable button or field is enough to count as progress, even if the events sent there
        // change nothing. The 45 s run only while the route stays the same and neither is offered.
        if (route != lastRoute_ || !bs.empty() || !fs.empty()) {
            lastRoute_ = route;
            lastProgress_ = now;
        } else if (now - lastProgress_ > kStuckMs) {
            finish(1, "stuck: " + route.toStdString() + " for " + std::to_string(kStuckMs / 1000) +
                          " s, no route change and nothing enabled");
            return;
        }
        act(root, bs, fs);
        schedule();
    }

    // Call this before sending the event, or a crash loses its last line. The number goes to
    // gEvents as well, for the watchdog's report.
    void event(const std::string& what) {
        gEvents = ++events_;
        say("#" + std::to_string(events_) + " " + std::to_string(clock_.elapsed()) + "ms [" +
            routeSignature().toStdString() + "] " + what);
    }

    // One roll decides the step. Out of 100, the bands are 45 for a click, 12 for a row, 15 for
    // typing, 7 for Escape, 6 for Back, 6 for a resize, 3 for a scroll, 2 for signing out and 4
    // for doing nothing. The screen-specific branches come before them and use the same roll.
    void act(QWidget* root, const std::vector<QAbstractButton*>& bs, const std::vector<QWidget*>& fs) {
        const QString screen = screenName();
        // Off while a dialog lies over the login screen, because the form behind it could not get
        // the input.
        const bool onLogin = screen == QStringLiteral("LoginScreen") && root == window_;
        // The roll is always drawn, so a replay takes the same branches.
        const int roll = pick(100);
        // Random clicks alone would hardly ever sign in again, so about a third of the steps here
        // do it properly. The other rolls fall through to the general bands.
        if (onLogin && roll < 35) return signIn();
        // If no code could be entered, the same roll goes on below: under 45 it clicks, from 45 to
        // 49 it tries a row.
        if (screen == QStringLiteral("MfaVerificationScreen") && roll < 50 && enterCode()) return;
        // Only reads the words, so the step still does something else afterwards.
        if (screen == QStringLiteral("SeedGenerationScreen")) keepWords();
        if (screen == QStringLiteral("SeedVerificationScreen") && roll < 50 && answerQuiz()) return;
        if (roll < 45) {
            if (bs.empty()) return;
            // No event has been sent since step() gathered the list, so its pointers still hold.
            QAbstractButton* b = bs[std::size_t(pick(int(bs.size())))];
            event("click " + describe(b));
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        } else if (roll < 57) {
            const auto rs = rows(root);
            if (rs.empty()) return;
            const Row& r = rs[std::size_t(pick(int(rs.size())))];
            event("row " + std::to_string(r.index.row()) + " of " + describe(r.view));
            QPointer<QWidget> viewport = r.view->viewport();
            // Clipped in the same way as in rows(), so the click lands on the point that was found
            // reachable.
            const QPoint at = r.view->visualRect(r.index).intersected(viewport->rect()).center();
            QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        } else if (roll < 72) {
            if (fs.empty()) return;
            QWidget* f = fs[std::size_t(pick(int(fs.size())))];
            const QString text = randomText();
            event("type \"" + text.toStdString() + "\" into " + describe(f));
            // Both draws are made before any key is sent, so their number does not depend on
            // whether the field survives the typing.
            const bool selectFirst = pick(3) == 0;
            const bool thenReturn = pick(4) == 0;
            // A key may close the screen and delete the field. The QPointer turns null then, and
            // the later keys are skipped.
            QPointer<QWidget> field = f;
            field->setFocus(Qt::MouseFocusReason);
            if (selectFirst) QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
            if (field) QTest::keyClicks(field, text);
            if (thenReturn && field) QTest::keyClick(field, Qt::Key_Return);
        } else if (roll < 79) {
            // Keys go to the focused widget as they would for a user, or to the root when nothing
            // has the focus.
            QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : root;
            event("Escape to " + describe(target));
            QTest::keyClick(target, Qt::Key_Escape);
        } else if (roll < 85) {
            back(root);
        } else if (roll < 91) {
            resize();
        } else if (roll < 94) {
            scroll(root);
        } else if (roll < 96) {
            signOut();
        }
        // Otherwise the walk lets the application run for a step.
    }

    QString randomText() {
        // The fixed texts include blanks, digit strings, a path and format characters, shapes that
        // random characters seldom form.
        static const char* pool[] = {"a", "Constat", "123456", "000000", "monkey@example.fr", "Correct-Horse-42!",
                                     "  ", "x@y", "../../etc/passwd", "%s%n{}", "0612345678", "abandon about"};
        // One text in three comes from the pool. The others have 1 to 24 characters with codes
        // from 32 to 126, the printable ASCII range.
        if (pick(3) == 0) return QString::fromLatin1(pool[pick(int(std::size(pool)))]);
        QString s;
        const int n = 1 + pick(24);
        for (int i = 0; i < n; ++i) s += QChar(char(32 + pick(95)));
        return s;
    }

    void back(QWidget* root) {
        // Several pages may each have a back button, so the first reachable one is clicked. If
        // there is none, the Back key is sent instead.
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>(QStringLiteral("backButton"))) {
            if (reachable(root, b, b->rect().center())) {
                event("Back (" + describe(b) + ")");
                QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
                return;
            }
        }
        QWidget* target = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : root;
        event("Back key to " + describe(target));
        QTest::keyClick(target, Qt::Key_Back);
    }

    // Across the desktop width, both ways, and now and then the phone's size.
    void resize() {
        const int kind = pick(3);
        // The widths are 390, 700 to 1023, or 1025 to 1599, each kind drawn one time in three. The
        // value 1024 itself is never chosen.
        const int width = kind == 0 ? 390 : kind == 1 ? 700 + pick(324) : 1025 + pick(575);
        const int height = 700 + pick(300);
        event("resize to " + std::to_string(width) + "x" + std::to_string(height));
        window_->resize(width, height);
    }

    void scroll(QWidget* root) {
        std::vector<QScrollBar*> bars;
        for (QScrollBar* bar : root->findChildren<QScrollBar*>()) {
            // A maximum of 0 means that the content fits and there is nothing to scroll.
            if (bar->isVisible() && bar->isEnabled() && bar->maximum() > 0) bars.push_back(bar);
        }
        if (bars.empty()) return;
        QScrollBar* bar = bars[std::size_t(pick(int(bars.size())))];
        // The + 1 makes the very end of the range reachable.
        const int to = pick(bar->maximum() + 1);
        event("scroll " + describe(bar) + " to " + std::to_string(to));
        bar->setValue(to);
    }

    // ---- Signing out and in.

    bool signedIn() const { return app_->container().read(firebaseAuthProvider)->currentUser().has_value(); }

    void signOut() {
        // Returns before logging, so a roll that finds nobody signed in leaves no event line.
        if (!signedIn()) return;
        event("sign out");
        (void)app_->container().read(authControllerProvider)->signOut();
    }

    void signIn() {
        // Nothing is logged or typed unless the whole form is there, so a caller may try at any
        // time.
        auto* email = window_->findChild<QLineEdit*>(QStringLiteral("emailField"));
        auto* password = window_->findChild<QLineEdit*>(QStringLiteral("passwordField"));
        auto* button = window_->findChild<QAbstractButton*>(QStringLiteral("signInButton"));
        if (email == nullptr || password == nullptr || button == nullptr || !button->isVisible()) return;
        // A sign-in already under way is left to finish, since typing into the form now would
        // disturb it.
        if (app_->container().read(authControllerProvider)->state().isLoading() || !button->isEnabled()) return;
        event("sign in as " + account_.email);
        for (QLineEdit* f : {email, password}) {
            f->setFocus(Qt::MouseFocusReason);
            // Earlier random typing may have left text here. It is removed by a key press, as a
            // user would do it, so the field reacts as it does to real input.
            f->selectAll();
            QTest::keyClick(f, Qt::Key_Delete);
        }
        QTest::keyClicks(email, QString::fromStdString(account_.email));
        password->setFocus(Qt::MouseFocusReason);
        QTest::keyClicks(password, QString::fromStdString(account_.password));
        // Asked again because the events just sent may have hidden or disabled the button.
        if (button->isVisible() && button->isEnabled()) QTest::mouseClick(button, Qt::LeftButton);
    }

    // Returns true only after typing a code. With a box missing or disabled, or no code to be had,
    // nothing is sent and the caller may do something else.
    bool enterCode() {
        QWidget* screen = visibleScreen();
        std::vector<QLineEdit*> boxes;
        for (int i = 0; i < 6; ++i) {
            auto* box = screen->findChild<QLineEdit*>(QStringLiteral("codeBox%1").arg(i));
            if (box == nullptr || !box->isVisible() || !box->isEnabled()) return false;
            boxes.push_back(box);
        }
        std::string code;
        try {
            // A bare plus sign in a query can be read as a space, so it is sent as %2B and the
            // number's own plus is cut off: "+33612345678" becomes "%2B33612345678".
            code = control("GET", "/__standin/mfa/last-code?phoneNumber=%2B" + account_.phone.substr(1))["code"]
                       .get<std::string>();
        } catch (const std::exception&) {
            return false; // no code sent yet
        }
        event("second-factor code " + code);
        // A digit may make the screen submit and disappear, taking the boxes with it, so the loop
        // looks at this before touching the next one.
        QPointer<QWidget> alive = screen;
        for (std::size_t i = 0; i < boxes.size() && i < code.size() && alive; ++i) {
            boxes[i]->setFocus(Qt::MouseFocusReason);
            QTest::keyClicks(boxes[i], QString::fromStdString(code.substr(i, 1)));
        }
        return true;
    }

    // The phrase as the generation screen shows it, for the quiz that follows.
    void keepWords() {
        QWidget* screen = visibleScreen();
        // Collected in a local list first: if a cell is missing, the method returns and the words
        // kept earlier stay whole.
        std::vector<QString> words;
        for (int i = 1; i <= 12; ++i) {
            auto* cell = screen->findChild<QWidget*>(QStringLiteral("wordCell%1").arg(i));
            auto* word = cell != nullptr ? cell->findChild<QLabel*>(QStringLiteral("word")) : nullptr;
            if (word == nullptr) return;
            words.push_back(word->text());
        }
        words_ = words;
    }

    bool answerQuiz() {
        // Without a full phrase there is nothing to answer from; the caller then goes on with its
        // other choices.
        if (words_.size() != 12) return false;
        QWidget* screen = visibleScreen();
        bool answered = false;
        for (int position = 1; position <= 12; ++position) {
            if (screen->findChild<QWidget*>(QStringLiteral("question%1").arg(position)) == nullptr) continue;
            // Positions count from 1 and the list from 0: question 3 takes words_[2], and if that
            // word is "lune" the chip is named chip3_lune.
            auto* chip = screen->findChild<QAbstractButton*>(
                QStringLiteral("chip%1_%2").arg(position).arg(words_[std::size_t(position - 1)]));
            if (chip == nullptr || !chip->isVisible() || !chip->isEnabled()) continue;
            // A chosen chip is left alone, because another click could take the choice back.
            if (chip->isCheckable() && chip->isChecked()) continue;
            // Logged once, before the first click, so one event line may cover several chips.
            if (!answered) event("answer the quiz");
            answered = true;
            QPointer<QWidget> alive = screen;
            QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
            // The click removed the screen, so no more of its children may be looked up. An answer
            // was given, hence true.
            if (!alive) return true;
        }
        // Looked up after the answers, which may be what enables it. Within this method the name
        // hides the member function finish().
        auto* finish = screen->findChild<QAbstractButton*>(QStringLiteral("finishButton"));
        if (finish != nullptr && finish->isVisible() && finish->isEnabled()) {
            event("finish the quiz");
            QTest::mouseClick(finish, Qt::LeftButton, {}, finish->rect().center());
            return true;
        }
        return answered;
    }

    // Until the account is signed in and has its identity, the walk goes the
    // user's way there (one action per step, so the application runs between).
    void bootstrap() {
        const QString screen = screenName();
        const qint64 now = clock_.elapsed();
        // The limit applies to each screen and starts again whenever the name changes: 2 times 45
        // s gives 90 s on one screen.
        if (screen != bootScreen_) {
            bootScreen_ = screen;
            bootSince_ = now;
            say("set-up at " + screen.toStdString());
        } else if (now - bootSince_ > kStuckMs * 2) {
            finish(1, "the set-up is stuck at " + screen.toStdString());
            return;
        }
        // A button that is missing or not ready yet is no failure; the next step tries again until
        // the time limit.
        const auto clickNamed = [&](const char* name) {
            auto* b = visibleScreen()->findChild<QAbstractButton*>(QString::fromLatin1(name));
            if (b == nullptr || !b->isVisible() || !b->isEnabled()) return false;
            event(std::string("set-up: ") + name);
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            return true;
        };
        // The only way out of the set-up. Screens not named in this chain are simply waited out.
        if (screen == QStringLiteral("HomeScreen")) {
            signedInOnce_ = true;
            say("signed in: the walk begins");
        } else if (screen == QStringLiteral("LoginScreen")) {
            // Leaves at least 5 s between attempts. The starting value of -100000 lets the first
            // one go at once: at 300 ms the difference is already 100300.
            if (now - lastSignInTry_ > 5000) {
                lastSignInTry_ = now;
                signIn();
            }
        } else if (screen == QStringLiteral("MfaVerificationScreen")) {
            // The time is noted only when a code was typed, so a code that has not arrived is
            // asked for again on the next step.
            if (now - lastCodeTry_ > 3000 && enterCode()) lastCodeTry_ = now;
        } else if (screen == QStringLiteral("SovereignSetupScreen")) {
            clickNamed("continueButton");
        } else if (screen == QStringLiteral("SeedGenerationScreen")) {
            // The words must be read before the click, which leads away from the screen that shows
            // them.
            keepWords();
            clickNamed("writtenButton");
        } else if (screen == QStringLiteral("SeedVerificationScreen")) {
            answerQuiz();
        } else if (screen == QStringLiteral("OnboardingScreen") || screen == QStringLiteral("BiometricUnlockScreen")) {
            clickNamed(screen == QStringLiteral("OnboardingScreen") ? "onboardingSkip" : "unlockButton");
        }
    }

    // ---- The stand-in, the watchdog, the end.

    json control(const std::string& method, const std::string& path, const json& body = json()) const {
        // Blocks the UI thread, so no heartbeat is sent meanwhile. The 10 s timeout keeps that
        // well under the 60 s the watchdog allows.
        net::CurlHttpClient http;
        net::HttpRequest request;
        request.method = method;
        request.url = standin_ + path;
        request.timeout = std::chrono::seconds(10);
        // A null body, the default, sends neither a content type nor any content.
        if (!body.is_null()) {
            request.headers.emplace_back("Content-Type", "application/json");
            request.body = body.dump();
        }
        const net::HttpResponse response = http.send(request);
        // Integer division keeps the first digit: 204 gives 2 and passes, 302 gives 3 and throws.
        if (response.status / 100 != 2) {
            throw std::runtime_error(method + " " + path + " answered " + std::to_string(response.status));
        }
        // An empty answer becomes a null value. Text that is not JSON throws, and both callers
        // catch it like a refused request.
        return response.body.empty() ? json() : json::parse(response.body);
    }

    // The UI thread beats every 200 ms, even inside a dialog's own loop; a
    // silence means the event loop does not answer.
    static void watch() {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (gDone) return;
            const qint64 silent = steadyMs() - gHeartbeat.load();
            if (silent > kLoopSilentMs) {
                say("FAILED: the event loop did not answer for " + std::to_string(silent / 1000) + " s after event #" +
                    std::to_string(gEvents.load()) + " (seed " + std::to_string(gSeed.load()) + ")");
                // The UI thread is blocked, so an orderly exit could hang as well; _exit() skips
                // destructors and exit handlers. Status 3 tells this end from the 1 of the other
                // failures.
                _exit(3);
            }
        }
    }

    void finish(int status, const std::string& why) {
        // The first call decides the result. Later ones do nothing, so one run prints one verdict
        // and exits with one status.
        if (done_) return;
        done_ = true;
        // Stops the watchdog, which might otherwise take a slow shutdown for a silent loop.
        gDone = true;
        std::string screens;
        // The set is sorted and free of duplicates, so the list shows which screens were seen, not
        // in which order.
        for (const auto& s : seen_) screens += (screens.empty() ? "" : ", ") + s;
        if (status == 0) {
            say("done: " + std::to_string(events_) + " events in " + std::to_string(clock_.elapsed() / 1000) +
                " s; screens seen: " + screens + "; prompts " + std::to_string(localAuth.prompts.load()) +
                ", files picked " + std::to_string(filePicker.calls.load()) + ", urls opened " +
                std::to_string(urlLauncher.opened.load()) + ", notifications " +
                std::to_string(notifications.shown.load()));
        } else {
            say("FAILED: " + why + " after event #" + std::to_string(events_) + " (seed " +
                std::to_string(seed_) + ")");
        }
        // Dialogs running their own loops end first, so the exit reaches the main loop.
        QTimer::singleShot(0, qApp, [status] {
            // The list is a snapshot and closing one window may delete others, so w is only
            // compared, never dereferenced.
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* modal = QApplication::activeModalWidget(); modal != nullptr && modal == w) modal->close();
            }
            QCoreApplication::exit(status);
        });
    }

    // The window and the application are borrowed: the walk is a child of this window and does not
    // delete either.
    QWidget* window_;
    MyApp* app_;
    std::string standin_;
    unsigned seed_;
    int seconds_;
    std::mt19937 rng_;
    Account account_;
    QElapsedTimer clock_;
    int events_ = 0;
    bool done_ = false;
    int lateAtStart_ = 0;
    bool signedInOnce_ = false;
    QString bootScreen_;
    qint64 bootSince_ = 0;
    qint64 lastSignInTry_ = -100000;
    qint64 lastCodeTry_ = -100000;
    QString lastRoute_;
    qint64 lastProgress_ = 0;
    // Filled by keepWords() and used by answerQuiz(); empty until the generation screen has been
    // read once.
    std::vector<QString> words_;
    std::set<std::string> seen_;
};

} // namespace

// The C linkage keeps the symbol name plain and the visibility attribute exports it, so the host
// can look it up by name. Each fake is registered under the name its interface defines, which is
// how it takes the place of the real one.
extern "C" __attribute__((visibility("default"))) void tarnwick_e2e_prepare(tw::platform::Registry* registry) {
    registry->registerFacility(tw::platform::LocalAuthFacility::kName, &localAuth);
    registry->registerFacility(tw::platform::FilePickerFacility::kName, &filePicker);
    registry->registerFacility(tw::platform::FileSelectorFacility::kName, &fileSelector);
    registry->registerFacility(tw::platform::UrlLauncherFacility::kName, &urlLauncher);
    registry->registerFacility(tw::platform::LocalNotificationsFacility::kName, &notifications);
}

extern "C" __attribute__((visibility("default"))) void tarnwick_e2e_run(tw::platform::Registry*, QWidget* view) {
    // Put off until the event loop turns. With the view as context the call is dropped if the view
    // is destroyed before that.
    QTimer::singleShot(0, view, [view] {
        auto* app = view->findChild<MyApp*>();
        if (app == nullptr) {
            say("FAILED start: the application is not shown");
            QCoreApplication::exit(1);
            return;
        }
        const QByteArray seedText = qgetenv("TW_MONKEY_SEED");
        // Without a seed a random one is drawn, and start() prints it for a replay. Text that is
        // not a number is read as 0.
        const unsigned seed = seedText.isEmpty() ? unsigned(std::random_device{}()) : seedText.toUInt();
        // The default applies only when the variable is not set. A value that is not a number
        // counts as 0 and ends the walk at its first step.
        const int seconds = qEnvironmentVariableIsSet("TW_MONKEY_SECONDS") ? qEnvironmentVariableIntValue("TW_MONKEY_SECONDS")
                                                                           : 120;
        // The constructor gives the walk to the window as its child, so nothing here deletes it.
        auto* walk = new Walk(view->window(), app, qEnvironmentVariable("TARNWICK_E2E_STANDIN").toStdString(), seed,
                              seconds);
        walk->start();
    });
}
