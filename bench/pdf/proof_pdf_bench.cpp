// The proof certificate of a big proof: an archive of 1,000 entries and 5
// photos of about 4 MB each.
// Targets: under 1 s on the calling (UI) thread, under 3 s in all.
//   ui_ms     layout on the calling thread (ProofPdfBuilder::plan)
//   total_ms  ProofPdfBuilder::build until the bytes are there
#include "core/pdf/PdfDocumentLocale.h"
#include "features/security/data/pdf/ProofPdfBuilder.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>

#include <cstdlib>

namespace tw {
namespace {

// A photo-like JPEG of about `bytes`: noise does not compress.
QByteArray photo(qsizetype bytes, quint32 seed) {
    // Seeded, so the same arguments give the same noise each time.
    QRandomGenerator random(seed);
    int side = 1200;
    QByteArray out;
    // Encodes ever larger pictures until one reaches the wanted size: 1600x1200, then 2000x1500,
    // then 2400x1800 and so on. The result is therefore the first JPEG of at least `bytes`,
    // usually somewhat above it.
    while (out.size() < bytes) {
        QImage image(side * 4 / 3, side, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            // The top byte is forced to 0xFF, as Format_RGB32 expects; only the 24 colour bits are
            // random.
            for (int x = 0; x < image.width(); ++x) line[x] = 0xFF000000u | (random.generate() & 0xFFFFFFu);
        }
        // Drops the previous, too small attempt, so the array holds a single JPEG.
        out.clear();
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "JPEG", 80);
        side += 300;
    }
    return out;
}

ProofPdfInputs bigProof() {
    // Static, so the slow encoding happens once even if the benchmark function is called again.
    static const QByteArray photos[] = {photo(4'000'000, 1), photo(4'000'000, 2), photo(4'000'000, 3),
                                        photo(4'000'000, 4), photo(4'000'000, 5)};
    ProofPdfInputs in;
    NotarisationModel& r = in.record;
    r.fileHash = std::string(64, 'a');
    r.title = "Inventaire du logement";
    r.description = "Photos et pièces de l'état des lieux.";
    r.fileName = "archive_1750000000123.zip";
    r.txid = std::string(43, 'T');
    r.timestamp = 1750000000123;
    r.pqcAlgorithm = "ML-DSA-87";
    // Filler of realistic length: ML-DSA-87 has public keys of 2592 bytes and signatures of 4627,
    // which written as hex take 5184 and 9254 characters.
    r.publicKey = std::string(5184, 'b');
    r.signature = std::string(9254, 'c');
    r.assuranceLevel = "N1";
    in.generatedAt = QDateTime::currentDateTime();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("photo_%1.jpg").arg(i + 1);
        in.files.emplace_back(QStringLiteral("photos/") + name, photos[i]);
        // The metadata names a photo without its folder ("photo_1.jpg"), while the file list has
        // "photos/photo_1.jpg". Each photo gets its own latitude, from 48.85 to 52.85.
        list.push_back({{"fileName", name.toStdString()},
                        {"capturedAt", "2025-03-05T09:04:07Z"},
                        {"location", {{"latitude", 48.85 + i}, {"longitude", 2.35}, {"altitude", 35}, {"accuracy", 4}}}});
    }
    in.metadata = nlohmann::ordered_json{{"photos", list}};
    // 995 documents, piece_0001 to piece_0995, plus the five photos added next make the 1,000
    // entries. Changing the number of photos means changing this count.
    for (int i = 0; i < 995; ++i) in.fileNames.push_back(QStringLiteral("dossier/piece_%1.pdf").arg(i + 1, 4, 10, QChar(u'0')));
    for (const auto& [name, bytes] : in.files) in.fileNames.push_back(name);
    return in;
}

void BM_ProofCertificate(benchmark::State& state) {
    // The locale and the inputs are prepared outside the loop, so they enter neither figure.
    const PdfDocumentLocale locale = PdfDocumentLocale::load(QStringLiteral("fr"));
    const ProofPdfInputs in = bigProof();
    double uiMs = 0, totalMs = 0;
    qsizetype size = 0;
    for (auto _ : state) {
        QElapsedTimer ui;
        ui.start();
        // Timed on its own, because this is the part that blocks the calling thread.
        const PdfDocumentPlan plan = ProofPdfBuilder::plan(in, locale);
        uiMs += ui.nsecsElapsed() / 1e6;
        benchmark::DoNotOptimize(plan.pages.size());

        QElapsedTimer total;
        total.start();
        // Starts again from the inputs and not from the plan above, so total_ms covers the whole
        // job. The time the library itself reports includes both steps.
        auto future = ProofPdfBuilder::build(in, locale);
        future.waitForFinished();
        size = future.result().size();
        totalMs += total.nsecsElapsed() / 1e6;
    }
    // The sums are divided by the iterations: three plans of 200 ms add up to 600 and give 200.
    // The size is simply that of the last document, in millions of bytes.
    state.counters["ui_ms"] = benchmark::Counter(uiMs / static_cast<double>(state.iterations()));
    state.counters["total_ms"] = benchmark::Counter(totalMs / static_cast<double>(state.iterations()));
    state.counters["pdf_MB"] = benchmark::Counter(static_cast<double>(size) / 1e6);
}
BENCHMARK(BM_ProofCertificate)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace tw

int main(int argc, char** argv) {
    // Must be set before the application object is constructed, which reads it. A value already in
    // the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
