// Stands in for the capture PDF report until it is built.
#include "features/web_constat/data/WebConstatService.h"

#include <QFuture>

namespace tw {

QFuture<void> WebConstatService::generateConstatPdf(WebConstatModel, QString) {
    return QtFuture::makeExceptionalFuture(
        std::make_exception_ptr(WebConstatError::plain("The PDF report is not available in this build.")));
}

} // namespace tw
