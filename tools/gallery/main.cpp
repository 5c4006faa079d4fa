// tarnwick-gallery: renders every registered screen and state at the mobile
// design size and a desktop size, in each of the ten languages (or the one
// given), one PNG each, and fails when a picture shows an untranslated key, a
// cut text or a widget off the window.
//
//   tarnwick-gallery [--out DIR] [--only TEXT] [--language CODE] [--allow-missing] [--no-checks]
//
// --allow-missing: a picture that shows a key only warns, with whatever else
// it shows wrong (a language whose texts are still being written).
#include "framework/Gallery.h"

#include "core/i18n/Translator.h"
#include "core/ui/AppTheme.h"
#include "core/ui/Navigator.h"
#include "core/ui/widgets/feedback/CopyWithFeedback.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <QSet>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <iostream>

namespace tw::gallery {
namespace {

struct Format {
    QSize size;
    const char* name;
};
constexpr Format kFormats[] = {{{390, 844}, "390x844"}, {{1280, 800}, "1280x800"}};
constexpr const char* kLanguages[] = {"fr", "en", "zh", "hi", "es", "ar", "bn", "ru", "pt", "ur"};

// Lets events and background work run: until the pool is idle and a few
// frames have passed, or `cap` ms (a held fake keeps the pool busy).
void settle(int minimum, int cap = 600) {
    QElapsedTimer clock;
    clock.start();
    int quietFrames = 0;
    while (clock.elapsed() < cap) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
        quietFrames = QThreadPool::globalInstance()->activeThreadCount() == 0 ? quietFrames + 1 : 0;
        if (quietFrames > 5 && clock.elapsed() > minimum) break;
        QThread::msleep(5);
    }
}

QString describe(const QWidget* w) {
    const QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return name;
}

// What a reader would notice: keys shown instead of texts, texts that do not
// fit their widget, widgets running off the window's side.
// Every key of the French file, lower-cased: a text equal to one of them
// (even upper-cased by its widget) is a key shown in place of its text.
const QSet<QString>& frenchKeys() {
    static const QSet<QString> keys = [] {
        initTranslationResources();
        QSet<QString> out;
        QFile file(QStringLiteral(":/translations/fr.json"));
        if (file.open(QIODevice::ReadOnly)) {
            const auto texts = Translator::flatten(file.readAll());
            for (auto it = texts.begin(); it != texts.end(); ++it) out.insert(it.key().toLower());
        }
        return out;
    }();
    return keys;
}

QStringList problems(QWidget* window) {
    static const QRegularExpression key(QStringLiteral(R"(^(ui|auth|maintenance|update|notarisation|sovereignty|errors)\.[a-z0-9_.]+$)"));
    QStringList found;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0) continue;
        const QRect box(w->mapTo(window, QPoint(0, 0)), w->size());
        if (box.left() < 0 || box.right() >= window->width() + 1) {
            found << QStringLiteral("%1 runs off the window (%2..%3)").arg(describe(w)).arg(box.left()).arg(box.right());
        }
        QString text;
        bool cut = false;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            if (text.isEmpty()) continue;
            cut = label->wordWrap() ? label->heightForWidth(label->width()) > label->height() + 1
                                    : label->sizeHint().width() > label->width() + 1;
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            text = button->text();
            if (text.isEmpty()) continue;
            cut = button->sizeHint().width() > button->width() + 1;
        } else {
            continue;
        }
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            if (key.match(line.trimmed()).hasMatch() || frenchKeys().contains(line.trimmed().toLower())) {
                found << QStringLiteral("%1 shows the key %2").arg(describe(w), line);
            }
        }
        if (cut) found << QStringLiteral("%1 cuts its text \"%2\"").arg(describe(w), text.left(60));
    }
    return found;
}

struct Options {
    QString outDir = QStringLiteral("gallery");
    QString only;
    QStringList languages;
    bool checks = true;
    bool allowMissing = false;
};

bool showsKey(const QStringList& found) {
    return std::any_of(found.begin(), found.end(), [](const QString& p) { return p.contains(QLatin1String(" shows the key ")); });
}

int run(const Options& options) {
    const QString& outDir = options.outDir;
    Gallery gallery;
    for (const Registration& r : registrations()) r.install(gallery);
    if (!QDir().mkpath(outDir)) {
        std::cerr << "tarnwick-gallery: cannot create " << outDir.toStdString() << "\n";
        return 1;
    }
    int pictures = 0;
    int failures = 0;
    int tolerated = 0;
    for (const Entry& entry : gallery.entries()) {
        const QString id = QString::fromStdString(entry.screen + "." + entry.state);
        if (!options.only.isEmpty() && !id.contains(options.only)) continue;
        for (const Format& format : kFormats) {
            for (const QString& language : options.languages) {
                Translator::instance().load(language);
                const QString file =
                    QStringLiteral("%1/%2.%3.%4.png").arg(outDir, id, QLatin1String(format.name), language);
                Scene scene(format.size);
                QStringList found;
                {
                    QWidget window;
                    window.setObjectName(QStringLiteral("galleryWindow"));
                    window.setFixedSize(format.size);
                    auto* layout = new QVBoxLayout(&window);
                    layout->setContentsMargins(0, 0, 0, 0);
                    auto* navigator = new Navigator(&window);
                    layout->addWidget(navigator);
                    try {
                        QWidget* screen = entry.build(scene);
                        navigator->push(createDesktopRoute(screen));
                        window.show();
                        QApplication::setActiveWindow(&window);
                        settle(40);
                        scene.runAfterShown(screen);
                        settle(200); // toasts and snack bars finish entering
                        if (options.checks) found = problems(&window);
                        const QImage picture = window.grab().toImage();
                        if (picture.isNull() || !picture.save(file)) found << QStringLiteral("the picture could not be written");
                    } catch (const std::exception& e) {
                        found << QStringLiteral("building failed: ") + QString::fromUtf8(e.what());
                    }
                    scene.runAtEnd();
                    QThreadPool::globalInstance()->waitForDone();
                    QCoreApplication::processEvents();
                }
                ++pictures;
                if (found.isEmpty()) {
                    std::cout << file.toStdString() << "\n";
                } else if (options.allowMissing && showsKey(found)) {
                    ++tolerated;
                    std::cout << "MISSING TEXTS " << file.toStdString() << "\n";
                    for (const QString& p : found) std::cout << "  " << p.toStdString() << "\n";
                } else {
                    ++failures;
                    std::cerr << "FAILED " << file.toStdString() << "\n";
                    for (const QString& p : found) std::cerr << "  " << p.toStdString() << "\n";
                }
            }
        }
    }
    std::cout << pictures << " pictures in " << QDir(outDir).absolutePath().toStdString() << ", " << failures
              << " with problems";
    if (tolerated > 0) std::cout << ", " << tolerated << " tolerated for missing texts";
    std::cout << "\n";
    if (pictures == 0) {
        std::cerr << "tarnwick-gallery: no screen matched\n";
        return 1;
    }
    return failures == 0 ? 0 : 1;
}

} // namespace
} // namespace tw::gallery

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tw::gallery::Options options;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--out") && i + 1 < args.size()) {
            options.outDir = args[++i];
        } else if (args[i] == QLatin1String("--only") && i + 1 < args.size()) {
            options.only = args[++i];
        } else if (args[i] == QLatin1String("--language") && i + 1 < args.size() &&
                   std::any_of(std::begin(tw::gallery::kLanguages), std::end(tw::gallery::kLanguages),
                               [&](const char* code) { return args[i + 1] == QLatin1String(code); })) {
            options.languages << args[++i];
        } else if (args[i] == QLatin1String("--allow-missing")) {
            options.allowMissing = true;
        } else if (args[i] == QLatin1String("--no-checks")) {
            options.checks = false;
        } else {
            std::cerr << "usage: tarnwick-gallery [--out DIR] [--only TEXT] [--language fr|en|zh|hi|es|ar|bn|ru|pt|ur]... "
                         "[--allow-missing] [--no-checks]\n";
            return 2;
        }
    }
    if (options.languages.isEmpty()) {
        for (const char* code : tw::gallery::kLanguages) options.languages << QString::fromLatin1(code);
    }
    tw::applyAppTheme(tw::buildAppTheme());
    // No pointer over any screen: pictures show controls at rest, not hovered.
    QCursor::setPos(-1000, -1000);
    // Copies made by the screens stay out of the system clipboard.
    tw::setCopyFeedbackHooks({nullptr, [](const QString&) {}, {}});
    return tw::gallery::run(options);
}
