#include "features/web_constat/data/WebConstatService.h"

#include <stdexcept>

namespace tw {

// Stand-in until the capture report is built: fails clearly.
QFuture<void> WebConstatService::generateConstatPdf(WebConstatModel, std::string) {
    return QtFuture::makeExceptionalFuture<void>(
        std::make_exception_ptr(std::runtime_error("the capture PDF report is not available in this build")));
}

} // namespace tw
