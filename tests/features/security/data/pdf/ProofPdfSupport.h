#pragma once

#include "features/security/data/records/NotarisationModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

namespace tw::test {

// What poppler's tools read in a PDF.
struct PdfReading {
    // pdftotext: the content streams' order (-raw) for left-to-right
    // documents; poppler's reading order for right-to-left ones, where -raw
    // splits Arabic into single glyphs.
    QString text;
    int pages = 0;      // pdfinfo
    QString title;      // pdfinfo
    QString creator;    // pdfinfo
    QStringList fonts;  // pdffonts: one line per font
    QString error;      // set when a tool failed
};
PdfReading readPdf(const QByteArray& pdf, bool rtl = false);

// Where the ink of a page lies across its width, from 0 (left edge) to 1
// (right edge), between 10 % and 90 % of its height (without the running
// header and footer): pdftoppm renders it in grey. Negative on failure.
double inkCentre(const QByteArray& pdf, int page);

// `needles` found one after the other in `haystack`, white space and
// compatibility forms (Arabic presentation forms, ligatures) ignored; empty
// text when all are, else the first one missing. In a right-to-left reading
// poppler gives the script runs of a line in visual order, so each needle is
// looked for by its longest run of one script.
QString missingInOrder(const QString& haystack, const QStringList& needles, bool rtl = false);
// The same for one whole line, which a right-to-left reading may give with
// its script runs in reverse.
bool containsLine(const QString& haystack, const QString& line, bool rtl = false);

// An anchored ML-DSA-87 proof of made-up content; tsSignatureB64 unset.
NotarisationModel anchoredRecord(const std::string& seed);

// A real RFC 3161 token from the stand-in's authority over `fileHash`.
struct RealToken {
    std::string tokenB64;
    std::string timestampedAt;
    std::string provider;
};
RealToken realToken(const std::string& fileHash);

} // namespace tw::test
