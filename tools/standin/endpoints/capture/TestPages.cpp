// Web pages for the capture wizard's browser (tests and scripts/run.sh):
//   GET /test-pages/index.html    an HTML page with a picture and a link to page2.html
//   GET /test-pages/page2.html    the second page, with a link back
//   GET /test-pages/picture.png   a small PNG
//   GET /test-pages/slow.html     a page that answers after 3 s
//   GET /test-pages/missing.html  a 404 page
#include "framework/Standin.h"

#include <chrono>
#include <string>
#include <thread>

namespace tw::standin {
namespace {

// An 8 x 8 gold square.
const unsigned char kPicture[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b, 0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00,
    0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xb8, 0xb2, 0xde, 0x1c, 0x2b, 0x62, 0x18, 0x5a, 0x12, 0x00,
    0x54, 0x8d, 0x6e, 0x81, 0x1f, 0xf7, 0x83, 0xa0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42,
    0x60, 0x82
};

Reply html(std::string body, int status = 200) { return Reply::text(std::move(body), status, "text/html; charset=utf-8"); }

void install(Standin& standin) {
    standin.route("GET", "/test-pages/index.html", [](const Call&) {
        return html("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tarnwick test page</title></head>\n"
                    "<body style=\"font-family: sans-serif\"><h1 id=\"heading\">Offre de test</h1>\n"
                    "<p>Prix : 42,00 EUR. Offre valable jusqu'au 31 décembre.</p>\n"
                    "<img id=\"picture\" src=\"picture.png\" width=\"64\" height=\"64\" alt=\"carré doré\">\n"
                    "<p><a id=\"next\" href=\"page2.html\">Conditions de l'offre</a></p>\n</body></html>\n");
    });
    standin.route("GET", "/test-pages/page2.html", [](const Call&) {
        return html("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Tarnwick test page 2</title></head>\n"
                    "<body style=\"font-family: sans-serif\"><h1 id=\"heading\">Conditions de l'offre</h1>\n"
                    "<p>Une offre par client.</p>\n<p><a id=\"back\" href=\"index.html\">Retour à l'offre</a></p>\n"
                    "</body></html>\n");
    });
    standin.route("GET", "/test-pages/picture.png", [](const Call&) {
        return Reply::text(std::string(reinterpret_cast<const char*>(kPicture), sizeof kPicture), 200, "image/png");
    });
    standin.route("GET", "/test-pages/slow.html", [](const Call&) {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        return html("<!DOCTYPE html>\n<html><head><title>Slow page</title></head><body><p>Enfin.</p></body></html>\n");
    });
    standin.route("GET", "/test-pages/missing.html", [](const Call&) {
        return html("<!DOCTYPE html>\n<html><head><title>404</title></head><body><h1>Not found</h1></body></html>\n", 404);
    });
}

} // namespace
TW_STANDIN_ENDPOINTS(test_pages, install);
} // namespace tw::standin
