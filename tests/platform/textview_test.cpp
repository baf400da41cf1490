// The page view with real key, mouse and input-method events on the offscreen platform.
// Cases are written as text with '|' for the caret and '^' for the anchor of a selection.
#include "platform/qt/textview/textview.h"
#include "platform/qt/textview/linelayout.h"
#include "support/held_clipboard.h"
#include "support/whole_document.h"
#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextCharFormat>
#include <QTest>
#include <QTimer>
#include <climits>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Marked {
    QString text;
    qint64 caret = 0, anchor = -1;
};

Marked parse(QString s) {
    Marked m;
    m.caret = s.indexOf(QLatin1Char('|'));
    s.remove(m.caret, 1);
    m.anchor = s.indexOf(QLatin1Char('^'));
    if (m.anchor >= 0) {
        s.remove(m.anchor, 1);
        if (m.anchor < m.caret) --m.caret;
    } else {
        m.anchor = m.caret;
    }
    m.text = s;
    return m;
}

QString show(const TextView& v) {
    QString s = reference::wholeText(v.document());
    const qint64 c = v.cursorPosition(), a = v.anchorPosition();
    // The later marker first, so the earlier one's place does not move.
    const qint64 hi = std::max(a, c), lo = std::min(a, c);
    s.insert(hi, hi == c ? QLatin1Char('|') : QLatin1Char('^'));
    if (a != c) s.insert(lo, lo == c ? QLatin1Char('|') : QLatin1Char('^'));
    return s;
}

struct View {
    View() {
        v.setTextFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        v.resize(400, 200);
        v.show();
        QApplication::setActiveWindow(&v);
        v.setFocus();
        QApplication::processEvents();
    }
    void set(const QString& marked) {
        const Marked m = parse(marked);
        v.document().load(m.text.toUtf8());
        v.setSelection(m.anchor, m.caret);
    }
    // A point inside the character cell at a position.
    QPoint at(qint64 pos) { return (v.pointOf(pos) + QPointF(1, v.lineHeight() / 2.0)).toPoint(); }
    Page page;  // the page shown, which the view does not own
    TextView v{page};
};

// "line 0\r\nline 1\r\n..." with `n` lines.
QString numberedLines(int n) {
    QString text;
    for (int i = 0; i < n; ++i) text += QStringLiteral("line %1\r\n").arg(i);
    return text;
}

struct Key {
    int key;
    Qt::KeyboardModifiers mods = {};
    QString typed = {};
};
const Qt::KeyboardModifiers S = Qt::ShiftModifier, C = Qt::ControlModifier;

struct KeyCase {
    const char* before;
    std::vector<Key> keys;
    const char* after;
};

// x in the page (not the viewport) where a position is drawn.
double pageX(TextView& v, qint64 pos) { return v.pointOf(pos).x() + v.horizontalOffset(); }

void press(TextView& v, const Key& k) {
    if (!k.typed.isEmpty() && k.typed.front().isHighSurrogate())
        QTest::sendKeyEvent(QTest::Click, &v, Qt::Key_unknown, k.typed, k.mods);  // as a keyboard sends it
    else if (!k.typed.isEmpty())
        QTest::keyClicks(&v, k.typed);
    else
        QTest::keyClick(&v, Qt::Key(k.key), k.mods);
}

template <std::size_t N>
void runKeyCases(const KeyCase (&cases)[N]) {
    View w;
    for (const KeyCase& c : cases) {
        w.set(QString::fromUtf8(c.before));
        for (const Key& k : c.keys) press(w.v, k);
        EXPECT_EQ(show(w.v), QString::fromUtf8(c.after)) << c.before;
    }
}

}  // namespace

// The view keeps no text or selection of its own: what it shows and what the keys change
// are the page's, and an edit of the page's document made elsewhere reaches it.
TEST(TextViewPage, TheTextAndTheSelectionAreThePages) {
    Page page;
    page.document.load(QByteArray("abcd"));
    page.selection = {3, 1, false};
    TextView v(page);
    EXPECT_EQ(v.anchorPosition(), 3) << "a view made over a page shows the page's selection";
    EXPECT_EQ(v.cursorPosition(), 1);
    v.resize(400, 200);
    v.show();
    QApplication::setActiveWindow(&v);
    v.setFocus();

    QTest::keyClick(&v, Qt::Key_X);
    EXPECT_EQ(reference::wholeText(page.document), QStringLiteral("axd"));
    EXPECT_EQ(page.selection, (text::Selection{2, 2, true})) << "typed: the next key joins the undo step";
    QTest::keyClick(&v, Qt::Key_Y);
    page.document.undo();
    EXPECT_EQ(reference::wholeText(page.document), QStringLiteral("abcd")) << "the two keys were one step";

    v.setSelection(1, 3);
    EXPECT_EQ(page.selection, (text::Selection{1, 3, false}));
    // Two units in before the selection, written on the document itself.
    page.document.replace(0, 0, QStringLiteral("zz"), false);
    EXPECT_EQ(page.selection, (text::Selection{3, 5, false}));
    EXPECT_EQ(v.selectedText(), QStringLiteral("bc"));
}

// An edit made on the document outside any operation is told at once, and the operations
// after it are still told once each, at their end: the change of a key comes with its caret.
TEST(TextViewPage, AnEditFromElsewhereLeavesEachKeysChangeToldOnceWithItsCaret) {
    Page page;
    page.document.load(QByteArray("ab"));
    TextView v(page);
    v.show();
    QApplication::setActiveWindow(&v);
    v.setFocus();
    v.setSelection(2, 2);
    std::vector<qint64> told;  // the caret at each textChanged
    QObject::connect(&v, &TextView::textChanged, [&] { told.push_back(v.cursorPosition()); });
    page.document.replace(0, 0, QStringLiteral("z"));
    EXPECT_EQ(told, std::vector<qint64>{3});
    QTest::keyClick(&v, Qt::Key_X);
    QTest::keyClick(&v, Qt::Key_Return);
    EXPECT_EQ(told, (std::vector<qint64>{3, 4, 6})) << "once a key, the caret after what it typed";
}

TEST(TextViewKeys, EditingAndMovingAsAClassicEditControl) {
    const KeyCase cases[] = {
        {"ab|c", {{Qt::Key_Left}}, "a|bc"},
        {"ab|c", {{Qt::Key_Right}}, "abc|"},
        {"abc|", {{Qt::Key_Right}}, "abc|"},
        {"ab|c", {{Qt::Key_Left, S}, {Qt::Key_Left, S}}, "|ab^c"},
        {"a^bc|", {{Qt::Key_Left}}, "a|bc"},  // a selection collapses to its start
        {"a|bc^", {{Qt::Key_Right}}, "abc|"},
        {"a|\r\nb", {{Qt::Key_Right}}, "a\r\n|b"},  // CR LF is one step
        {"a\r\n|b", {{Qt::Key_Left}}, "a|\r\nb"},
        {"a\r\n|b", {{Qt::Key_Backspace}}, "a|b"},  // and one deletion
        {"a|\r\nb", {{Qt::Key_Delete}}, "a|b"},
        {"|e\u0301x", {{Qt::Key_Right}}, "e\u0301|x"},  // a character with its mark
        {"x\U0001F600|", {{Qt::Key_Backspace}}, "x|"},
        {"x|\U0001F600y", {{Qt::Key_Delete}}, "x|y"},
        {"\U0001F600\U0001F600|", {{Qt::Key_Left}}, "\U0001F600|\U0001F600"},  // between two pairs
        {"|\U0001F600\U0001F600", {{Qt::Key_Right}}, "\U0001F600|\U0001F600"},
        {"\U0001F600\U0001F600\U0001F600|", {{Qt::Key_Left}, {Qt::Key_Left, S}}, "\U0001F600|\U0001F600^\U0001F600"},
        {"ab|", {{Qt::Key_Backspace}, {Qt::Key_Backspace}, {Qt::Key_Backspace}}, "|"},
        {"one two| three", {{Qt::Key_Left, C}}, "one |two three"},
        {"one |two three", {{Qt::Key_Right, C}}, "one two |three"},
        {"one |two three", {{Qt::Key_Right, C | S}}, "one ^two |three"},
        {"ab|\r\ncd", {{Qt::Key_Right, C}}, "ab\r\n|cd"},
        {"ab|c\r\nde", {{Qt::Key_End}}, "abc|\r\nde"},
        {"abc\r\nd|e", {{Qt::Key_Home}}, "abc\r\n|de"},
        {"abc\r\nd|e", {{Qt::Key_Home, S}}, "abc\r\n|d^e"},
        {"ab|c\r\nde", {{Qt::Key_End, C}}, "abc\r\nde|"},
        {"abc\r\nd|e", {{Qt::Key_Home, C | S}}, "|abc\r\nd^e"},
        {"a|bc\r\nde", {{Qt::Key_Down}}, "abc\r\nd|e"},
        {"abc\r\nd|e", {{Qt::Key_Up}}, "a|bc\r\nde"},
        {"a|bc\r\nde", {{Qt::Key_Up}}, "a|bc\r\nde"},                                // the first line keeps the caret
        {"abc|\r\nd\r\nxyz", {{Qt::Key_Down}, {Qt::Key_Down}}, "abc\r\nd\r\nxyz|"},  // the column is kept
        {"a|b", {{0, {}, QStringLiteral("xy")}}, "axy|b"},
        {"a|b", {{0, {}, QStringLiteral("\U0001F600")}}, "a\U0001F600|b"},  // one key, two units
        {"a|b", {{Qt::Key_Return}}, "a\r\n|b"},
        {"a|b", {{Qt::Key_Tab}}, "a\t|b"},
        {"a|b", {{Qt::Key_O, Qt::AltModifier}}, "a|b"},      // a menu's mnemonic is not typed
        {"a^bc|d", {{0, {}, QStringLiteral("z")}}, "az|d"},  // typing replaces the selection
        {"a^bc|d", {{Qt::Key_Backspace}}, "a|d"},
        {"a^bc|d", {{Qt::Key_Delete}}, "a|d"},
        {"ab|c", {{Qt::Key_A, C}}, "^abc|"},
        {"a^bc|d", {{Qt::Key_Delete, S}, {Qt::Key_V, C}, {Qt::Key_V, C}}, "abcbc|d"},  // Shift+Del cuts
        {"a^bc|d", {{Qt::Key_Insert, C}, {Qt::Key_End}, {Qt::Key_Insert, S}}, "abcdbc|"},  // Ctrl+Ins, Shift+Ins
        {"ab|", {{0, {}, QStringLiteral("c")}, {Qt::Key_Z, C}}, "ab|"},                   // undo
        {"ab|", {{0, {}, QStringLiteral("c")}, {Qt::Key_Z, C}, {Qt::Key_Z, C}}, "abc|"},  // undo of the undo
    };
    runKeyCases(cases);
}

TEST(TextViewKeys, CtrlBackspaceAndCtrlDeleteTakeWhatCtrlLeftAndRightGoOver) {
    const Key back{Qt::Key_Backspace, C}, del{Qt::Key_Delete, C}, undo{Qt::Key_Z, C};
    const KeyCase cases[] = {
        {"one two|", {back}, "one |"},
        {"one tw|o", {back}, "one |o"},
        {"one   |two", {back}, "|two"},  // blanks, then the word before them
        {"one |two three", {del}, "one |three"},  // the word and the blanks after it
        {"one t|wo three", {del}, "one t|three"},
        {"one|   two", {del}, "one|two"},
        {"a_b9é|", {back}, "|"},  // letters, digits, '_' and accented letters are one word
        {"foo.,|", {back}, "foo|"},    // punctuation is a run of its own
        {"foo|.,bar", {del}, "foo|bar"},
        {"x =| y", {back}, "x | y"},
        {"ab\r\n|cd", {back}, "ab|cd"},  // a line break goes whole
        {"ab|\r\ncd", {del}, "ab|cd"},
        {"ab\r\n\r\n|cd", {back, back}, "ab|cd"},
        {"a \U0001F600\U0001F600|", {back}, "a |"},  // characters beyond 16 bits stay whole
        {"x|\U0001F600 y", {del}, "x|y"},
        {"\U0001F600|", {back}, "|"},
        {"|abc", {back}, "|abc"},  // nothing before the start or after the end
        {"abc|", {del}, "abc|"},
        {"a^bc d|ef", {back}, "a|ef"},  // a selection goes as Backspace and Delete take it
        {"a^bc d|ef", {del}, "a|ef"},
        {"a|bc d^ef", {back}, "a|ef"},
        {"one two|", {back, undo}, "one two|"},
        {"ab|", {{0, {}, QStringLiteral("c d")}, back, undo}, "abc d|"},  // not joined to the typing
        {"one two three|", {back, back, undo}, "one two |"},             // one undo step each
        {"one two three|", {{Qt::Key_Home}, del, del, undo}, "two |three"},
    };
    runKeyCases(cases);
}

TEST(TextViewKeys, WordDeletionOnALongLineKeepsItsSegmentsAndCharactersWhole) {
    // A line of numbered words, cut into segments after a blank: the caret at a cut. And a
    // word of characters beyond 16 bits longer than a word move reads, ending in a letter
    // so that the reach falls inside a character.
    QString words;
    for (int i = 0; words.size() < 3 * textview::kMaxSegment; ++i) words += QStringLiteral("w%1 ").arg(i);
    const std::vector<qint64> cuts = textview::cutLine(textview::StringLine(words));
    ASSERT_GT(cuts.size(), 2u);
    const qint64 cut = cuts[0];
    ASSERT_EQ(words[cut - 1], QLatin1Char(' '));
    QString emoji = QStringLiteral("x ");
    for (int i = 0; i < 2100; ++i) emoji += QStringLiteral("\U0001F600");
    emoji += QLatin1Char('q');
    const struct {
        const char* name;
        QString text;
        qint64 caret;
        Key key;
        QString after;
        qint64 caretAfter;
    } cases[] = {
        {"back at a cut", words, cut, {Qt::Key_Backspace, C},
         words.left(words.lastIndexOf(QLatin1Char(' '), cut - 2) + 1) + words.mid(cut),
         words.lastIndexOf(QLatin1Char(' '), cut - 2) + 1},
        {"forward at a cut", words, cut, {Qt::Key_Delete, C},
         words.left(cut) + words.mid(words.indexOf(QLatin1Char(' '), cut) + 1), cut},
        {"back past the reach", emoji, emoji.size(), {Qt::Key_Backspace, C},
         emoji.left(emoji.size() - 4096 - 1), emoji.size() - 4096 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        View w;
        w.v.document().load(c.text.toUtf8());
        w.v.setSelection(c.caret, c.caret);
        w.v.viewport()->repaint();
        press(w.v, c.key);
        w.v.viewport()->repaint();
        EXPECT_EQ(reference::wholeText(w.v.document()), c.after);
        EXPECT_EQ(w.v.cursorPosition(), c.caretAfter);
        // The edited layout places the caret's neighbourhood where a fresh one does.
        Page freshPage;
        TextView fresh(freshPage);
        fresh.setTextFont(w.v.textFont());
        fresh.document().load(c.after.toUtf8());
        for (qint64 p : {c.caretAfter - 3, c.caretAfter, c.caretAfter + 2}) {
            if (p < 0 || p > c.after.size()) continue;
            EXPECT_NEAR(pageX(w.v, p), pageX(fresh, p), 2.0) << p;
        }
        press(w.v, {Qt::Key_Z, C});
        EXPECT_EQ(reference::wholeText(w.v.document()), c.text) << "undone in one step";
    }
}

TEST(TextViewKeys, PageDownAndUpMoveByAScreenOfLines) {
    View w;
    w.set(QLatin1String("|") + numberedLines(100));
    const int rows = w.v.viewport()->height() / w.v.lineHeight();
    ASSERT_GT(rows, 2);
    QTest::keyClick(&w.v, Qt::Key_PageDown);
    const qint64 line = w.v.document().lineOfUtf16(w.v.cursorPosition());
    EXPECT_EQ(line, rows - 1);
    EXPECT_GT(w.v.firstVisibleLine(), 0);
    QTest::keyClick(&w.v, Qt::Key_PageUp);
    EXPECT_EQ(w.v.cursorPosition(), 0);
    EXPECT_EQ(w.v.firstVisibleLine(), 0);
}

TEST(TextViewKeys, ControlCharactersAndInvalidBytesAreKeptByteForByte) {
    View w;
    const QByteArray bytes(
        "a\0b\x01\x7f"
        "c\xff"
        "d",
        8);
    w.v.document().load(bytes);
    w.v.setSelection(3, 3);
    QTest::keyClicks(&w.v, QStringLiteral("x"));
    QTest::keyClick(&w.v, Qt::Key_Backspace);
    w.v.viewport()->repaint();
    EXPECT_EQ(w.v.document().bytes(0, w.v.document().byteLength()), bytes);
}

TEST(TextViewMouse, ClickDragAndDoubleClickSelect) {
    View w;
    w.set(QStringLiteral("|hello wide world\r\nsecond line"));
    QWidget* vp = w.v.viewport();
    QTest::mouseClick(vp, Qt::LeftButton, {}, w.at(3));
    EXPECT_EQ(show(w.v), QStringLiteral("hel|lo wide world\r\nsecond line"));
    QTest::mousePress(vp, Qt::LeftButton, {}, w.at(6));
    QTest::mouseMove(vp, w.at(10));
    QTest::mouseRelease(vp, Qt::LeftButton, {}, w.at(10));
    EXPECT_EQ(w.v.selectedText(), QStringLiteral("wide"));
    QTest::mouseClick(vp, Qt::LeftButton, Qt::ShiftModifier, w.at(18 + 6));
    EXPECT_EQ(w.v.selectedText(), QStringLiteral("wide world\r\nsecond"));
    QTest::mouseDClick(vp, Qt::LeftButton, {}, w.at(14));
    EXPECT_EQ(w.v.selectedText(), QStringLiteral("world"));
    if (QGuiApplication::clipboard()->supportsSelection())
        EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("world"));
}

TEST(TextViewMouse, DoubleClickDragsByWordsAndTripleClickTakesTheLine) {
    // Positions in "one two  three\r\nfour five\r\nsix": "two" is 4-7, the blanks 7-9,
    // "three" 9-14, "four" 16-20, "five" 21-25, "six" 27-30.
    const QString text = QStringLiteral("one two  three\r\nfour five\r\nsix");
    enum Clicks { Double, Triple, DoubleThenAway };
    const struct {
        Clicks clicks;
        qint64 at;                   // where the clicks are
        std::vector<qint64> moves;   // where the mouse goes with the button held
        const char* after;
    } cases[] = {
        {Double, 5, {}, "one ^two|  three\r\nfour five\r\nsix"},
        {Double, 5, {11}, "one ^two  three|\r\nfour five\r\nsix"},  // into a word: all of it
        {Double, 5, {10}, "one ^two  three|\r\nfour five\r\nsix"},
        {Double, 5, {9}, "one ^two  |three\r\nfour five\r\nsix"},  // at a word's start: not yet
        {Double, 5, {8}, "one ^two  |three\r\nfour five\r\nsix"},
        {Double, 5, {7}, "one ^two|  three\r\nfour five\r\nsix"},  // the first word's end keeps it
        {Double, 5, {1}, "|one two^  three\r\nfour five\r\nsix"},
        {Double, 5, {3}, "one| two^  three\r\nfour five\r\nsix"},
        {Double, 5, {11, 6}, "one ^two|  three\r\nfour five\r\nsix"},  // back inside: the word again
        {Double, 5, {23}, "one ^two  three\r\nfour five|\r\nsix"},
        {Double, 5, {16}, "one ^two  three\r\n|four five\r\nsix"},  // a line's start: its break
        {Double, 23, {5}, "one |two  three\r\nfour five^\r\nsix"},
        {Double, 23, {14}, "one two  three|\r\nfour five^\r\nsix"},  // a line's end: its break
        {Triple, 23, {}, "one two  three\r\n^four five\r\n|six"},   // with its break, as QPlainTextEdit
        {Triple, 28, {}, "one two  three\r\nfour five\r\n^six|"},   // the last line has none
        {Triple, 23, {2}, "|one two  three\r\nfour five\r\n^six"},
        {Triple, 2, {28}, "^one two  three\r\nfour five\r\nsix|"},
        {Triple, 2, {27}, "^one two  three\r\nfour five\r\nsix|"},
        {Triple, 23, {22}, "one two  three\r\n^four five\r\n|six"},
        {DoubleThenAway, 5, {}, "one two  three\r\nfour f|ive\r\nsix"},  // far off: a click, not a third
        {DoubleThenAway, 5, {29}, "one two  three\r\nfour f^ive\r\nsi|x"},
    };
    View w;
    QWidget* vp = w.v.viewport();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "clicks " << c.clicks << " at " << c.at);
        w.set(QLatin1Char('|') + text);
        QTest::mouseDClick(vp, Qt::LeftButton, {}, w.at(c.at));
        if (c.clicks != Double) {
            QTest::mouseRelease(vp, Qt::LeftButton, {}, w.at(c.at));
            QTest::mousePress(vp, Qt::LeftButton, {}, w.at(c.clicks == Triple ? c.at : 22));
        }
        for (qint64 to : c.moves) QTest::mouseMove(vp, w.at(to));
        QTest::mouseRelease(vp, Qt::LeftButton, {}, c.moves.empty() ? w.at(c.at) : w.at(c.moves.back()));
        EXPECT_EQ(show(w.v), QString::fromUtf8(c.after));
    }
}

TEST(TextViewMouse, DraggingPastTheBottomEdgeScrollsAndExtends) {
    View w;
    w.set(QLatin1String("|") + numberedLines(200));
    QWidget* vp = w.v.viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, w.at(0));
    QMouseEvent move(QEvent::MouseMove, QPointF(20, vp->height() + 30), vp->mapToGlobal(QPointF(20, vp->height() + 30)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &move);
    const int firstBefore = w.v.firstVisibleLine();
    // The autoscroll timer keeps going while the button is held outside.
    QTRY_VERIFY_WITH_TIMEOUT(w.v.firstVisibleLine() > firstBefore + 3, 5000);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(20, vp->height() - 2));
    EXPECT_EQ(w.v.anchorPosition(), 0);
    EXPECT_GT(w.v.document().lineOfUtf16(w.v.cursorPosition()), w.v.firstVisibleLine());
    const int stopped = w.v.firstVisibleLine();
    QTest::qWait(200);
    EXPECT_EQ(w.v.firstVisibleLine(), stopped) << "the release stops the scrolling";
}

TEST(TextViewMouse, DraggingPastTheRightOrLeftEdgeKeepsTheSelectionsEndUnderThePointer) {
    // A wide view on a long line: while the timer scrolls, the caret (the selection's end)
    // is at the character under the pointer, held to the text area's edge, after every step.
    View w;
    w.v.resize(1640, 200);
    QApplication::processEvents();
    QString line;
    for (int i = 0; line.size() < 20000; ++i) line += QStringLiteral("w%1 ").arg(i);
    w.set(QLatin1Char('|') + line);
    QWidget* vp = w.v.viewport();
    const double avg = QFontMetricsF(w.v.textFont()).averageCharWidth();
    const struct {
        const char* edge;
        qint64 pressAt;  // the caret first goes here (the view scrolls to it), then the press
        double pointerX;  // px from the viewport's left
    } cases[] = {
        {"right", 0, vp->width() + 40.0},
        {"left", 15000, -40.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.edge);
        w.v.setSelection(c.pressAt, c.pressAt);
        const double y = w.v.lineHeight() / 2.0;
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(int(w.v.pointOf(c.pressAt).x()) + 1, int(y)));
        const qint64 anchor = w.v.anchorPosition();
        double worst = 0;
        int steps = 0;
        const double startOffset = w.v.horizontalOffset();
        const QMetaObject::Connection watching = QObject::connect(&w.v, &TextView::selectionChanged, [&] {
            ++steps;
            const double inside = std::clamp(c.pointerX, 0.0, double(vp->width()));
            const double caretX = w.v.pointOf(w.v.cursorPosition()).x();
            worst = std::max(worst, std::abs(caretX - inside));
            // The text is ASCII: the edge's margin holds at most one character.
            EXPECT_LE(std::abs(w.v.cursorPosition() - w.v.positionAt(QPointF(inside, y))), 1) << "step " << steps;
        });
        QMouseEvent move(QEvent::MouseMove, QPointF(c.pointerX, y), vp->mapToGlobal(QPointF(c.pointerX, y)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(vp, &move);
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(w.v.horizontalOffset() - startOffset) > 40 * avg, 5000);
        QObject::disconnect(watching);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(c.pointerX < 0 ? 2 : vp->width() - 2, int(y)));
        EXPECT_GT(steps, 5);
        EXPECT_LE(worst, 8 + 2 * avg) << "the selection's end lagged " << worst << " px behind the pointer";
        EXPECT_EQ(w.v.anchorPosition(), anchor);
    }
}

TEST(TextViewScroll, ACaretMovedOffAnEdgeSitsNearThatEdge) {
    // As QPlainTextEdit: the view scrolls only about as far as the caret needs, so the
    // caret comes to rest just inside the edge it went past (within a tenth of the width).
    View w;
    QString line;
    for (int i = 0; line.size() < 20000; ++i) line += QStringLiteral("w%1 ").arg(i);
    const Key end{Qt::Key_End}, right{Qt::Key_Right}, left{Qt::Key_Left}, wordRight{Qt::Key_Right, C},
        wordLeft{Qt::Key_Left, C}, typeA{0, {}, QStringLiteral("a")};
    enum Edge { Right, Left };
    const struct {
        const char* name;
        qint64 caret;
        std::vector<Key> setup;  // before the moves watched
        Key move;
        int times;
        Edge edge;
    } cases[] = {
        {"End", 0, {}, end, 1, Right},
        {"Right", 0, {}, right, 120, Right},
        {"Ctrl+Right", 0, {}, wordRight, 40, Right},
        {"typing", 0, {}, typeA, 120, Right},
        {"Shift+End", 0, {}, {Qt::Key_End, S}, 1, Right},
        {"Left", 20000, {end}, left, 120, Left},
        {"Ctrl+Left", 20000, {end}, wordLeft, 40, Left},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.set(QLatin1Char('|') + line);
        w.v.setSelection(c.caret, c.caret);
        for (const Key& k : c.setup) press(w.v, k);
        const int width = w.v.viewport()->width();
        bool scrolled = false;
        for (int i = 0; i < c.times; ++i) {
            const double before = w.v.horizontalOffset();
            press(w.v, c.move);
            if (w.v.horizontalOffset() == before) continue;
            scrolled = true;
            const double x = w.v.pointOf(w.v.cursorPosition()).x();
            EXPECT_GE(x, 0);
            EXPECT_LE(x, width);
            const double fromEdge = c.edge == Right ? width - x : x;
            EXPECT_LE(fromEdge, width / 10.0 + 8) << "after move " << i << " the caret is at " << 100 * x / width
                                                  << " % of the view's width";
        }
        EXPECT_TRUE(scrolled) << "the moves went past the edge";
    }
    // A selection made far from the view (as Find makes one), either way round, shows whole.
    for (const auto& [anchor, caret] : {std::pair<qint64, qint64>{100, 110}, {110, 100}, {19000, 19010}, {19010, 19000}}) {
        SCOPED_TRACE(testing::Message() << "selection " << anchor << " to " << caret);
        w.set(QLatin1Char('|') + line);
        press(w.v, anchor < 10000 ? end : Key{Qt::Key_Home});
        w.v.setSelection(anchor, caret);
        for (qint64 p : {anchor, caret}) {
            EXPECT_GE(w.v.pointOf(p).x(), 0) << p;
            EXPECT_LE(w.v.pointOf(p).x(), w.v.viewport()->width()) << p;
        }
    }
    // Home and Ctrl+End end at their edges too.
    w.set(QLatin1Char('|') + line);
    press(w.v, end);
    press(w.v, {Qt::Key_Home});
    EXPECT_EQ(w.v.horizontalOffset(), 0.0);
    press(w.v, {Qt::Key_End, C});
    EXPECT_NEAR(w.v.pointOf(w.v.cursorPosition()).x(), w.v.viewport()->width(), w.v.viewport()->width() / 10.0 + 8);
}

TEST(TextViewScroll, TheSidewaysBarOnScreenShowsWhereTheViewIs) {
    // The bar skips a repaint while its handle stays on the same pixel: what the screen
    // holds (the offscreen backing store) must still be the bar as it is now drawn afresh.
    View w;
    w.v.resize(400, 120);
    QApplication::processEvents();
    QScrollBar* h = w.v.horizontalScrollBar();
    auto onScreen = [&] {
        QApplication::processEvents();
        const QPoint at = h->mapTo(&w.v, QPoint(0, 0));
        return QGuiApplication::primaryScreen()
            ->grabWindow(w.v.winId(), at.x(), at.y(), h->width(), h->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    auto drawn = [&] { return h->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    QString shortLine, longLine;
    for (int i = 0; shortLine.size() < 600; ++i) shortLine += QStringLiteral("w%1 ").arg(i);
    for (int i = 0; longLine.size() < 400000; ++i) longLine += QStringLiteral("w%1 ").arg(i);
    const struct {
        const char* name;
        QString text;
        std::vector<Key> keys;
    } cases[] = {
        {"End on a line a little wider than the view", shortLine, {{Qt::Key_End}}},
        {"and Home back", shortLine, {{Qt::Key_End}, {Qt::Key_Home}}},
        {"typing at the edge of a long line", longLine, {{Qt::Key_End}, {Qt::Key_Left, C}, {0, {}, QStringLiteral("abcdefghijklmnopqrstuvwxyz")}}},
        {"Right past the edge, char by char", shortLine,
         std::vector<Key>(80, Key{Qt::Key_Right})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.set(QLatin1Char('|') + c.text);
        QApplication::processEvents();
        for (const Key& k : c.keys) {
            press(w.v, k);
            const QImage screen = onScreen();
            ASSERT_FALSE(screen.isNull());
            EXPECT_EQ(screen, drawn()) << "the bar on screen is stale at offset " << w.v.horizontalOffset();
        }
    }
}

TEST(TextViewMouse, TheWheelScrollsLines) {
    View w;
    w.set(QLatin1String("|") + numberedLines(100));
    QWidget* vp = w.v.viewport();
    QWheelEvent wheel(QPointF(10, 10), vp->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton, {},
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &wheel);
    EXPECT_GT(w.v.firstVisibleLine(), 0);
    EXPECT_EQ(w.v.cursorPosition(), 0) << "the wheel leaves the caret";
}

// The view runs the core's commands on its page and shows what they leave: the text, the
// selection (told as the view's own move) and a refusal of the clipboard.
TEST(TextViewCommands, TheViewShowsWhatACommandLeavesAndTellsARefusal) {
    using edit::Command;
    const struct {
        const char* before;
        Command command;
        bool refuses;
        const char* after;
        int textChanges, selectionChanges, refusals;
    } cases[] = {
        {"ab^cd|ef", Command::Cut, true, "ab^cd|ef", 0, 0, 1},
        {"ab^cd|ef", Command::Copy, true, "ab^cd|ef", 0, 0, 1},
        // A removal's own move of the caret is told as the text's change, not the selection's.
        {"ab^cd|ef", Command::Cut, false, "ab|ef", 1, 0, 0},
        {"ab|cdef", Command::SelectAll, false, "^abcdef|", 0, 1, 0},
        {"ab|cdef", Command::Copy, false, "ab|cdef", 0, 0, 0},
        {"one two|", Command::DeleteWordBack, false, "one |", 1, 0, 0},
        {"one two|", Command::Paste, false, "one twoX\r\n|", 1, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        View w;
        w.set(QString::fromUtf8(c.before));
        HeldClipboard clip;
        clip.held = QStringLiteral("X\n");
        clip.refuses = c.refuses;
        QSignalSpy text(&w.v, &TextView::textChanged), selection(&w.v, &TextView::selectionChanged),
            refused(&w.v, &TextView::clipboardRefused);
        const edit::Outcome out = w.v.runCommand(c.command, clip);
        EXPECT_EQ(out, c.refuses ? edit::Outcome::Refused : edit::Outcome::Done);
        EXPECT_EQ(show(w.v), QString::fromUtf8(c.after));
        EXPECT_EQ(text.count(), c.textChanges);
        EXPECT_EQ(selection.count(), c.selectionChanges);
        EXPECT_EQ(refused.count(), c.refusals);
        // What the view draws the caret at is where the page's caret is.
        EXPECT_EQ(w.v.inputMethodQuery(Qt::ImCursorPosition).toInt() - w.v.inputMethodQuery(Qt::ImAnchorPosition).toInt(),
                  w.v.cursorPosition() - w.v.anchorPosition());
    }
}

TEST(TextViewMouse, TheRightClickMenuRunsItsCommands) {
    View w;
    w.set(QStringLiteral("ab|c"));
    struct Case {
        const char* item;
        const char* after;
    };
    const Case cases[] = {{"SelectAll", "^abc|"}, {"Delete", "|"}, {"Undo", "abc|"}};
    for (const Case& c : cases) {
        bool found = false;
        QTimer::singleShot(0, [&] {
            if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                for (QAction* a : m->actions())
                    if (a->objectName() == QLatin1String(c.item) && a->isEnabled()) {
                        found = true;
                        a->trigger();
                    }
                m->close();
            }
        });
        QContextMenuEvent ev(QContextMenuEvent::Mouse, w.at(1), w.v.viewport()->mapToGlobal(w.at(1)));
        QApplication::sendEvent(w.v.viewport(), &ev);
        EXPECT_TRUE(found) << c.item;
        EXPECT_EQ(show(w.v), QString::fromUtf8(c.after)) << c.item;
    }
}

TEST(TextViewInput, PreeditShowsAtTheCaretAndTheCommitInserts) {
    View w;
    w.set(QStringLiteral("ab|c"));
    QInputMethodEvent pre(QStringLiteral("ni"), {});
    QApplication::sendEvent(&w.v, &pre);
    EXPECT_EQ(w.v.preeditText(), QStringLiteral("ni"));
    EXPECT_EQ(show(w.v), QStringLiteral("ab|c")) << "a preedit is not text yet";
    w.v.viewport()->repaint();
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("\u4F60"));
    QApplication::sendEvent(&w.v, &commit);
    EXPECT_EQ(w.v.preeditText(), QString());
    EXPECT_EQ(show(w.v), QStringLiteral("ab\u4F60|c"));
    // The input method sees text around the caret and where the caret is in it.
    EXPECT_EQ(w.v.inputMethodQuery(Qt::ImSurroundingText).toString(), QStringLiteral("ab\u4F60c"));
    EXPECT_EQ(w.v.inputMethodQuery(Qt::ImCursorPosition).toInt(), 3);
}

namespace {

void sendPreedit(TextView& v, const QString& preedit, const QList<QInputMethodEvent::Attribute>& attributes = {}) {
    QInputMethodEvent e(preedit, attributes);
    QApplication::sendEvent(&v, &e);
}


// The rightmost column of the first text row that is not paper, or -1.
int inkRight(const QImage& img, int rowHeight, const QColor& paper) {
    for (int x = img.width() - 1; x >= 0; --x)
        for (int y = 0; y < rowHeight && y < img.height(); ++y)
            if (img.pixelColor(x, y) != paper) return x;
    return -1;
}

}  // namespace

TEST(TextViewInput, APreeditPushesTheTextAfterTheCaretAsideOnItsLineOnly) {
    // Short lines, the caret at a line's start and end, and a line of two segments with the
    // caret in either: what follows the caret on its line moves right by the preedit's
    // width, everything else stays, an empty preedit puts all back, and the committed text
    // lies where the preedit was drawn.
    const QString two = QString(3000, QLatin1Char('a')) + QLatin1Char(' ') + QString(3000, QLatin1Char('b'));
    const struct {
        QString text;
        qint64 caret;
    } cases[] = {
        {QStringLiteral("abcd\r\nnext"), 2}, {QStringLiteral("abcd\r\nnext"), 0},
        {QStringLiteral("abcd\r\nnext"), 4}, {QStringLiteral("x\r\nabcd"), 5},
        {two, 10},                            {two, 4000},
        {two, 3001},  // at the cut: the preedit ends the first segment, the second moves
        {QString(), 0},
    };
    const QString pre = QStringLiteral("xyz");
    View w;
    const double width = QFontMetricsF(w.v.textFont()).horizontalAdvance(pre);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.left(12).toStdString() << " caret " << c.caret);
        w.v.document().load(c.text.toUtf8());
        w.v.setSelection(c.caret, c.caret);
        const qint64 n = c.text.size(), line = w.v.document().lineOfUtf16(c.caret);
        std::vector<qint64> probes;
        for (qint64 p : {qint64(0), qint64(1), c.caret - 1, c.caret, c.caret + 1, c.caret + 2, qint64(3001),
                         qint64(5000), n - 1, n})
            if (p >= 0 && p <= n && !(p > 0 && p < n && c.text[p - 1] == QLatin1Char('\r') && c.text[p] == QLatin1Char('\n')))
                probes.push_back(p);  // not between a CR and its LF, where no caret goes
        std::vector<double> before;
        for (qint64 p : probes) before.push_back(pageX(w.v, p));
        const double caretBefore = pageX(w.v, c.caret);
        sendPreedit(w.v, pre);
        ASSERT_EQ(w.v.preeditText(), pre);
        EXPECT_EQ(reference::wholeText(w.v.document()), c.text) << "a preedit is not text yet";
        for (std::size_t i = 0; i < probes.size(); ++i) {
            const qint64 p = probes[i];
            const bool after = p > c.caret && w.v.document().lineOfUtf16(p) == line;
            if (after)
                EXPECT_NEAR(pageX(w.v, p) - before[i], width, 1.5) << "position " << p;
            else
                EXPECT_EQ(pageX(w.v, p), before[i]) << "position " << p;
        }
        // The caret is drawn at the preedit's end, where the input method puts its window.
        const QRectF caret = w.v.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
        EXPECT_NEAR(caret.center().x() - w.v.viewport()->x() + w.v.horizontalOffset(), caretBefore + width, 2.0);
        sendPreedit(w.v, QString());
        for (std::size_t i = 0; i < probes.size(); ++i)
            EXPECT_EQ(pageX(w.v, probes[i]), before[i]) << "position " << probes[i] << " after the preedit ended";
        sendPreedit(w.v, pre);
        std::vector<double> drawn;
        for (qint64 p : probes) drawn.push_back(pageX(w.v, p));
        QInputMethodEvent commit;
        commit.setCommitString(pre);
        QApplication::sendEvent(&w.v, &commit);
        EXPECT_EQ(w.v.preeditText(), QString());
        EXPECT_EQ(reference::wholeText(w.v.document()), c.text.left(c.caret) + pre + c.text.mid(c.caret));
        EXPECT_EQ(w.v.cursorPosition(), c.caret + pre.size());
        for (std::size_t i = 0; i < probes.size(); ++i)
            if (probes[i] > c.caret) EXPECT_NEAR(pageX(w.v, probes[i] + pre.size()), drawn[i], 0.5) << probes[i];
    }
}

TEST(TextViewInput, APreeditIsDrawnInsideTheLineWithTheInputMethodsLookAndCaret) {
    View w;
    w.set(QStringLiteral("ab|cd"));
    const QColor paper = w.v.paperColor();
    const int h = w.v.lineHeight();
    const int plainRight = inkRight(w.v.viewport()->grab().toImage(), h, paper);
    ASSERT_GT(plainRight, 0);
    const QFontMetricsF fm(w.v.textFont());
    const double caretX = w.v.pointOf(2).x();
    // The middle letter with a red background, the input method's caret after the first.
    QTextCharFormat red;
    red.setBackground(QColor(255, 0, 0));
    sendPreedit(w.v, QStringLiteral("xyz"),
                {{QInputMethodEvent::TextFormat, 1, 1, red}, {QInputMethodEvent::Cursor, 1, 1, QVariant()}});
    const QImage img = w.v.viewport()->grab().toImage();
    EXPECT_NEAR(inkRight(img, h, paper) - plainRight, fm.horizontalAdvance(QStringLiteral("xyz")), 2.0)
        << "the text after the caret is drawn after the preedit, not under it";
    int redFrom = INT_MAX, redTo = -1;
    for (int x = 0; x < img.width(); ++x)
        for (int y = 0; y < h; ++y)
            if (img.pixelColor(x, y) == QColor(255, 0, 0)) {
                redFrom = std::min(redFrom, x);
                redTo = std::max(redTo, x);
            }
    ASSERT_GE(redTo, 0) << "the input method's format is drawn";
    EXPECT_NEAR(redFrom, caretX + fm.horizontalAdvance(QStringLiteral("x")), 1.5);
    EXPECT_NEAR(redTo + 1, caretX + fm.horizontalAdvance(QStringLiteral("xy")), 1.5);
    const QRectF caret = w.v.inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_NEAR(caret.center().x() - w.v.viewport()->x(), caretX + fm.horizontalAdvance(QStringLiteral("x")), 2.0);
    sendPreedit(w.v, QString());
    EXPECT_EQ(inkRight(w.v.viewport()->grab().toImage(), h, paper), plainRight) << "an empty preedit restores the line";
}

TEST(TextViewInput, TheInputMethodIsToldWhereTheCaretGoes) {
    // Its candidate window follows the caret: each move, and each move of the preedit's
    // own caret, tells it the new place.
    View w;
    w.set(QStringLiteral("ab|cd"));
    ASSERT_EQ(QGuiApplication::focusObject(), &w.v);
    QInputMethod* im = QGuiApplication::inputMethod();
    std::vector<QRectF> told;
    const QMetaObject::Connection listening =
        QObject::connect(im, &QInputMethod::cursorRectangleChanged, [&] { told.push_back(im->cursorRectangle()); });
    const QRectF start = im->cursorRectangle();
    const QFontMetricsF fm(w.v.textFont());
    const struct {
        const char* step;
        std::function<void()> act;
        double dx;  // from the start, px
    } steps[] = {
        {"Right", [&] { QTest::keyClick(&w.v, Qt::Key_Right); }, fm.horizontalAdvance(QLatin1Char('c'))},
        {"Left", [&] { QTest::keyClick(&w.v, Qt::Key_Left); }, 0},
        {"preedit", [&] { sendPreedit(w.v, QStringLiteral("xyz")); }, fm.horizontalAdvance(QStringLiteral("xyz"))},
        {"preedit caret",
         [&] { sendPreedit(w.v, QStringLiteral("xyz"), {{QInputMethodEvent::Cursor, 1, 1, QVariant()}}); },
         fm.horizontalAdvance(QLatin1Char('x'))},
    };
    for (const auto& s : steps) {
        told.clear();
        s.act();
        ASSERT_FALSE(told.empty()) << s.step;
        EXPECT_NEAR(told.back().x() - start.x(), s.dx, 1.5) << s.step;
    }
    QObject::disconnect(listening);
}

TEST(TextViewInput, TheInputMethodSeesACappedWindowOfALongLine) {
    View w;
    const QString line(200000, QLatin1Char('q'));
    w.v.document().load(line.toUtf8());
    w.v.setSelection(100000, 100000);
    const QString around = w.v.inputMethodQuery(Qt::ImSurroundingText).toString();
    EXPECT_LE(around.size(), 2048 + 1);
    EXPECT_EQ(around.left(w.v.inputMethodQuery(Qt::ImCursorPosition).toInt()).size(), 1024);
}

TEST(TextViewLayout, AKeystrokeOnA5MBLineLaysOutOnlyWhatTheViewportShows) {
    View w;
    QByteArray line;
    line.reserve(5 << 20);
    while (line.size() < (5 << 20)) line += "lorem ipsum dolor sit amet, ";
    w.v.document().load(line);
    w.v.setSelection(qint64(line.size() / 2), qint64(line.size() / 2));
    w.v.viewport()->repaint();
    w.v.resetLayoutStats();
    QTest::keyClicks(&w.v, QStringLiteral("x"));
    w.v.viewport()->repaint();
    // The segments under a 400 px viewport: each holds at least kMinSegment units, which
    // are wider than the viewport, so a few segments at most.
    const qint64 bound = 4 * textview::kMaxSegment;
    EXPECT_GT(w.v.layoutStats().unitsLaidOut, 0) << "the keystroke is drawn";
    EXPECT_LE(w.v.layoutStats().unitsLaidOut, bound);
    // End goes to the far end of the line without laying the line out.
    w.v.resetLayoutStats();
    QTest::keyClick(&w.v, Qt::Key_End);
    w.v.viewport()->repaint();
    EXPECT_EQ(w.v.cursorPosition(), w.v.document().utf16Length());
    EXPECT_LE(w.v.layoutStats().unitsLaidOut, bound);
    EXPECT_GT(w.v.horizontalOffset(), 8388606.0) << "beyond the reach of QTextLine's int x";
    EXPECT_GT(w.v.horizontalScrollBar()->value(), 0);
    // A preedit in the middle lays out the caret's segment again, not the line.
    w.v.setSelection(qint64(line.size() / 2), qint64(line.size() / 2));
    w.v.viewport()->repaint();
    w.v.resetLayoutStats();
    sendPreedit(w.v, QStringLiteral("ni"));
    w.v.viewport()->repaint();
    sendPreedit(w.v, QStringLiteral("nih"));
    w.v.viewport()->repaint();
    EXPECT_GT(w.v.layoutStats().unitsLaidOut, 0) << "the preedit is drawn";
    EXPECT_LE(w.v.layoutStats().unitsLaidOut, bound);
}

TEST(TextViewLook, FontAndColoursArePerView) {
    View a, b;
    a.v.setTextColors(Qt::red, Qt::yellow);
    a.v.setTextFont(QFont(QStringLiteral("DejaVu Serif"), 20));
    EXPECT_EQ(b.v.textColor(), QColor(Qt::black));
    EXPECT_EQ(b.v.paperColor(), QColor(Qt::white));
    EXPECT_GT(a.v.lineHeight(), b.v.lineHeight());
    a.set(QStringLiteral("|"));
    const QImage img = a.v.viewport()->grab().toImage();
    EXPECT_EQ(img.pixelColor(img.width() - 5, img.height() - 5), QColor(Qt::yellow));
}

TEST(TextViewLook, EachControlCharacterIsDrawnAsAPictureOfItsOwn) {
    // "a?b" with ? each control character in turn, plain and selected: every one drawn
    // unlike every other and unlike a blank, the same one alike each time; the text keeps
    // its bytes, and the character is one step for the caret.
    const char16_t codes[] = {0x00, 0x01, 0x02, 0x08, 0x0B, 0x0C, 0x1B, 0x1F, 0x7F, 0x80, 0x85, 0x9F};
    View w;
    QWidget* vp = w.v.viewport();
    auto grabWith = [&](QChar c, bool selected) {
        const QString text = QStringLiteral("a") + c + QStringLiteral("b\r\nnext");
        w.v.document().load(text.toUtf8());
        w.v.setSelection(selected ? 1 : 0, selected ? 2 : 0);
        return vp->grab().toImage();
    };
    for (bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "selected" : "plain");
        const QImage blank = grabWith(QLatin1Char(' '), selected);
        std::vector<QImage> images;
        for (char16_t u : codes) {
            images.push_back(grabWith(QChar(u), selected));
            EXPECT_EQ(grabWith(QChar(u), selected), images.back()) << "drawn alike each time: " << int(u);
            EXPECT_NE(images.back(), blank) << "a picture is drawn for " << int(u);
        }
        for (std::size_t i = 0; i < images.size(); ++i)
            for (std::size_t j = i + 1; j < images.size(); ++j)
                EXPECT_NE(images[i], images[j]) << int(codes[i]) << " and " << int(codes[j]) << " look the same";
    }
    for (char16_t u : codes) {
        const QString text = QStringLiteral("a") + QChar(u) + QStringLiteral("b");
        w.set(QLatin1Char('|') + text);
        vp->repaint();
        QTest::keyClick(&w.v, Qt::Key_Right);
        QTest::keyClick(&w.v, Qt::Key_Right);
        EXPECT_EQ(w.v.cursorPosition(), 2) << int(u);
        EXPECT_EQ(reference::wholeText(w.v.document()), text) << int(u);
        EXPECT_EQ(w.v.document().bytes(0, w.v.document().byteLength()), text.toUtf8()) << int(u);
        // The caret goes before and after the picture, not into it.
        const double cell = w.v.pointOf(2).x() - w.v.pointOf(1).x();
        EXPECT_GT(cell, QFontMetricsF(w.v.textFont()).horizontalAdvance(QStringLiteral("00"))) << int(u);
        EXPECT_EQ(w.v.positionAt(w.v.pointOf(1) + QPointF(cell * 0.25, 2)), 1) << int(u);
        EXPECT_EQ(w.v.positionAt(w.v.pointOf(1) + QPointF(cell * 0.75, 2)), 2) << int(u);
    }
}

TEST(TextViewLook, ControlPicturesFollowTheCaretsPreedit) {
    // A preedit before a control character pushes its picture aside with the text.
    View w;
    w.set(QStringLiteral("a|b") + QChar(0x1B) + QStringLiteral("c"));
    const QImage plain = w.v.viewport()->grab().toImage();
    const double before = w.v.pointOf(2).x();  // the control character's cell
    sendPreedit(w.v, QStringLiteral("xyz"));
    const double width = QFontMetricsF(w.v.textFont()).horizontalAdvance(QStringLiteral("xyz"));
    EXPECT_NEAR(w.v.pointOf(2).x() - before, width, 1.5);
    const QImage composed = w.v.viewport()->grab().toImage();
    // The picture's box is drawn where the cell now is: its left edge is ink in the text colour.
    const int boxLeft = int(std::floor(w.v.pointOf(2).x())) + 1;
    bool ink = false;
    for (int y = 0; y < w.v.lineHeight(); ++y)
        for (int x = boxLeft - 1; x <= boxLeft + 1; ++x) ink = ink || composed.pixelColor(x, y) == w.v.textColor();
    EXPECT_TRUE(ink) << "the box moved with the preedit";
    sendPreedit(w.v, QString());
    EXPECT_EQ(w.v.viewport()->grab().toImage(), plain);
}

TEST(TextViewLayout, LinesReadTogetherForAFrameMatchLinesReadOneByOne) {
    // Every kind of break, an empty line, invalid bytes: the painted view (lines read in one
    // piece and split) places each position where an unpainted view (line by line) does.
    const QByteArray pages[] = {
        QByteArray("ab\rcde\nf\r\n\r\ng\xffhij\n\xe2\x82", 20),
        // A lone CR before a CR LF, an LF before a CR, a lone CR last: a break each.
        QByteArray("a\r\r\nb\n\rc\r"),
        QByteArray("\n\r\n\rd"),
    };
    for (const QByteArray& bytes : pages) {
        View painted;
        Page freshPage;
        TextView fresh(freshPage);
        fresh.setTextFont(painted.v.textFont());
        painted.v.document().load(bytes);
        fresh.document().load(bytes);
        painted.v.viewport()->repaint();
        ASSERT_GT(painted.v.layoutStats().layouts, 0) << bytes.toHex().constData();
        for (qint64 i = 0; i <= fresh.document().utf16Length(); ++i)
            EXPECT_EQ(painted.v.pointOf(i), fresh.pointOf(i)) << bytes.toHex().constData() << " at " << i;
    }
}

TEST(TextViewAccessibility, ReadsRangesLinesAndWordsAndEditsThePage) {
    View w;
    w.set(QStringLiteral("first line\r\nsecond wo|rd here"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&w.v);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::EditableText);
    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->characterCount(), 28);
    EXPECT_EQ(t->text(12, 18), QStringLiteral("second"));
    EXPECT_EQ(t->cursorPosition(), 21);
    int start = 0, end = 0;
    EXPECT_EQ(t->textAtOffset(3, QAccessible::LineBoundary, &start, &end), QStringLiteral("first line\r\n"));
    EXPECT_EQ(t->textAtOffset(21, QAccessible::WordBoundary, &start, &end), QStringLiteral("word"));
    EXPECT_EQ(start, 19);
    t->setSelection(0, 0, 5);
    EXPECT_EQ(w.v.selectedText(), QStringLiteral("first"));
    QAccessibleEditableTextInterface* ed = a->editableTextInterface();
    ASSERT_NE(ed, nullptr);
    ed->replaceText(0, 5, QStringLiteral("1st"));
    EXPECT_EQ(reference::wholeText(w.v.document()), QStringLiteral("1st line\r\nsecond word here"));
}

TEST(TextViewLayout, ALineWiderThanTheScrollBarsIntRangeIsScrolledInScaledSteps) {
    View w;
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPixelSize(1000);
    w.v.setTextFont(big);
    // About 3e9 px of estimated width: more steps than an int scroll bar holds.
    w.v.document().load(QByteArray(6'000'000, 'W'));
    w.v.setSelection(0, 0);
    QTest::keyClick(&w.v, Qt::Key_End);
    QScrollBar* h = w.v.horizontalScrollBar();
    EXPECT_GT(w.v.horizontalOffset(), double(INT_MAX));
    EXPECT_GT(h->value(), 0);
    EXPECT_LE(h->value(), h->maximum());
    const QPointF caret = w.v.pointOf(w.v.cursorPosition());
    EXPECT_GE(caret.x(), 0);
    EXPECT_LE(caret.x(), w.v.viewport()->width()) << "the caret at the far end is on screen";
    // Dragging the bar back to its start shows the line's start.
    h->setValue(0);
    EXPECT_EQ(w.v.horizontalOffset(), 0.0);
}

namespace {

// Qt's own text interface over a string: its helpers for the text at, before and after an
// offset read the whole text, which makes them a plain reference on small texts.
struct PlainText : QAccessibleTextInterface {
    explicit PlainText(QString t) : s(std::move(t)) {}
    QString s;
    void selection(int, int* a, int* b) const override { *a = *b = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int a, int b) const override { return s.mid(a, b - a); }
    int characterCount() const override { return int(s.size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int o, int* a, int* b) const override {
        *a = *b = o;
        return {};
    }
};

}  // namespace

TEST(TextViewAccessibility, OffsetsCountUtf16UnitsAndCharactersBeyond16BitsStayWhole) {
    // Characters of two units, a letter with its mark, CR LF, an empty line: every offset's
    // character, and the ones before and after it, as Qt's own helpers find them.
    const QString texts[] = {
        QStringLiteral("a\U0001F600b cd\r\n\U0001F600"),
        QStringLiteral("e\u0301x\r\n\r\ny\U0001F44D\U0001F3FD"),
        QStringLiteral("\U0001F600\U0001F600"),
    };
    View w;
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(&w.v)->textInterface();
    ASSERT_NE(t, nullptr);
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        w.v.document().load(text.toUtf8());
        const PlainText ref(text);
        EXPECT_EQ(t->characterCount(), text.size());
        EXPECT_EQ(t->text(0, int(text.size())), text);
        using Reader = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*, int*) const;
        const std::pair<const char*, Reader> readers[] = {{"at", &QAccessibleTextInterface::textAtOffset},
                                                          {"before", &QAccessibleTextInterface::textBeforeOffset},
                                                          {"after", &QAccessibleTextInterface::textAfterOffset}};
        for (int offset = 0; offset <= int(text.size()); ++offset)
            for (const auto& [name, read] : readers) {
                int s = -9, e = -9, rs = -9, re = -9;
                const QString got = (t->*read)(offset, QAccessible::CharBoundary, &s, &e);
                const QString want = (ref.*read)(offset, QAccessible::CharBoundary, &rs, &re);
                EXPECT_EQ(got, want) << name << " " << offset;
                // Where there is no character Qt's helpers give -1 or a stray edge; we give the offset.
                if (!want.isEmpty()) EXPECT_EQ(std::make_pair(s, e), std::make_pair(rs, re)) << name << " " << offset;
            }
        // A character's box spans both its units, from either of them.
        const QRect r1 = t->characterRect(int(text.indexOf(QChar(0xD83D))));
        const QRect r2 = t->characterRect(int(text.indexOf(QChar(0xD83D))) + 1);
        EXPECT_EQ(r1, r2);
        EXPECT_GT(r1.width(), 1);
    }
    // The caret never rests between two units of one character, and typing such a
    // character moves it by two. (The events that tell it are heard over the real bus in
    // the end-to-end walk: the offscreen platform has no accessibility to send them to.)
    w.set(QStringLiteral("x\U0001F600|"));
    t->setCursorPosition(2);
    EXPECT_EQ(t->cursorPosition(), 1);
    t->setCursorPosition(3);
    QTest::sendKeyEvent(QTest::Click, &w.v, Qt::Key_unknown, QStringLiteral("\U0001F600"), {});
    QTest::keyClick(&w.v, Qt::Key_B, {}, -1);
    EXPECT_EQ(t->cursorPosition(), 6);
    EXPECT_EQ(t->characterCount(), 6);
    QTest::keyClick(&w.v, Qt::Key_Left);
    int s = 0, e = 0;
    EXPECT_EQ(t->textBeforeOffset(-2, QAccessible::CharBoundary, &s, &e), QStringLiteral("\U0001F600"));
    EXPECT_EQ(std::make_pair(s, e), std::make_pair(3, 5)) << "-2 is the caret";
}
