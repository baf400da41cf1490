// New Tab, the tab click and closing a page.
#include "support/harness.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QApplication>
#include <QFile>

namespace {
// Both limit tests script this as the text of the refusal box. The wording, odd grammar included,
// has to match what the window shows.
const QString tooMany = QStringLiteral("You can't add more than 10 page in a single window.");
// The title goes in as it stands, with no quotes, so an unnamed page gives "The text in the
// Untitled has changed." and, after a CR LF, the question.
QString changedQuestion(const QString& title) {
    return QStringLiteral("The text in the ") + title +
           QStringLiteral(" has changed.\r\nDo you want to save the changes?");
}
}  // namespace

using PagesTest = WindowTest;

// addedPages counts the open pages less one, so two open pages give 1, while Tabs() gives the full
// 2.
TEST_F(PagesTest, NewTabAddsAnEmptyCurrentUntitledPage) {
    typeText(QStringLiteral("page zero"));
    w->newtab1_Click();
    EXPECT_EQ(state().currentPage, 1);
    EXPECT_EQ(state().lastPageIndex, 1);
    EXPECT_EQ(state().addedPages, 1);
    EXPECT_EQ(w->SSTabnew->Tabs(), 2);
    EXPECT_EQ(w->SSTabnew->TabsPerRow(), 3);
    EXPECT_EQ(w->SSTabnew->Caption(), QStringLiteral("Untitled"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_TRUE(page(1).Text().isEmpty());
    // An empty page counts as saved, so it can be closed without a question. Page 0 has typed text
    // and stays unsaved although it is no longer current.
    EXPECT_TRUE(state().pages[1].pageSaved);
    EXPECT_FALSE(state().pages[0].pageSaved);
    EXPECT_FALSE(state().openedFromFile);
    EXPECT_EQ(QApplication::focusWidget(), &page(1));
    EXPECT_EQ(page(1).Top(), 375);
    EXPECT_EQ(page(1).Left(), 120);
    // The page's size follows the window's, less a fixed margin. The low-window test below covers
    // the case where this subtraction goes below zero.
    EXPECT_EQ(page(1).Width(), w->Width() - 300);
    EXPECT_EQ(page(1).Height(), w->Height() - 1100);
    EXPECT_EQ(w->cmdcancel[1]->geometryTwips.Top(), 0);
    EXPECT_EQ(page(0).Text(), QStringLiteral("page zero"));
}

TEST_F(PagesTest, TenPagesAtMostAndIndexesAreNeverReused) {
    // Page 0 is there from the start, so nine clicks make ten pages and addedPages reaches 9, the
    // limit.
    for (int i = 1; i <= 9; ++i) w->newtab1_Click();
    ASSERT_EQ(state().addedPages, 9);
    // The box has to be scripted before the click, because it is answered while the click is still
    // being handled.
    msg.expect(vbOK, tooMany);
    w->newtab1_Click();
    EXPECT_EQ(msg.shown.back().title, applicationTitle());
    // A refused New Tab uses up no index: the last index, the count and the current page stay as
    // they were.
    EXPECT_EQ(state().lastPageIndex, 9);
    EXPECT_EQ(state().addedPages, 9);
    EXPECT_EQ(state().currentPage, 9);
    EXPECT_EQ(w->SSTabnew->Tabs(), 10);

    w->SSTabnew->setTab(4);
    w->cmdcancel_Click(4);
    EXPECT_EQ(state().addedPages, 8);
    // The closed page 4 makes room for one more page, but the new one gets index 10. The arrays
    // grow to 11 entries and tab 4 stays hidden, so an index keeps meaning the same page.
    w->newtab1_Click();
    EXPECT_EQ(state().currentPage, 10);
    EXPECT_EQ(state().lastPageIndex, 10);
    EXPECT_EQ(w->txtcurrent.size(), 11u);
    EXPECT_FALSE(w->SSTabnew->TabVisible(4));

    // Ten open again, although eleven were made.
    msg.expect(vbOK, tooMany);
    w->newtab1_Click();
    EXPECT_EQ(state().lastPageIndex, 10);
}

TEST_F(PagesTest, ManyPagesOverTimeAreFine) {
    // The page table is not bounded by a fixed number of indexes.
    for (int i = 0; i < 120; ++i) {
        w->newtab1_Click();
        // The page just made is empty, so it closes without a question and none is scripted. After
        // 120 rounds the last index is 120, yet page 0 alone is open and addedPages is back at 0.
        w->cmdcancel_Click(state().currentPage);
    }
    EXPECT_EQ(state().lastPageIndex, 120);
    EXPECT_EQ(state().addedPages, 0);
    EXPECT_TRUE(w->SSTabnew->TabVisible(0));
}

TEST_F(PagesTest, NewPagesTakePageZerosLookAsItIsThen) {
    page(0).setFontName(QStringLiteral("Courier"));
    page(0).setFontSize(14);
    page(0).setFontBold(true);
    page(0).setForeColor(QColor(200, 10, 10));
    page(0).setBackColor(QColor(10, 10, 60));
    w->newtab1_Click();
    EXPECT_EQ(page(1).pageFont(), page(0).pageFont());
    EXPECT_EQ(page(1).ForeColor(), QColor(200, 10, 10));
    EXPECT_EQ(page(1).BackColor(), QColor(10, 10, 60));

    // Later changes of page 0 reach later pages only; the current page plays no part,
    // and a closed page 0 still lends its look.
    page(1).setBackColor(QColor(0, 255, 0));
    page(0).setBackColor(QColor(255, 255, 0));
    EXPECT_EQ(page(1).BackColor(), QColor(0, 255, 0));
    w->SSTabnew->setTab(0);
    // Page 0 has a changed look but no text, so it closes without a question and page 1 becomes
    // current.
    w->cmdcancel_Click(0);
    ASSERT_EQ(state().currentPage, 1);
    w->newtab1_Click();
    EXPECT_EQ(page(2).BackColor(), QColor(255, 255, 0));
    EXPECT_EQ(page(2).FontName(), page(0).FontName());
    EXPECT_TRUE(page(2).FontBold());
}

TEST_F(PagesTest, NewTabAfterEveryPageClosedBringsThePageCommandsBack) {
    w->cmdcancel_Click(0);
    // With no page open the count is -1, one below the 0 that stands for a single page. The next
    // New Tab brings it back to 0 and makes page 1, since index 0 is not used again.
    ASSERT_EQ(state().addedPages, -1);
    w->newtab1_Click();
    EXPECT_EQ(state().addedPages, 0);
    EXPECT_TRUE(state().pagesOpen);
    EXPECT_EQ(state().currentPage, 1);
    for (QAction* a : {w->Save1, w->Paste1, w->Print1, w->Font1}) EXPECT_TRUE(a->isEnabled());
}

TEST_F(PagesTest, NewTabInAVeryLowWindowKeepsAUsableHeight) {
    // The usual height, the window's less 1100, would be 900 - 1100 = -200 here, so the page needs
    // a height found in another way.
    w->setHeight(900);
    w->newtab1_Click();
    EXPECT_EQ(state().addedPages, 1);
    EXPECT_TRUE(msg.shown.empty());
    EXPECT_GT(page(1).Height(), 0);
}

TEST_F(PagesTest, TabClickShowsTheTabsCaptionNotTheFullPath) {
    const QString p = tempPath(QStringLiteral("notes.txt"));
    {
        // The inner block ends before Open is called, so the file is closed and its byte written
        // out by the time the window reads it.
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    dialogs.expectFile("open", p);
    w->Open1_Click();
    ASSERT_EQ(w->windowTitle(), p + QStringLiteral("-Scrivlet"));
    typeText(QStringLiteral("y"));
    const bool findBefore = w->Find1->isEnabled();
    w->SSTabnew->setTab(0);
    EXPECT_EQ(state().currentPage, 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_EQ(w->Find1->isEnabled(), findBefore);  // an empty page changes nothing
    w->SSTabnew->setTab(1);
    // Open put the full path in the title. Coming back by a tab click takes the tab's caption
    // instead, which is the file name without ".txt".
    EXPECT_EQ(state().pageTitle, QStringLiteral("notes"));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("notes-Scrivlet"));
}

// ---- Closing ----

class ClosingTest : public WindowTest {
protected:
    // Pages 0, 1 and 2, with page 1 current and changed.
    void threePagesMiddleChanged() {
        w->newtab1_Click();
        w->newtab1_Click();
        // The second New Tab left page 2 current, so page 1 must be selected before typing or the
        // draft would land on page 2.
        w->SSTabnew->setTab(1);
        typeText(QStringLiteral("draft"));
    }
};

TEST_F(ClosingTest, SavedOrEmptiedPagesCloseAtOnce) {
    w->newtab1_Click();
    typeText(QStringLiteral("abc"));
    // Emptying the text makes the page count as saved again, although it was typed in and no file
    // was written.
    current().setText(QString());
    w->cmdcancel_Click(1);
    EXPECT_FALSE(w->SSTabnew->TabVisible(1));
    EXPECT_EQ(state().currentPage, 0);
    EXPECT_EQ(state().addedPages, 0);
    EXPECT_TRUE(msg.shown.empty());
}

TEST_F(ClosingTest, TheThreeAnswers) {
    struct Case {
        const char* name;
        int answer;
        // Decides whether the save dialog is scripted with a file or a cancel, and also whether
        // that file must exist afterwards. It is false for No and Cancel, where no dialog is
        // expected.
        bool saveSucceeds;
        bool closes;
    };
    const Case cases[] = {
        {"Yes, saved", vbYes, true, true},
        {"Yes, save cancelled", vbYes, false, false},
        {"No", vbNo, false, true},
        {"Cancel", vbCancel, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        threePagesMiddleChanged();
        const int page1 = state().currentPage;
        // A new file name for each case keeps a file saved by one case from being found by the
        // next one's check.
        const QString saved = tempPath(QStringLiteral("case%1.txt").arg(n++));
        msg.expect(c.answer, changedQuestion(QStringLiteral("Untitled")));
        if (c.answer == vbYes) {
            if (c.saveSucceeds)
                dialogs.expectFile("save", saved);
            else
                dialogs.expectCancel("save");
        }
        w->cmdcancel_Click(page1);
        EXPECT_EQ(msg.shown.back().title, QStringLiteral("Scrivlet"));
        EXPECT_EQ(msg.shown.back().buttons, vbYesNoCancel + vbQuestion);
        // The window keeps the answer as the decimal text of the button's number, hence the
        // conversion.
        EXPECT_EQ(state().answer, QString::number(c.answer));
        EXPECT_EQ(w->SSTabnew->TabVisible(page1), !c.closes);
        EXPECT_EQ(QFile::exists(saved), c.saveSucceeds);
        if (c.closes) {
            EXPECT_NE(state().currentPage, page1);
            EXPECT_EQ(w->windowTitle(), w->SSTabnew->Caption() + QStringLiteral("-Scrivlet"));
        } else {
            EXPECT_EQ(state().currentPage, page1);
            EXPECT_EQ(page(page1).Text(), QStringLiteral("draft"));
            EXPECT_FALSE(state().pages[size_t(page1)].pageSaved);
        }
        if (c.answer == vbCancel) EXPECT_EQ(QApplication::focusWidget(), &page(page1));
        // Start the next case from a clean window.
        w.reset();
        // A second SetUp in the same test needs the old window gone and the list of shown boxes
        // empty. The page numbers in threePagesMiddleChanged() rely on a window that has page 0
        // alone.
        msg.shown.clear();
        WindowTest::SetUp();
    }
}

TEST_F(ClosingTest, AFailingSaveKeepsThePageOpen) {
    threePagesMiddleChanged();
    // Two boxes come up in this order: the question, answered Yes, then the report that the file
    // could not be written. The save dialog lies between them.
    msg.expect(vbYes);
    dialogs.expectFile("save", tempPath(QStringLiteral("missing-folder/a.txt")));
    msg.expect(vbOK);  // the save's own report
    w->cmdcancel_Click(1);
    EXPECT_TRUE(w->SSTabnew->TabVisible(1));
    EXPECT_EQ(state().currentPage, 1);
    EXPECT_EQ(state().addedPages, 2);
    EXPECT_EQ(current().Text(), QStringLiteral("draft"));
}

TEST_F(ClosingTest, ClosingTheMiddlePageSelectsAnother) {
    threePagesMiddleChanged();
    ASSERT_EQ(state().addedPages, 2);
    msg.expect(vbNo);
    w->cmdcancel_Click(1);
    EXPECT_EQ(state().addedPages, 1);
    // Either neighbour is accepted here. The model in random_sequences_test.cpp is stricter: the
    // next open page to the right, else to the left.
    EXPECT_TRUE(state().currentPage == 0 || state().currentPage == 2);
    EXPECT_EQ(w->SSTabnew->Tab(), state().currentPage);
    EXPECT_TRUE(w->SSTabnew->TabVisible(state().currentPage));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_TRUE(page(1).Text() == QStringLiteral("draft"));  // kept in existence, never shown again
}

TEST_F(ClosingTest, ClosingTheLastPageKeepsItsTitleAndIndex) {
    dialogs.expectFile("save", tempPath(QStringLiteral("last.txt")));
    typeText(QStringLiteral("t"));
    w->Save1_Click();
    w->cmdcancel_Click(0);
    EXPECT_FALSE(state().pagesOpen);
    EXPECT_EQ(state().currentPage, 0);
    EXPECT_FALSE(page(0).Visible());
    EXPECT_FALSE(w->cmdcancel[0]->isVisible());
    // There is no other page whose caption could take over, so the title keeps the full path that
    // Save put there.
    EXPECT_EQ(w->windowTitle(), tempPath(QStringLiteral("last.txt")) + QStringLiteral("-Scrivlet"));
}
