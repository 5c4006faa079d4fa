#pragma once

#include "features/security/data/NotarisationModel.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>

namespace tw::test {

// What poppler's tools read in a PDF.
struct PdfReading {
    QString text;       // pdftotext -raw: the content streams' order
    int pages = 0;      // pdfinfo
    QString title;      // pdfinfo
    QString creator;    // pdfinfo
    QStringList fonts;  // pdffonts: one line per font
    QString error;      // set when a tool failed
};
PdfReading readPdf(const QByteArray& pdf);

// `needles` found one after the other in `haystack`, white space and case
// of compatibility forms ignored; empty text when all are, else the first
// one missing.
QString missingInOrder(const QString& haystack, const QStringList& needles);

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
