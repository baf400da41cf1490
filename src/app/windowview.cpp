// The window drawn from its state: every menu item's availability, the tabs on show with
// their captions, and each page's look, set from the Workspace in one place after each command. The handlers
// change the state; none of them switches a menu item or restyles a page itself.
#include "app/frmmain.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QPushButton>
#include <QScopedValueRollback>

namespace {

// Every menu item and panel button available exactly when the state says so.
void drawCommands(frmmain& w, const Workspace& ws) {
    const std::pair<QAction*, WindowCommand> items[] = {
        {w.New1, WindowCommand::New},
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
        {w.Font1, WindowCommand::Font},
    };
    for (const auto& [action, command] : items) action->setEnabled(ws.commandAvailable(command));
    const std::pair<QPushButton*, WindowCommand> buttons[] = {
        {w.cmdFindNext, WindowCommand::FindPanelNext},
        {w.cmdfindnextr, WindowCommand::ReplacePanelNext},
        {w.cmdReplace, WindowCommand::ReplacePanelOne},
        {w.cmdReplaceAll, WindowCommand::ReplacePanelAll},
    };
    for (const auto& [button, command] : buttons) button->setEnabled(ws.commandAvailable(command));
}

}  // namespace

void frmmain::showWorkspace() {
    drawCommands(*this, ws_);
    // The strip's row holds every index handed out and one more once a page was added,
    // one tab before.
    const int last = ws_.lastPageIndex();
    SSTabnew->setTabsPerRow(last > 0 ? last + 2 : 1);
    // While New Tab or a cancelled Open is half way, the strip or the views may hold a
    // page fewer or more than the state: each is drawn for the pages both know.
    for (int i = 0; i <= last && i < SSTabnew->Tabs(); ++i) {
        const bool open = ws_.pageOpen(i);
        // Only a change: showing or hiding a tab may select another one.
        if (SSTabnew->TabVisible(i) != open) SSTabnew->setTabVisible(i, open);
        if (SSTabnew->TabCaption(i) != ws_.pageCaption(i)) SSTabnew->setTabCaption(i, ws_.pageCaption(i));
    }
    for (int i = 0; i <= last && i < int(txtcurrent.size()); ++i) txtcurrent[size_t(i)]->showLook();
    // The current page's tab selected: the state chose it, so the strip's notice of the
    // selection has nothing to tell it.
    const int c = ws_.currentPage();
    if (SSTabnew->Tab() != c && c < SSTabnew->Tabs()) {
        const QScopedValueRollback<bool> drawing(drawingTabs_, true);
        SSTabnew->setTab(c);
    }
    setCaption(ws_.windowCaption());
    // The dialog object shows the file the state names when it opens again.
    cdl->FileName = ws_.dialogFile().name;
    cdl->FileTitle = ws_.dialogFile().title;
}
