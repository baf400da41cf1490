// The page text area: UTF-16 positions over the document's bytes, writes, notifications, undo.
#include "platform/qt/textbox.h"
#include "support/page_notation.h"
#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Checks a text box shown over its own page by writing through its properties, keys or clipboard
// and reading the text, selection or notifications back. Each test builds a fresh fixture, so no
// text or undo state carries over between tests, while the cases inside one test share a box and
// may build on the text left by the case before. Positions and lengths are UTF-16 units
// throughout, the same units QString uses, which lets QString itself supply the expected answers.
struct Box {
    Box() {
        t.resize(600, 400);
        t.show();
        QApplication::setActiveWindow(&t);
        t.setFocus();
    }
    // Must stay declared before the text box: members are built in this order and destroyed in
    // reverse, so the page outlives the box that refers to it.
    Page page;
    TextBox t{page};
};
}  // namespace

// Mixed text: a non-BMP character (2 UTF-16 units, 4 bytes), a 2-byte letter, CR LF.
static const QString kMixed = QStringLiteral("a\U0001F600b\u00E9\r\ncd\U0001F4A9e");

TEST(TextBoxPositions, SelectionsCountUtf16UnitsLikeQString) {
    Box b;
    b.t.setText(kMixed);
    ASSERT_EQ(b.t.Text(), kMixed);
    EXPECT_EQ(b.t.TextLength(), kMixed.size());
    struct Case {
        qint64 start, length;
    };
    // Units of the 12-unit text: a 0, first emoji 1-2, b 3, accented letter 4, CR 5, LF 6, c 7, d
    // 8, second emoji 9-10, e 11. So {1, 2} is exactly one emoji, {5, 1} takes the CR without its
    // LF, and {8, 3} is d plus the second emoji.
    const Case cases[] = {{0, 1}, {1, 2}, {3, 1}, {4, 2}, {5, 1}, {6, 3}, {8, 3}, {3, 8}, {0, kMixed.size()}};
    for (const Case& c : cases) {
        b.t.setSelStart(c.start);
        b.t.setSelLength(c.length);
        EXPECT_EQ(b.t.SelStart(), c.start);
        EXPECT_EQ(b.t.SelLength(), c.length);
        EXPECT_EQ(b.t.SelText(), kMixed.mid(c.start, c.length)) << c.start << "," << c.length;
    }
}

TEST(TextBoxPositions, APositionInsideACharacterBeyond16BitsFallsBeforeIt) {
    Box b;
    b.t.setText(kMixed);
    // Both are the second half of a surrogate pair: 2 falls back to 1, and 10 to 9.
    for (qint64 inside : {2, 10}) {
        b.t.setSelStart(inside);
        EXPECT_EQ(b.t.SelStart(), inside - 1);
    }
}

TEST(TextBoxPositions, PositionsPastTheEndClampToTheEnd) {
    Box b;
    b.t.setText(QStringLiteral("abc"));
    b.t.setSelStart(99);
    EXPECT_EQ(b.t.SelStart(), 3);
    b.t.setSelStart(1);
    // From position 1 only two units remain, so a length of 99 selects just those.
    b.t.setSelLength(99);
    EXPECT_EQ(b.t.SelText(), QStringLiteral("bc"));
}

TEST(TextBoxWrites, SelTextReplacesSelectionAndLeavesCaretAfterIt) {
    Box b;
    struct Case {
        const char* before;  // see support/page_notation.h
        const char* written;
        const char* after;
    } cases[] = {
        {"hello [world]|", "\U0001F600there", "hello \U0001F600there|"},
        {"hello |[world]", "you", "hello you|"},  // a selection made backwards the same
        {"a|b", "\r\n", "a\r\n|b"},
        {"[ab]|", "", "|"},
    };
    for (const Case& c : cases) {
        writePage(b.t, QString::fromUtf8(c.before));
        b.t.setSelText(QString::fromUtf8(c.written));
        // One string compares both text and caret; no brackets in the expected form means the
        // selection has collapsed.
        EXPECT_EQ(readPage(b.t).toStdString(), c.after) << c.before;
    }
}

TEST(TextBoxWrites, ChangeRunsInsideTheWriteOnlyWhenTextChanges) {
    Box b;
    int changes = 0;
    QString seen;
    QObject::connect(&b.t, &TextBox::Change, [&] {
        ++changes;
        seen = b.t.Text();
    });
    struct Step {
        std::function<void()> write;
        int expectChanges;
    };
    // Order matters, since each step starts from the text the previous one left: replacing b by b
    // keeps "abc" and is silent, then X gives "aXc" and one notification.
    const Step steps[] = {
        {[&] { b.t.setText(QStringLiteral("abc")); }, 1},
        {[&] { b.t.setText(QStringLiteral("abc")); }, 0},  // same text again
        {[&] {
             b.t.setSelStart(1);
             b.t.setSelText(QString());
         },
         0},  // empty over empty selection
        {[&] {
             b.t.setSelStart(1);
             b.t.setSelLength(1);
             b.t.setSelText(QStringLiteral("b"));
         },
         0},
        {[&] {
             b.t.setSelStart(1);
             b.t.setSelLength(1);
             b.t.setSelText(QStringLiteral("X"));
         },
         1},
        {[&] { b.t.loadUtf8(QByteArray("fresh")); }, 1},
        {[&] { b.t.loadUtf8(QByteArray("fresh")); }, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        // Reset per step so that each count belongs to one write alone, and read straight after it
        // with no event loop run, so a queued notification would be missed.
        changes = 0;
        steps[i].write();
        EXPECT_EQ(changes, steps[i].expectChanges) << "step " << i;
        if (changes) EXPECT_EQ(seen, b.t.Text()) << "the handler saw the new text, step " << i;
    }
}

TEST(TextBoxWrites, ALeadingByteOrderMarkCharacterIsPartOfTheText) {
    Box b;
    const QString t = QStringLiteral("\ufeffabc");
    b.t.setText(t);
    EXPECT_EQ(b.t.Text(), t);
    EXPECT_EQ(b.t.TextLength(), 4);
    b.t.setSelStart(0);
    b.t.setSelLength(2);
    EXPECT_EQ(b.t.SelText(), QStringLiteral("\ufeffa"));
}

TEST(TextBoxWrites, NulCharactersSurviveWrites) {
    Box b;
    // Joined from pieces because a NUL inside a plain C string would end it early.
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    b.t.setText(withNul);
    EXPECT_EQ(b.t.Text(), withNul);
    b.t.setSelStart(3);
    b.t.setSelText(withNul);
    EXPECT_EQ(b.t.Text(), withNul + withNul);
}

TEST(TextBoxEditing, EnterAndPasteGiveCrLf) {
    Box b;
    QTest::keyClicks(&b.t, QStringLiteral("ab"));
    QTest::keyClick(&b.t, Qt::Key_Return);
    QTest::keyClicks(&b.t, QStringLiteral("c"));
    EXPECT_EQ(b.t.Text(), QStringLiteral("ab\r\nc"));

    // A lone LF and a lone CR each become a full CR LF when pasted.
    QApplication::clipboard()->setText(QStringLiteral("x\ny\rz"));
    b.t.paste();
    EXPECT_EQ(b.t.Text(), QStringLiteral("ab\r\ncx\r\ny\r\nz"));
}

// One-level Undo of typing: tests/edit/undo_time_test.cpp, one table for the text area's
// own Undo, Edit > Undo and Ctrl+Z.

TEST(TextBoxEditing, WholeTextWriteIsOneUndoStep) {
    Box b;
    b.t.setText(QStringLiteral("first"));
    b.t.setText(QStringLiteral("second"));
    b.t.Undo();
    EXPECT_EQ(b.t.Text(), QStringLiteral("first"));
}

TEST(TextBoxLook, GeometryReadsBackInTwipsAsWritten) {
    Box b;
    // At 96 dpi a pixel is 15 twips, so values such as 1 and 7 would be lost if geometry were read
    // back from whole pixels.
    const int values[] = {0, 1, 7, 15, 120, 375, 10335, 15135};
    for (int v : values) {
        b.t.setLeft(v);
        b.t.setWidth(v + 1);
        EXPECT_EQ(b.t.Left(), v);
        EXPECT_EQ(b.t.Width(), v + 1);
    }
    EXPECT_THROW(b.t.setHeight(-1), std::exception);
}
