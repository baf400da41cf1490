// The "ab[cd]|ef" notation of the editing tables, written into and read back from the
// real page text area and the real search box: text, selection and the caret's side.
#include "platform/qt/searchbox.h"
#include "platform/qt/textbox.h"
#include "support/page_notation.h"
#include <QApplication>

namespace {
// Comparing the two strings checks text, selection and caret side at once, since the bar stands at
// the end of the selection that holds the caret. The cases share one box, so a selection left over
// from the case before would show.
template <class Box>
void roundTrip(Box& box, const char* kind) {
    box.resize(400, 100);
    box.show();
    QApplication::setActiveWindow(&box);
    box.setFocus();
    // The emoji is a surrogate pair: the selection in the last two cases starts at 1 and is 3
    // UTF-16 units long.
    const QString cases[] = {
        QStringLiteral("|"),
        QStringLiteral("ab|cd"),
        QStringLiteral("abcd|"),
        QStringLiteral("ab[cd]|ef"),
        QStringLiteral("ab|[cd]ef"),
        QStringLiteral("[abc]|"),
        QStringLiteral("|[abc]"),
        QStringLiteral("x[\U0001F600y]|z"),
        QStringLiteral("x|[\U0001F600y]z"),
    };
    for (const QString& c : cases) {
        writePage(box, c);
        EXPECT_EQ(readPage(box).toStdString(), c.toStdString()) << kind;
    }
}
}  // namespace

TEST(PageNotation, ReadsBackWhatWasWrittenOnAPage) {
    // Declared before the box that refers to it, so it is destroyed after the box.
    Page page;
    TextBox box(page);
    roundTrip(box, "page");
}
TEST(PageNotation, ReadsBackWhatWasWrittenInASearchBox) {
    SearchBox box;
    roundTrip(box, "search box");
}

TEST(PageNotation, ParsesTextSelectionAndCaretSide) {
    struct Case {
        QString notation, text;
        qint64 start, length;
        bool caretFirst;
    };
    // Offsets are those of the text without its marks. In the last case the CR and the LF take one
    // place each, so b starts at 3.
    const Case cases[] = {
        {QStringLiteral("ab|cd"), QStringLiteral("abcd"), 2, 0, false},
        {QStringLiteral("ab[cd]|ef"), QStringLiteral("abcdef"), 2, 2, false},
        {QStringLiteral("ab|[cd]ef"), QStringLiteral("abcdef"), 2, 2, true},
        {QStringLiteral("a\r\n[b]|"), QStringLiteral("a\r\nb"), 3, 1, false},
    };
    for (const Case& c : cases) {
        const PageNotation p = parsePageNotation(c.notation);
        EXPECT_EQ(p.text, c.text) << c.notation.toStdString();
        EXPECT_EQ(p.selStart, c.start) << c.notation.toStdString();
        EXPECT_EQ(p.selLength, c.length) << c.notation.toStdString();
        EXPECT_EQ(p.caretFirst, c.caretFirst) << c.notation.toStdString();
        // Writing the parsed parts out again must give the same notation, so parsing loses
        // nothing.
        EXPECT_EQ(pageNotation(p), c.notation);
    }
}
