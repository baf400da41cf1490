// The Find Next engine through the window's handlers, and the two search panels.
#include "support/harness.h"
#include "platform/qt/panel.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include "platform/qt/units.h"
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
const QString kNoMore = QStringLiteral("No More String Found!!");
constexpr int kMessage = -1;  // a step that shows the message instead of selecting

// Shared by the search, panel and replace tests, since PanelTest and ReplaceTest are aliases of
// it. The place of the search lives in state().search: matchAt and searchFrom count from 1, while
// SelStart counts from 0, so a match at 3 leaves SelStart at 2.
class SearchTest : public WindowTest {
protected:
    void seek(const QString& what) { w->txttoFind->setText(what); }
    // One Find Next; returns the selection start it leaves, or kMessage when it showed the
    // message (the selection then must not have moved).
    int findNext() {
        // Whether the search will succeed is not known beforehand, so the answer to the message is
        // scripted before the click, and growth of msg.shown tells afterwards which way it went.
        // The selection is noted first because a failed search must leave it alone.
        const size_t before = msg.shown.size();
        const qint64 selStart = current().SelStart(), selLength = current().SelLength();
        msg.expect(vbOK, kNoMore);
        w->cmdFindNext_Click();
        if (msg.shown.size() > before) {
            EXPECT_EQ(current().SelStart(), selStart);
            EXPECT_EQ(current().SelLength(), selLength);
            // Running out puts the start back to 1 and clears the match, which is why the step
            // after a message finds the first occurrence again.
            EXPECT_EQ(state().search.searchFrom, 1);
            EXPECT_EQ(state().search.matchAt, 0);
            return kMessage;
        }
        // The scripted answer was not used, so it is taken back; left in place it would stay
        // queued for a later step that expects no message.
        msg.script.pop_back();
        EXPECT_EQ(current().SelLength(), state().search.findWhat.size());
        // The next search starts one character after the start of the match, not after its end. In
        // "aaaa" sought for "aa" the matches are at 1, 2 and 3; the start is then 4, where only
        // one letter is left, and the message follows.
        EXPECT_EQ(state().search.searchFrom, state().search.matchAt + 1);
        return int(current().SelStart());
    }
    std::vector<int> findNexts(int n) {
        std::vector<int> out;
        for (int i = 0; i < n; ++i) out.push_back(findNext());
        return out;
    }
};
}  // namespace

TEST_F(SearchTest, FindNextSequences) {
    // One expected result for each press of Find Next, in order; the length of starts also sets
    // how many presses are made.
    struct Row {
        const char* text;
        const char* sought;
        std::vector<int> starts;
    };
    // Positions are UTF-16 units from 0. The Deseret letter takes two units, so with the x between
    // them the second one starts at 3. In the last row three letters and the two characters of the
    // line break come before CAF, giving 5.
    const Row rows[] = {
        {"xxABxxab", "ab", {2, 6, kMessage, 2}},    // case ignored, no silent wrap
        {"aaaa", "aa", {0, 1, 2, kMessage, 0}},     // overlapping occurrences one by one
        {"", "a", {kMessage, kMessage}},            // empty page
        {"aaaaa", "a", {0, 1, 2, 3, 4, kMessage}},  // n equal characters
        {"abc", "", {0, 1, 2, kMessage}},           // empty sought text steps the caret
        {"sought ABC", "abc", {7, kMessage}},
        {"\xf0\x90\x90\x80x\xf0\x90\x90\x80", "\xf0\x90\x90\xa8", {0, 3, kMessage}},  // beyond the BMP
        {"\xc3\xa9t\xc3\xa9\r\nCAF\xc3\x89", "caf\xc3\xa9", {5, kMessage}},
    };
    for (const Row& r : rows) {
        page(0).setText(QString::fromUtf8(r.text));
        seek(QString::fromUtf8(r.sought));
        // A row may end in the middle of its page: the first one ends on a match at 3, with
        // searchFrom at 4. Started from there, "aaaa" would give the message at once instead of 0.
        w->workspace().setSearchFrom(1);
        EXPECT_EQ(findNexts(int(r.starts.size())), r.starts) << r.text << " / " << r.sought;
    }
}

TEST_F(SearchTest, SelectionIsAsLongAsTheSoughtTextWhateverItsCase) {
    page(0).setText(QStringLiteral("one ABC two"));
    seek(QStringLiteral("abc"));
    ASSERT_EQ(findNext(), 4);
    EXPECT_EQ(current().SelText(), QStringLiteral("ABC"));
    // matchLength is the length of the sought text, and matchAt is 5 because "one " fills
    // positions 1 to 4.
    EXPECT_EQ(state().search.matchLength, 3);
    EXPECT_EQ(state().search.matchAt, 5);
    EXPECT_TRUE(current().hasFocus());
}

TEST_F(SearchTest, AFailingSearchKeepsTheSelectionAndMatchLength) {
    page(0).setText(QStringLiteral("hello world"));
    seek(QStringLiteral("wor"));
    ASSERT_EQ(findNext(), 6);
    // A selection made by hand, different from the match at 6, so that findNext can tell a kept
    // selection from one put back to the last match.
    current().setSelStart(1);
    current().setSelLength(3);
    seek(QStringLiteral("zz"));
    EXPECT_EQ(findNext(), kMessage);  // checks the selection stayed at 1, 3
    // Still the length of "wor"; the failed search for "zz" would have given 2.
    EXPECT_EQ(state().search.matchLength, 3);
}

TEST_F(SearchTest, TheStartIsNeverTakenFromTheCaret) {
    page(0).setText(QStringLiteral("ab ab"));
    seek(QStringLiteral("ab"));
    ASSERT_EQ(findNext(), 0);
    // The search goes on from searchFrom, which is 2, and finds the second "ab" at 3. Had it
    // started from this caret, only "b" would be left and the message would come.
    current().setSelStart(4);
    EXPECT_EQ(findNext(), 3);
}

TEST_F(SearchTest, TypingBeforeTheOccurrenceFindsItAgainFurtherOn) {
    page(0).setText(QStringLiteral("ab"));
    seek(QStringLiteral("ab"));
    ASSERT_EQ(findNext(), 0);
    // The caret goes to the front so that the typed letters land before the occurrence. The start
    // stays at 2 while "ab" moves to position 3 of "xyab", so the same occurrence is found a
    // second time.
    current().setSelStart(0);
    typeText(QStringLiteral("xy"));
    ASSERT_EQ(current().Text(), QStringLiteral("xyab"));
    EXPECT_EQ(findNext(), 2);
}

TEST_F(SearchTest, AShorterPageAnswersWithTheMessageThenFromTheTop) {
    page(0).setText(QStringLiteral("abc abc abc abc"));
    seek(QStringLiteral("abc"));
    ASSERT_EQ(findNexts(3), (std::vector<int>{0, 4, 8}));
    // The search place is shared by the pages, not kept for each one. After the match at 9 the
    // start is 10, past the end of the three-letter page, so the first press there gives the
    // message and resets the start, and the second finds 0.
    w->newtab1_Click();
    ASSERT_EQ(state().currentPage, 1);
    page(1).setText(QStringLiteral("abc"));
    EXPECT_EQ(findNexts(2), (std::vector<int>{kMessage, 0}));
    EXPECT_EQ(page(0).SelStart(), 8);  // the other page keeps its selection
}

TEST_F(SearchTest, WithNoPageOnShowNothingIsSearched) {
    page(0).setText(QStringLiteral("abc"));
    w->workspace().setPageSaved(0, true);
    // The boxes are filled while the page is still open. The page does contain "b", so the message
    // from both handlers, with the text unchanged, shows that a page left in memory is not
    // searched once pagesOpen is false.
    w->Replace1_Click();
    w->txtFind->setText(QStringLiteral("b"));
    w->txtreplaceWith->setText(QStringLiteral("x"));
    w->cmdcancel_Click(0);
    ASSERT_FALSE(state().pagesOpen);
    msg.expect(vbOK, kNoMore);
    w->cmdReplace_Click();
    msg.expect(vbOK, kNoMore);
    w->cmdReplaceAll_Click();
    EXPECT_EQ(page(0).Text(), QStringLiteral("abc"));
    EXPECT_EQ(state().search.searchFrom, 1);
}

TEST_F(SearchTest, EnterAndFindNextButtonsAndF3AllRunTheEngine) {
    page(0).setText(QStringLiteral("ab ab ab ab"));
    w->Find1_Click();
    QTest::keyClicks(w->txttoFind, QStringLiteral("AB"));
    // Typing in the box is enough to set the sought text; no button has been pressed yet.
    EXPECT_EQ(state().search.findWhat, QStringLiteral("AB"));
    QTest::keyClick(w->txttoFind, Qt::Key_Return);
    EXPECT_EQ(current().SelStart(), 0);
    QTest::mouseClick(w->cmdFindNext, Qt::LeftButton);
    EXPECT_EQ(current().SelStart(), 3);
    w->FindNext1->trigger();
    EXPECT_EQ(current().SelStart(), 6);
    w->Replace1_Click();  // hides the Find panel; F3 still searches, from the top again
    w->FindNext1->trigger();
    EXPECT_EQ(current().SelStart(), 0);
    // The button is disabled, so the click must do nothing. The start is 2 at this point, and a
    // search would have moved the selection to 3.
    QTest::mouseClick(w->cmdfindnextr, Qt::LeftButton);
    EXPECT_FALSE(w->cmdfindnextr->isEnabled());  // its own box is still empty
    EXPECT_EQ(current().SelStart(), 0);
}

using PanelTest = SearchTest;

TEST_F(PanelTest, ControlsFollowTheirTables) {
    // Places and sizes are in twips. A left of -1 means that the place is not checked, as for the
    // two panels, which are moved when they are opened.
    struct Row {
        QWidget* w;
        const char* name;
        const char* caption;
        int l, t, width, h;
        double pt;
    };
    const Row rows[] = {
        {w->frameFind, "frameFind", "Find", -1, -1, 4935, 1215, 9.75},
        {w->Label3, "Label3", "Find what :", 120, 480, 1215, 375, 11.25},
        {w->txttoFind, "txttoFind", "", 1440, 480, 1935, 315, 8.25},
        {w->cmdFindNext, "cmdFindNext", "Find Next", 3480, 360, 1215, 315, 8.25},
        {w->cmdCancle, "cmdCancle", "Cancel", 3480, 720, 1215, 315, 8.25},
        {w->frmeFindReplace, "frmeFindReplace", "Find and  Replace", -1, -1, 5535, 1815, 9.75},
        {w->Label1, "Label1", "Find what :", 960, 720, 615, 255, 9.75},
        {w->txtFind, "txtFind", "", 1560, 720, 2175, 315, 8.25},
        {w->Label2, "Label2", "Replace with :", 120, 1200, 1695, 255, 9.75},
        {w->txtreplaceWith, "txtreplaceWith", "", 1560, 1200, 2175, 315, 8.25},
        {w->cmdfindnextr, "cmdfindnextr", "Find Next", 4080, 240, 1335, 315, 8.25},
        {w->cmdReplace, "cmdReplace", "Replace", 4080, 600, 1335, 315, 8.25},
        {w->cmdReplaceAll, "cmdReplaceAll", "Replace All", 4080, 960, 1335, 315, 8.25},
        {w->Command1, "Command1", "Cancel", 4080, 1320, 1335, 315, 8.25},
    };
    // Rounds to a whole number of twips, so that the pixel geometry can be compared exactly with
    // the table.
    auto twips = [](int px) { return int(std::lround(pxToTwips(px))); };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(r.w->objectName().toStdString(), r.name);
        QString caption;
        if (auto* p = qobject_cast<Panel*>(r.w))
            caption = p->title();
        else if (auto* l = qobject_cast<QLabel*>(r.w))
            caption = l->text();
        else if (auto* b = qobject_cast<QPushButton*>(r.w))
            caption = b->text();
        else if (auto* s = qobject_cast<SearchBox*>(r.w))
            caption = s->text();
        EXPECT_EQ(caption.toStdString(), r.caption);
        auto* label = qobject_cast<QLabel*>(r.w);
        if (label && label->sizeHint().width() > twipsToPx(r.width)) {
            // A label too narrow for its text in this font grows leftwards from its right edge.
            const int hint = label->sizeHint().width();
            // QRect::right() is the last pixel inside the rectangle, hence the + 1. The right edge
            // stays where the table puts it unless the text is wider than the room up to there.
            // Label1 ends at 1575 twips, 105 pixels at 96 DPI; a text of 120 pixels would start at
            // 0 and end at 120.
            EXPECT_EQ(r.w->geometry().right() + 1, std::max(twipsToPx(r.l + r.width), hint));
            EXPECT_GE(r.w->width(), hint);
        } else {
            if (r.l >= 0) EXPECT_EQ(twips(r.w->x()), r.l);
            EXPECT_EQ(twips(r.w->width()), r.width);
        }
        if (r.l >= 0) EXPECT_EQ(twips(r.w->y()), r.t);
        EXPECT_EQ(twips(r.w->height()), r.h);
        EXPECT_EQ(r.w->font().family(), QStringLiteral("Verdana"));
        EXPECT_DOUBLE_EQ(r.w->font().pointSizeF(), r.pt);
        EXPECT_TRUE(r.w->font().bold());
    }
    for (QPushButton* b :
         {w->cmdFindNext, w->cmdCancle, w->cmdfindnextr, w->cmdReplace, w->cmdReplaceAll, w->Command1}) {
        EXPECT_FALSE(b->isDefault() || b->autoDefault()) << b->objectName().toStdString();
        // A widget that has not been shown may not have its final style yet, so it is polished
        // before its palette is read.
        b->ensurePolished();
        EXPECT_EQ(b->palette().color(QPalette::Button), QColor(192, 192, 192)) << b->objectName().toStdString();
    }
    for (QLabel* l : {w->Label1, w->Label2, w->Label3}) {
        l->ensurePolished();
        EXPECT_EQ(l->palette().color(QPalette::WindowText), QColor(128, 128, 128));
        EXPECT_EQ(l->palette().color(QPalette::Window), QColor(224, 224, 224));
    }
    for (Panel* p : {w->frameFind, w->frmeFindReplace}) {
        p->show();
        const QImage img = p->grab().toImage();
        // Halfway across and six pixels above the bottom edge lies below the text boxes and left
        // of the buttons, so the sample is the panel's own background as painted, not just its
        // palette.
        EXPECT_EQ(QColor(img.pixel(img.width() / 2, img.height() - 6)), QColor(224, 224, 224))
            << p->objectName().toStdString();
    }
}

TEST_F(PanelTest, TabOrderWithinEachPanel) {
    // Walks Qt's focus chain, which is a ring, once round from first, and keeps the panel's direct
    // children that accept Tab. Only the focus policy is looked at, so buttons that are disabled
    // because their box is empty are listed too.
    auto order = [](QWidget* first, QWidget* panel) {
        std::vector<QString> names;
        QWidget* x = first;
        do {
            if (x->parentWidget() == panel && x->focusPolicy() & Qt::TabFocus) names.push_back(x->objectName());
            x = x->nextInFocusChain();
        } while (x != first);
        return names;
    };
    EXPECT_EQ(order(w->cmdFindNext, w->frameFind), (std::vector<QString>{"cmdFindNext", "txttoFind", "cmdCancle"}));
    EXPECT_EQ(
        order(w->Command1, w->frmeFindReplace),
        (std::vector<QString>{"Command1", "txtFind", "cmdfindnextr", "cmdReplace", "cmdReplaceAll", "txtreplaceWith"}));
}

TEST_F(PanelTest, ButtonsFollowTheirBoxes) {
    QTest::keyClicks(w->txttoFind, QStringLiteral("a"));
    EXPECT_TRUE(w->cmdFindNext->isEnabled());
    QTest::keyClick(w->txttoFind, Qt::Key_Backspace);
    EXPECT_FALSE(w->cmdFindNext->isEnabled());
    // Each box governs the buttons of its own panel only: text in txtFind enables the three here,
    // while cmdFindNext stays disabled because txttoFind is empty. Text set by code counts the
    // same as typed text.
    w->txtFind->setText(QStringLiteral("q"));
    for (QPushButton* b : {w->cmdfindnextr, w->cmdReplace, w->cmdReplaceAll}) EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(w->cmdFindNext->isEnabled());
    w->txtFind->setText(QString());
    for (QPushButton* b : {w->cmdfindnextr, w->cmdReplace, w->cmdReplaceAll}) EXPECT_FALSE(b->isEnabled());
    for (QWidget* x :
         std::initializer_list<QWidget*>{w->cmdCancle, w->Command1, w->txttoFind, w->txtFind, w->txtreplaceWith})
        EXPECT_TRUE(x->isEnabled());
}

TEST_F(PanelTest, EnterInTheEmptyBoxStillSearches) {
    page(0).setText(QStringLiteral("abc"));
    w->Find1_Click();
    QTest::keyClick(w->txttoFind, Qt::Key_Return);
    EXPECT_EQ(current().SelStart(), 0);
    EXPECT_EQ(current().SelLength(), 0);
    // This is the proof that a search ran: an untouched page could also show an empty selection at
    // 0, but the empty match at 1 moves the start to 2. Enter works here although an empty box
    // disables cmdFindNext.
    EXPECT_EQ(state().search.searchFrom, 2);
}

TEST_F(PanelTest, TheBoxEditedLastIsSought) {
    page(0).setText(QStringLiteral("old new"));
    w->Replace1_Click();
    w->txtFind->setText(QStringLiteral("old"));
    w->Find1_Click();
    QTest::keyClicks(w->txttoFind, QStringLiteral("new"));
    // Opening a panel does not make its box the sought text. txtFind still shows "old", but "new"
    // was edited last, so Find Next selects 4 and not 0.
    w->Replace1_Click();
    EXPECT_EQ(w->txtFind->text(), QStringLiteral("old"));
    EXPECT_TRUE(w->cmdfindnextr->isEnabled());
    w->cmdfindnextr_Click();
    EXPECT_EQ(current().SelStart(), 4);
}

TEST_F(PanelTest, OpeningShowsOneHidesTheOtherAndResetsPlaceAndStart) {
    page(0).setText(QStringLiteral("ab ab"));
    w->framechangecase->show();
    struct Step {
        void (frmmain::*open)();
        Panel* frmmain::*shown;
        Panel* frmmain::*hidden;
    };
    // Find comes twice, so that it is opened once from the start and once in place of the Replace
    // panel. framechangecase is shown beforehand and must stay visible throughout, as the two
    // search panels replace only each other.
    const Step steps[] = {
        {&frmmain::Find1_Click, &frmmain::frameFind, &frmmain::frmeFindReplace},
        {&frmmain::Replace1_Click, &frmmain::frmeFindReplace, &frmmain::frameFind},
        {&frmmain::Find1_Click, &frmmain::frameFind, &frmmain::frmeFindReplace},
    };
    for (const Step& s : steps) {
        Panel* shown = w.get()->*s.shown;
        // The panel's place and the search start are set to wrong values first, so the checks
        // below can pass only if opening resets them.
        shown->Move(-3000, 9000);  // dragged away
        w->workspace().setFindWhat(QStringLiteral("ab"));
        w->workspace().setSearchFrom(3);
        w->workspace().setMatchAt(0);
        (w.get()->*s.open)();
        EXPECT_TRUE(shown->Visible());
        EXPECT_FALSE((w.get()->*s.hidden)->Visible());
        EXPECT_TRUE(w->framechangecase->Visible());
        EXPECT_EQ(shown->Left(), 840);
        EXPECT_EQ(shown->Top(), 1000);
        EXPECT_EQ(state().search.searchFrom, 1);
        // The two handlers differ here: from the 0 set above, opening Replace leaves matchAt at 1,
        // while opening Find leaves it at 0.
        EXPECT_EQ(state().search.matchAt, s.open == &frmmain::Replace1_Click ? 1 : 0);
        EXPECT_EQ(QApplication::focusWidget(),
                  shown == w->frameFind ? static_cast<QWidget*>(w->txttoFind) : w->txtFind);
    }
    QTest::mouseClick(w->cmdCancle, Qt::LeftButton);
    EXPECT_FALSE(w->frameFind->Visible());
    w->Replace1_Click();
    QTest::mouseClick(w->Command1, Qt::LeftButton);
    EXPECT_FALSE(w->frmeFindReplace->Visible());
    EXPECT_TRUE(w->framechangecase->Visible());
}

using ReplaceTest = SearchTest;

namespace {
// The panel is opened before the boxes are filled. Opening puts the search start back to 1, and
// the change to txtFind then makes its text the sought one.
void openReplace(frmmain& w, const QString& find, const QString& with) {
    w.Replace1_Click();
    w.txtFind->setText(find);
    w.txtreplaceWith->setText(with);
}
}  // namespace

TEST_F(ReplaceTest, ReplaceMovesOnFromAFoundOccurrence) {
    page(0).setText(QStringLiteral("ab ab ab"));
    openReplace(*w, QStringLiteral("ab"), QStringLiteral("x"));
    QTest::mouseClick(w->cmdfindnextr, Qt::LeftButton);
    ASSERT_EQ(current().SelStart(), 0);
    // Replace searches first and writes over what that search finds, not over the occurrence
    // already selected. Find Next left the start at 2, so the second "ab", at 3, becomes "x" and
    // the caret ends behind it at 4.
    QTest::mouseClick(w->cmdReplace, Qt::LeftButton);
    EXPECT_EQ(current().Text(), QStringLiteral("ab x ab"));
    EXPECT_EQ(current().SelStart(), 4);
    EXPECT_EQ(current().SelLength(), 0);
    EXPECT_FALSE(state().pages[0].pageSaved);
}

// Mended: a Replace whose search finds nothing writes nothing, not even over the user's selection.
TEST_F(ReplaceTest, ReplaceThatFindsNothingLeavesThePageAsItWas) {
    // Run with a bare caret and with "ell" selected, because a write without a match would insert
    // in one case and overwrite in the other. The page is marked saved first, so a write would
    // also show in pageSaved.
    for (bool selected : {false, true}) {
        page(0).setText(QStringLiteral("hello"));
        w->workspace().setPageSaved(0, true);
        current().setSelStart(1);
        current().setSelLength(selected ? 3 : 0);
        openReplace(*w, QStringLiteral("zz"), QStringLiteral("x"));
        msg.expect(vbOK, kNoMore);
        w->cmdReplace_Click();
        EXPECT_EQ(current().Text(), QStringLiteral("hello"));
        EXPECT_EQ(current().SelStart(), 1);
        EXPECT_EQ(current().SelLength(), selected ? 3 : 0);
        EXPECT_TRUE(state().pages[0].pageSaved);
    }
}

TEST_F(ReplaceTest, ReplaceAllIsOneEditWithOneMessage) {
    struct Row {
        const char* text;
        const char* find;
        const char* with;
        bool findNextFirst;
        const char* expected;
        qint64 caret;
    };
    // The caret ends behind the last replacement. With an empty replacement the search still steps
    // on by one: "aaa" loses its first letter, then the second letter of "aa", and the start is
    // then 3, past the remaining "a".
    const Row rows[] = {
        {"a-b-a", "a", "x", false, "x-b-x", 5},
        {"ab ab ab", "ab", "x", true, "ab x x", 6},
        {"Ab ab AB", "ab", "x", false, "x x x", 5},
        {"aaa", "a", "", false, "a", 1},
        {"a a", "a", "aa", false, "aa aa", 5},  // a replacement holding the sought text ends
        {"caf\xc3\xa9 CAF\xc3\x89", "caf\xc3\xa9", "tea", false, "tea tea", 7},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        page(0).setText(QString::fromUtf8(r.text));
        w->workspace().setPageSaved(0, true);
        openReplace(*w, QString::fromUtf8(r.find), QString::fromUtf8(r.with));
        // Find Next moves the start to 2, so the first "ab" stays and only the two after it are
        // replaced.
        if (r.findNextFirst) w->cmdfindnextr_Click();
        const size_t before = msg.shown.size();
        msg.expect(vbOK, kNoMore);
        QTest::mouseClick(w->cmdReplaceAll, Qt::LeftButton);
        // Exactly one message, however many occurrences were replaced: it comes when the search
        // runs out, which also resets the start and the match below.
        EXPECT_EQ(msg.shown.size(), before + 1);
        EXPECT_EQ(current().Text().toStdString(), r.expected);
        EXPECT_EQ(current().SelStart(), r.caret);
        EXPECT_EQ(current().SelLength(), 0);
        EXPECT_EQ(state().search.searchFrom, 1);
        EXPECT_EQ(state().search.matchAt, 0);
        EXPECT_FALSE(state().pages[0].pageSaved);
        EXPECT_TRUE(w->Undo1->isEnabled());
        // A single Undo must bring back the whole text, so the replacements have to reach the page
        // as one step.
        current().Undo();
        EXPECT_EQ(current().Text(), QString::fromUtf8(r.text));
    }
}

TEST_F(ReplaceTest, ReplaceAllThatFindsNothingKeepsTheSelection) {
    page(0).setText(QStringLiteral("hello"));
    // Marked saved so that the check at the end shows that nothing was written. Unlike a Replace
    // All that finds something, this one must not move the caret either.
    w->workspace().setPageSaved(0, true);
    current().setSelStart(1);
    current().setSelLength(3);
    openReplace(*w, QStringLiteral("zz"), QStringLiteral("x"));
    msg.expect(vbOK, kNoMore);
    w->cmdReplaceAll_Click();
    EXPECT_EQ(current().Text(), QStringLiteral("hello"));
    EXPECT_EQ(current().SelStart(), 1);
    EXPECT_EQ(current().SelLength(), 3);
    EXPECT_TRUE(state().pages[0].pageSaved);
    EXPECT_EQ(state().search.matchAt, 0);
}
