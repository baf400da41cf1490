// Start-up state, the layout pass, and change tracking.
#include "support/harness.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/panel.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QMenu>
#include <QPushButton>

using StartupTest = WindowTest;

// Nothing is typed or clicked before these checks, so they fix the starting values that the tests
// further down measure their changes from.
TEST_F(StartupTest, StartsWithOneSavedUntitledPage) {
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_EQ(w->SSTabnew->Tabs(), 1);
    EXPECT_EQ(w->SSTabnew->Caption(), QStringLiteral("Untitled"));
    EXPECT_EQ(state().currentPage, 0);
    EXPECT_EQ(state().lastPageIndex, 0);
    // The count runs one below the number of open pages: 0 with the single starting tab, and -1
    // once that tab is closed too.
    EXPECT_EQ(state().addedPages, 0);
    EXPECT_TRUE(state().pagesOpen);
    EXPECT_TRUE(state().pages[0].pageSaved);
    // Search positions count from 1, so 1 is the top of the text. The match position also starts
    // at 1 although nothing has been sought yet; a search that fails leaves 0 there instead.
    EXPECT_EQ(state().search.searchFrom, 1);
    EXPECT_EQ(state().search.matchAt, 1);
    EXPECT_FALSE(w->frameFind->Visible());
    EXPECT_FALSE(w->frmeFindReplace->Visible());
    EXPECT_FALSE(w->framechangecase->Visible());
    EXPECT_TRUE(page(0).Text().isEmpty());
    EXPECT_FALSE(w->wordwrap1->isChecked());
}

// The page is empty and has no selection, so the commands that act on existing text start
// disabled. Paste, Replace and Select All are enabled all the same, and Replace differs from Find
// in this.
TEST_F(StartupTest, CommandAvailabilityAfterStartup) {
    const std::vector<std::pair<QAction*, bool>> table = {
        {w->New1, true},        {w->newtab1, true},    {w->Open1, true},      {w->Save1, true},
        {w->Saveas1, true},     {w->PageSetup1, true}, {w->Print1, true},     {w->Exit1, true},
        {w->Undo1, false},      {w->Cut1, false},      {w->Copy1, false},     {w->Paste1, true},
        {w->Delete1, false},    {w->Find1, false},     {w->FindNext1, false}, {w->Replace1, true},
        {w->SelectAll1, true},  {w->TimeDate1, true},  {w->wordwrap1, false}, {w->wordcount1, true},
        {w->background1, true}, {w->changecase, true}, {w->Font1, true},
    };
    // A wrong entry does not stop the loop, and the object name in the message tells which action
    // it was.
    for (auto [action, enabled] : table) EXPECT_EQ(action->isEnabled(), enabled) << action->objectName().toStdString();
    for (QPushButton* b : {w->cmdFindNext, w->cmdfindnextr, w->cmdReplace, w->cmdReplaceAll})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_FALSE(w->help1->isEnabled());
}

TEST_F(StartupTest, MenusCarryTheirCaptionsAndShortcuts) {
    struct Row {
        QAction* a;
        const char* caption;
        const char* key;
    };
    // Captions are compared exactly, so the space at the end of "Open " counts. An empty key means
    // the action must have no shortcut.
    const Row rows[] = {
        {w->New1, "New Window", "Ctrl+N"},
        {w->newtab1, "New Tab", "Ctrl+T"},
        {w->Open1, "Open ", "Ctrl+O"},
        {w->Save1, "Save", "Ctrl+S"},
        {w->Saveas1, "Save as", ""},
        {w->PageSetup1, "Page Setup", ""},
        {w->Print1, "Print", "Ctrl+P"},
        {w->Exit1, "Exit", ""},
        {w->Undo1, "Undo", "Ctrl+Z"},
        {w->Cut1, "Cut", "Ctrl+X"},
        {w->Copy1, "Copy", "Ctrl+C"},
        {w->Paste1, "Paste", "Ctrl+V"},
        {w->Delete1, "Delete", "Del"},
        {w->Find1, "Find", "Ctrl+F"},
        {w->FindNext1, "Find Next", "F3"},
        {w->Replace1, "Replace", "Ctrl+H"},
        {w->SelectAll1, "Select All", "Ctrl+A"},
        {w->TimeDate1, "Time/Date", "F5"},
        {w->wordwrap1, "Word Wrap", ""},
        {w->wordcount1, "Word Count", ""},
        {w->background1, "Background", ""},
        {w->changecase, "Change Case", ""},
        {w->Font1, "Font", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.a->text().toStdString(), r.caption);
        // By default toString gives the portable form of a key sequence, so the expected strings
        // hold whatever the platform or language.
        EXPECT_EQ(r.a->shortcut().toString().toStdString(), r.key) << r.caption;
    }
}

// No layout call is made here: the size setters must have the pages placed by the time they
// return. At 9000 by 7000 the page becomes 8700 wide and 5900 high, and its close button starts at
// 8515.
TEST_F(StartupTest, LayoutFitsPagesToTheWindow) {
    w->setWidth(9000);
    w->setHeight(7000);
    EXPECT_EQ(page(0).Width(), 9000 - 300);
    EXPECT_EQ(page(0).Left(), 120);
    EXPECT_EQ(page(0).Height(), 7000 - 1100);
    EXPECT_EQ(page(0).Top(), 360);
    EXPECT_EQ(w->cmdcancel[0]->geometryTwips.Left(), 9000 - 485);
}

TEST_F(StartupTest, LowWindowKeepsPageHeights) {
    w->setHeight(6000);
    const int before = page(0).Height();
    w->setWidth(8000);
    // A height of 900 less the 1100 margin would give -200, so the page must keep the height it
    // had. The width was set while the window was still tall, and the low height must not undo it.
    w->setHeight(900);
    EXPECT_EQ(page(0).Height(), before);
    EXPECT_EQ(page(0).Width(), 8000 - 300);
    EXPECT_EQ(w->cmdcancel[0]->geometryTwips.Left(), 8000 - 485);
}

TEST_F(StartupTest, ClosedPagesAreLaidOutToo) {
    w->newtab1_Click();
    w->cmdcancel_Click(1);
    // The test stops here if the tab is still visible, since the checks below would then say
    // nothing about closed pages. Closing hides the tab and leaves index 1 valid, which is why its
    // page and button can still be measured.
    ASSERT_FALSE(w->SSTabnew->TabVisible(1));
    w->setWidth(8100);
    EXPECT_EQ(page(1).Width(), 8100 - 300);
    EXPECT_EQ(w->cmdcancel[1]->geometryTwips.Left(), 8100 - 485);
}

using TrackingTest = WindowTest;

TEST_F(TrackingTest, TypingMarksChangedAndEnablesUndoAndFind) {
    typeText(QStringLiteral("h"));
    EXPECT_FALSE(state().pages[0].pageSaved);
    EXPECT_TRUE(w->Undo1->isEnabled());
    EXPECT_TRUE(w->Find1->isEnabled());
    EXPECT_TRUE(w->FindNext1->isEnabled());
}

TEST_F(TrackingTest, EmptyingThePageMarksItSaved) {
    typeText(QStringLiteral("hi"));
    // Emptying the page counts as saved although the text was edited. Find and Find Next go off
    // with the text, while Undo stays enabled.
    page(0).setText(QString());
    EXPECT_TRUE(state().pages[0].pageSaved);
    EXPECT_FALSE(w->Find1->isEnabled());
    EXPECT_FALSE(w->FindNext1->isEnabled());
    EXPECT_TRUE(w->Undo1->isEnabled());
}

TEST_F(TrackingTest, ClosingTheLastPageDisablesEighteenItemsAndNewTabEnablesTwelve) {
    w->cmdcancel_Click(0);
    EXPECT_FALSE(state().pagesOpen);
    EXPECT_EQ(state().addedPages, -1);
    // The order matters: the loop at the end uses the position in this list to decide which items
    // New Tab enables again.
    const std::vector<QAction*> disabled = {w->Undo1, w->Cut1,       w->Copy1,      w->Paste1,     w->Delete1,
                                            w->Find1, w->FindNext1,  w->Replace1,   w->SelectAll1, w->TimeDate1,
                                            w->Save1, w->Saveas1,    w->PageSetup1, w->Print1,     w->wordcount1,
                                            w->Font1, w->changecase, w->background1};
    for (QAction* a : disabled) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a : {w->New1, w->newtab1, w->Open1, w->Exit1}) EXPECT_TRUE(a->isEnabled());
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Untitled-Scrivlet"));

    w->newtab1_Click();
    EXPECT_TRUE(state().pagesOpen);
    EXPECT_EQ(state().addedPages, 0);
    for (size_t i = 0; i < disabled.size(); ++i) {
        // The first seven entries are Undo to Find Next. Paste is among them but does not depend
        // on text, so six items stay disabled on the new empty page and the other 12 of the 18
        // come back.
        const bool followsText = i < 7 && disabled[i] != w->Paste1;
        EXPECT_EQ(disabled[i]->isEnabled(), !followsText) << disabled[i]->objectName().toStdString();
    }
}
