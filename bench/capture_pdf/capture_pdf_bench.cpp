// The capture report of a big capture: 10 pages, each with a full-page
// screenshot PNG of 1280 x 2400 pixels.
// Targets: under 100 ms on the calling (UI) thread, under 3 s in all
// (measured: about 9 ms and 0.3 s).
//   ui_ms     layout on the calling thread (screenshots measured from their headers)
//   total_ms  WebConstatService::buildConstatPdf until the bytes are there
#include "core/pdf/PdfDocumentLocale.h"
#include "features/security/data/records/TimestampToken.h"
#include "features/web_constat/data/documents/ConstatPdf.h"
#include "features/web_constat/data/WebConstatService.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdlib>

namespace tw {
namespace {

// A page-like screenshot: bands of noise, which PNG does not squeeze much.
void writeScreenshot(const QString& path, quint32 seed) {
    // Seeded per screenshot, so the ten images differ from one another but are the same in every
    // run.
    QRandomGenerator random(seed);
    QImage image(1280, 2400, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // Format_RGB32 stores each pixel as one 32-bit value, so a scan line can be filled as an
        // array of quint32.
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        // Bands are 24 rows high and every third one is blank: rows 0 to 23 are white, 24 to 71
        // noise, 72 to 95 white again.
        const bool text = (y / 24) % 3 != 0;
        for (int x = 0; x < image.width(); ++x) {
            // The mask limits each colour channel to 0 to 63, giving dark pixels on a white page;
            // the top byte keeps them opaque.
            line[x] = text ? 0xFF000000u | (random.generate() & 0x3F3F3Fu) : 0xFFFFFFFFu;
        }
    }
    image.save(path, "PNG");
}

// The record holds only the paths of the screenshots, so the directory must outlive every use of
// it.
WebConstatModel bigCapture(const QTemporaryDir& dir) {
    WebConstatModel r;
    r.id = "3f2a9c1e-7b4d-4e8a-9f00-1234567890ab";
    r.title = "Annonces litigieuses";
    r.timestamp = parseConstatTime("2025-03-07T14:05:09Z");
    r.status = WebConstatStatus::anchored;
    r.auditReport = {"203.0.113.7", 12, false, "linux Debian 12", "2025-03-07T14:04:58Z"};
    for (int i = 0; i < 10; ++i) {
        const QString path = dir.filePath(QStringLiteral("shot_%1.png").arg(i));
        writeScreenshot(path, static_cast<quint32>(i + 1));
        r.captures.push_back({"https://shop.example/annonce/" + std::to_string(i), path.toStdString(), "", "93.184.216.34",
                              "2025-03-07T14:05:01Z"});
    }
    r.fileHash = std::string(64, 'a');
    r.txid = std::string(43, 'T');
    r.signature = std::string(9254, 'c');
    r.publicKey = std::string(5184, 'b');
    r.pqcAlgorithm = "ML-DSA-87";
    return r;
}

void BM_CaptureReport(benchmark::State& state) {
    const PdfDocumentLocale locale = PdfDocumentLocale::load(QStringLiteral("fr"));
    QTemporaryDir dir;
    const WebConstatModel record = bigCapture(dir);
    // Built without collaborators or options, so only calls that need none of them, like
    // buildConstatPdf here, can be made on it.
    WebConstatService service({}, {});
    double uiMs = 0, totalMs = 0;
    qsizetype size = 0;
    for (auto _ : state) {
        QElapsedTimer ui;
        ui.start();
        // Called directly so that the layout can be timed alone; the second block then times the
        // complete build separately.
        const constat_pdf::Plan plan = constat_pdf::plan(record, locale, kDefaultQualifiedTsaNames);
        uiMs += static_cast<double>(ui.nsecsElapsed()) / 1e6;
        benchmark::DoNotOptimize(plan.document.pages.size());

        QElapsedTimer total;
        total.start();
        auto future = service.buildConstatPdf(record, locale);
        // Blocks this thread without processing events, so the build must be able to finish
        // without its event loop.
        future.waitForFinished();
        size = future.result().size();
        totalMs += static_cast<double>(total.nsecsElapsed()) / 1e6;
    }
    // Mean over the iterations: 27 ms summed over three gives 9 ms.
    state.counters["ui_ms"] = benchmark::Counter(uiMs / static_cast<double>(state.iterations()));
    state.counters["total_ms"] = benchmark::Counter(totalMs / static_cast<double>(state.iterations()));
    state.counters["pdf_MB"] = benchmark::Counter(static_cast<double>(size) / 1e6);
}
// The library's own time column covers both timed blocks together, so the targets have to be
// checked against the ui_ms and total_ms counters.
BENCHMARK(BM_CaptureReport)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace tw

int main(int argc, char** argv) {
    // Set only if absent, and before QApplication is constructed, which is when Qt picks its
    // platform.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
