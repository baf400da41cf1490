// The window drawn from its state: every menu item and panel button follows the rule of
// commandAvailable, and the tabs, their captions and each page's look follow the pages'
// state, whichever operation changed it; a snapshot put back draws the window as it was.
#include "support/harness.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QPushButton>
#include <functional>

using WindowViewTest = WindowTest;

namespace {

// The window's controls, each with the command it offers.
std::vector<std::pair<QWidget*, WindowCommand>> panelButtons(frmmain& w) {
    return {{w.cmdFindNext, WindowCommand::FindPanelNext},
            {w.cmdfindnextr, WindowCommand::ReplacePanelNext},
            {w.cmdReplace, WindowCommand::ReplacePanelOne},
            {w.cmdReplaceAll, WindowCommand::ReplacePanelAll}};
}
std::vector<std::pair<QAction*, WindowCommand>> menuItems(frmmain& w) {
    return {{w.New1, WindowCommand::New},
            {w.newtab1, WindowCommand::NewTab},
            {w.Open1, WindowCommand::Open},
            {w.Save1, WindowCommand::Save},
            {w.Saveas1, WindowCommand::SaveAs},
            {w.PageSetup1, WindowCommand::PageSetup},
            {w.Print1, WindowCommand::Print},
            {w.Exit1, WindowCommand::Exit},
            {w.Undo1, WindowCommand::Undo},
            {w.Cut1, WindowCommand::Cut},
            {w.Copy1, WindowCommand::Copy},
            {w.Paste1, WindowCommand::Paste},
            {w.Delete1, WindowCommand::Delete},
            {w.Find1, WindowCommand::Find},
            {w.FindNext1, WindowCommand::FindNext},
            {w.Replace1, WindowCommand::Replace},
            {w.SelectAll1, WindowCommand::SelectAll},
            {w.TimeDate1, WindowCommand::TimeDate},
            {w.wordwrap1, WindowCommand::WordWrap},
            {w.wordcount1, WindowCommand::WordCount},
            {w.background1, WindowCommand::Background},
            {w.changecase, WindowCommand::ChangeCase},
            {w.Font1, WindowCommand::Font}};
}

}  // namespace

// Scenes in which the commands' groups differ from one another, so that an item drawn from
// another item's rule shows in at least one of them.
TEST_F(WindowViewTest, EveryMenuItemAndPanelButtonIsDrawnFromItsOwnRule) {
    Workspace& ws = w->workspace();
    const struct {
        const char* what;
        std::function<void()> scene;
    } scenes[] = {
        {"start-up", [] {}},
        {"text and a selection",
         [&] {
             ws.textChanged(true);
             ws.setSelectionCommands(true);
         }},
        {"Undo alone",
         [&] {
             ws.textChanged(false);
             ws.setSelectionCommands(false);
         }},
        {"a selection alone",
         [&] {
             ws.openStarted();
             ws.setSelectionCommands(true);
         }},
        {"the Find panel's box", [&] { ws.searchBoxChanged(false, QStringLiteral("x")); }},
        {"the Replace panel's box",
         [&] {
             ws.searchBoxChanged(false, QString());
             ws.searchBoxChanged(true, QStringLiteral("y"));
         }},
        {"no page open",
         [&] {
             ws.textChanged(true);
             ws.setNoPagesOpen();
         }},
    };
    for (const auto& s : scenes) {
        SCOPED_TRACE(s.what);
        s.scene();
        w->showWorkspace();
        for (const auto& [action, command] : menuItems(*w))
            EXPECT_EQ(action->isEnabled(), ws.commandAvailable(command)) << action->objectName().toStdString();
        for (const auto& [button, command] : panelButtons(*w))
            EXPECT_EQ(button->isEnabled(), ws.commandAvailable(command)) << button->objectName().toStdString();
    }
}

// Tabs on show, their captions and the pages' looks follow the state, and a snapshot put
// back draws them as they were.
TEST_F(WindowViewTest, TabsCaptionsAndLooksFollowTheStateAndASnapshotPutBack) {
    w->newtab1_Click();
    w->newtab1_Click();
    Workspace& ws = w->workspace();
    const WorkspaceState before = ws.snapshot();
    const QString title = w->windowTitle();

    PageLook look;
    look.family = QStringLiteral("Courier");
    look.points = 14;
    look.italic = true;
    look.paper = QColor(1, 2, 3).rgba();
    ws.setPageLook(1, look);
    ws.setPageCaption(2, QStringLiteral("notes"));
    ws.setNames(QStringLiteral("/tmp/notes.txt"), QStringLiteral("notes"));
    ws.closePage(1);
    w->showWorkspace();
    EXPECT_FALSE(w->SSTabnew->TabVisible(1));
    EXPECT_TRUE(w->SSTabnew->TabVisible(2));
    EXPECT_EQ(w->SSTabnew->TabCaption(2), QStringLiteral("notes"));
    EXPECT_EQ(page(1).BackColor(), QColor(1, 2, 3));
    EXPECT_EQ(page(1).textFont().family(), QStringLiteral("Courier")) << "the view draws the page's font";
    EXPECT_TRUE(page(1).textFont().italic());
    EXPECT_EQ(page(1).paperColor(), QColor(1, 2, 3)) << "and its paper";
    EXPECT_EQ(page(0).paperColor(), QColor(255, 255, 255)) << "only that page";
    EXPECT_EQ(w->windowTitle(), QStringLiteral("/tmp/notes.txt-Scrivlet"));

    ws.restore(before);
    w->showWorkspace();
    EXPECT_TRUE(w->SSTabnew->TabVisible(1));
    EXPECT_EQ(w->SSTabnew->TabCaption(2), QStringLiteral("Untitled"));
    EXPECT_EQ(w->SSTabnew->Tab(), before.currentPage);
    EXPECT_EQ(page(1).paperColor(), QColor(255, 255, 255));
    EXPECT_EQ(page(1).textFont().family(), page(0).textFont().family());
    EXPECT_FALSE(page(1).textFont().italic());
    EXPECT_EQ(w->windowTitle(), title);
}
