#pragma once

#include "core/pdf/PdfLayout.h"
#include "features/web_constat/data/records/WebConstatModel.h"

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw {

class PdfDocumentLocale;

// The capture report could not be built (a date out of range, the PDF
// writer failing).
class ConstatPdfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The capture report's layout: title box, environment audit, captured
// pages with their screenshots, cryptography, the algorithms note, on A4
// pages with a running header and footer.
namespace constat_pdf {

inline constexpr qsizetype kCodeLimit = 256;
inline constexpr qsizetype kCodeLineLength = 64;
inline constexpr double kPictureWidth = 460;
inline constexpr double kPictureHeight = 260;

// A code block's value: its first 256 characters in lines of 64.
struct CodeValue {
    QString lines;
    bool cut = false;
    qsizetype length = 0; // of the whole value
};
CodeValue codeValue(const QString& value);

// "+12 ms", "+0 ms", "-340 ms".
QString offsetText(std::int64_t milliseconds);
// dd/MM/yyyy HH:mm:ss in local time, the year as it is.
QString localDateText(ConstatTime time);
// constat_web_<first 8 characters of the id>.pdf
QString fileName(const WebConstatModel& record);
// The authority named for an "ok" time-stamp without a provider: the first
// qualified provider name; empty when the list names none.
QString defaultAuthorityLabel(std::string_view qualifiedNames);

// What the report may say of the record's time-stamp.
struct TimestampFacts {
    enum class Kind {
        stamped,     // the token's own imprint is this capture: rows with its time
        mismatch,    // a token is there but stamps something else, or is no token
        unavailable, // no "ok" time-stamp, no time, or no token
    };
    Kind kind = Kind::unavailable;
    QString time;      // the token's genTime, "dd/mm/yyyy hh:mm:ss UTC"
    QString authority; // the record's provider, else the default label
    bool qualified = false;
};
TimestampFacts timestampFacts(const WebConstatModel& record, std::string_view qualifiedNames);

// A laid-out report whose screenshots are not read yet: each screenshot op
// holds a tag naming its file in `pictureFiles`.
struct Plan {
    PdfDocumentPlan document;
    std::vector<QString> pictureFiles;
};

// Lays the report out (calling thread). Screenshots are measured from their
// file headers; one that cannot be read as a picture is left out. Throws
// ConstatPdfError.
Plan plan(const WebConstatModel& record, const PdfDocumentLocale& locale, std::string_view qualifiedNames);
// Reads the screenshots and serialises the document (worker). A screenshot
// that can no longer be read leaves its place empty.
QByteArray render(Plan plan);

// plan on the calling thread, then render on a worker.
QFuture<QByteArray> build(const WebConstatModel& record, const PdfDocumentLocale& locale, std::string_view qualifiedNames);

// QUALIFIED_TSA_PROVIDER_NAME, or its default when unset.
std::string qualifiedNamesSetting();

} // namespace constat_pdf
} // namespace tw
