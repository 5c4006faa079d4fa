// The stand-in's pages for the capture browser, as a browser fetches them.
#include "support/StandinProcess.h"

#include <QImage>

#include <httplib.h>

#include <gtest/gtest.h>

namespace tw::test {
namespace {

// The index is fetched first and its relative names are checked; the same names are then requested
// by hand, because this client follows no links.
TEST(CaptureTestPages, PageWithPictureAndLinkItsSecondPageAndA404) {
    StandinProcess standin;
    httplib::Client http("127.0.0.1", standin.port());
    auto index = http.Get("/test-pages/index.html");
    // httplib gives an empty result when the exchange itself fails, so the check is fatal before
    // the arrow operator is used.
    ASSERT_TRUE(index);
    EXPECT_EQ(index->status, 200);
    EXPECT_NE(index->get_header_value("Content-Type").find("text/html"), std::string::npos);
    EXPECT_NE(index->body.find("href=\"page2.html\""), std::string::npos);
    EXPECT_NE(index->body.find("src=\"picture.png\""), std::string::npos);
    auto picture = http.Get("/test-pages/picture.png");
    ASSERT_TRUE(picture);
    QImage image;
    // Naming the format makes Qt decode the bytes as PNG.
    EXPECT_TRUE(image.loadFromData(reinterpret_cast<const uchar*>(picture->body.data()),
                                   static_cast<int>(picture->body.size()), "PNG"));
    EXPECT_EQ(image.size(), QSize(8, 8));
    auto second = http.Get("/test-pages/page2.html");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->status, 200);
    EXPECT_NE(second->body.find("href=\"index.html\""), std::string::npos);
    auto missing = http.Get("/test-pages/missing.html");
    // An error status is still a completed exchange: the result holds a response, with an HTML
    // body to show.
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_NE(missing->body.find("<html>"), std::string::npos);
}

} // namespace
} // namespace tw::test
