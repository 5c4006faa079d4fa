/*
 * Tests the PDF layout from page breaking up to the finished bytes. PdfFlow distributes blocks
 * over pages of a fixed height, PdfComposer turns styled text into such blocks, and mirrorPdfOps
 * and shiftPdfOps move the drawing operations that result. The flow tests use plain boxes of known
 * size, so positions can be worked out by hand. Only the last test needs fonts, and it ends by
 * rendering a two-page plan.
 */
#include "core/pdf/PdfDocumentLocale.h"
#include "core/pdf/PdfLayout.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace tw {
namespace {

// Builds a block with a single filled box, 100 wide, that covers its whole height. breaks are
// distances from the block's top at which it may be cut, and an empty list means that it moves as
// one piece.
PdfBlock boxOf(double height, std::vector<double> breaks = {}) {
    PdfBlock block;
    PdfOp op;
    op.kind = PdfOp::Kind::box;
    op.rect = QRectF(0, 0, 100, height);
    op.fill = Qt::black;
    block.ops.push_back(op);
    block.width = 100;
    block.height = height;
    block.breaks = std::move(breaks);
    return block;
}

TEST(PdfFlow, BlocksMoveWholeToTheNextPageUnlessTheyCanBeCut) {
    PdfFlow flow(100, 100);
    flow.add(boxOf(60));
    flow.add(PdfBlock::gap(10));
    flow.add(boxOf(50)); // 30 left: too little room to cut into, moves whole
    flow.add(PdfBlock::gap(10));
    ASSERT_EQ(flow.pages().size(), 2u);
    // The 60 box and the 10 gap use 70 of 100, so the 50 box starts again at the top of page two.
    // It carries no clip because it was not cut.
    EXPECT_EQ(flow.pages()[1].front().rect.top(), 0);
    EXPECT_FALSE(flow.pages()[1].front().clip);

    // Empty space at a page's end never opens a page of its own.
    PdfFlow gaps(100, 100);
    // 95 of 100 are used, so neither gap of 40 fits, yet the page count stays at one.
    gaps.add(boxOf(95));
    gaps.add(PdfBlock::gap(40));
    gaps.add(PdfBlock::gap(40));
    EXPECT_EQ(gaps.pages().size(), 1u);
}

TEST(PdfFlow, ATallBlockIsCutAtItsBreaksAndClippedOnEachPage) {
    PdfFlow flow(100, 200);
    flow.add(boxOf(20));
    // The second page starts at 170 and has room up to 370, so it is cut at 350 and shows 180. The
    // rest, 350 to 450, gives the third page its 100.
    flow.add(boxOf(450, {50, 100, 150, 170, 250, 300, 350, 400}));
    ASSERT_EQ(flow.pages().size(), 3u);
    // First page: from 20, cut at the break 170 (the last that fits in 180).
    const PdfOp& first = flow.pages()[0].back();
    ASSERT_TRUE(first.clip);
    EXPECT_DOUBLE_EQ(first.clip->top(), 20);
    EXPECT_DOUBLE_EQ(first.clip->height(), 170);
    // Second page: the block shifted up by 170, showing 170..350.
    const PdfOp& second = flow.pages()[1].back();
    EXPECT_DOUBLE_EQ(second.rect.top(), -170);
    EXPECT_DOUBLE_EQ(second.clip->top(), 0);
    EXPECT_DOUBLE_EQ(second.clip->height(), 180);
    EXPECT_DOUBLE_EQ(flow.pages()[2].back().clip->height(), 100);
}

TEST(PdfLayout, RightToLeftPagesMirrorEveryBox) {
    std::vector<PdfOp> ops = boxOf(10).ops;
    ops.front().rect = QRectF(10, 0, 30, 10);
    ops.front().clip = QRectF(0, 0, 50, 10);
    // The new left edge is the page width minus the old right edge: 200 - (10 + 30) = 160 for the
    // box and 200 - (0 + 50) = 150 for its clip. Widths and vertical positions stay as they are.
    mirrorPdfOps(ops, 200);
    EXPECT_EQ(ops.front().rect, QRectF(160, 0, 30, 10));
    EXPECT_EQ(ops.front().clip, QRectF(150, 0, 50, 10));
}

TEST(PdfLayout, TextsWrapToTheirWidthAndARenderedPlanHasItsPages) {
    const PdfDocumentLocale locale = PdfDocumentLocale::load(QStringLiteral("fr"));
    PdfComposer composer(locale.theme(), locale.textDirection(), locale.monoFace());
    PdfTextStyle style;
    style.font = locale.regular();
    style.fontSize = 10;
    const PdfTextElement words = locale.text(QStringLiteral("mot ").repeated(60).trimmed(), style);
    const PdfBlock narrow = composer.text(words, 100);
    const PdfBlock wide = composer.text(words, 500);
    // A fifth of the width needs roughly five times the lines. The factor of 3 leaves room for
    // partly filled lines.
    EXPECT_GT(narrow.height, wide.height * 3);
    EXPECT_GE(narrow.breaks.size(), 4u); // one between every two lines
    EXPECT_LE(composer.naturalWidth(locale.text(QStringLiteral("mot"), style)), 25);

    // Line feeds break lines; a 64-character hex line fits its box in the mono face.
    PdfTextStyle mono = style;
    mono.font = locale.mono();
    mono.fontSize = 7.5;
    PdfTextElement hex;
    hex.text = QString(64, QLatin1Char('a')) + QLatin1Char('\n') + QString(64, QLatin1Char('b'));
    hex.style = mono;
    // Two lines have one break between them. A hex line that wrapped would add another, so exactly
    // one break proves that both fit in 508.28.
    EXPECT_EQ(composer.text(hex, 523.28 - 15).breaks.size(), 1u);

    PdfDocumentPlan plan;
    plan.title = QStringLiteral("Essai");
    plan.creator = QStringLiteral("Tarnwick");
    PdfBlock page = composer.text(words, 400);
    shiftPdfOps(page.ops, 36, 36);
    plan.pages = {page.ops, page.ops};
    const QByteArray pdf = renderPdf(plan);
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // The lookahead keeps the page tree's /Pages object out of the count, leaving one match for
    // each page.
    const QRegularExpression pageObject(QStringLiteral("/Type\\s*/Page(?!s)"));
    EXPECT_EQ(QString::fromLatin1(pdf).count(pageObject), 2);
}

} // namespace
} // namespace tw
