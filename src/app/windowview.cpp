// The window drawn from its state: every menu item's availability, the tabs on show and
// each page's look, set from the Workspace in one place after each command. The handlers
// change the state; none of them switches a menu item or restyles a page itself.
#include "app/frmmain.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QPushButton>
#include <QScopedValueRollback>

void frmmain::showWorkspace() {
    const std::pair<QAction*, WindowCommand> items[] = {
        {New1, WindowCommand::New},           {newtab1, WindowCommand::NewTab},
        {Open1, WindowCommand::Open},         {Save1, WindowCommand::Save},
        {Saveas1, WindowCommand::SaveAs},     {PageSetup1, WindowCommand::PageSetup},
        {Print1, WindowCommand::Print},       {Exit1, WindowCommand::Exit},
        {Undo1, WindowCommand::Undo},         {Cut1, WindowCommand::Cut},
        {Copy1, WindowCommand::Copy},         {Paste1, WindowCommand::Paste},
        {Delete1, WindowCommand::Delete},     {Find1, WindowCommand::Find},
        {FindNext1, WindowCommand::FindNext}, {Replace1, WindowCommand::Replace},
        {SelectAll1, WindowCommand::SelectAll}, {TimeDate1, WindowCommand::TimeDate},
        {wordwrap1, WindowCommand::WordWrap}, {wordcount1, WindowCommand::WordCount},
        {background1, WindowCommand::Background}, {changecase, WindowCommand::ChangeCase},
        {Font1, WindowCommand::Font},
    };
    for (const auto& [action, command] : items) action->setEnabled(ws_.commandAvailable(command));
    const std::pair<QPushButton*, WindowCommand> buttons[] = {
        {cmdFindNext, WindowCommand::FindPanelNext},
        {cmdfindnextr, WindowCommand::ReplacePanelNext},
        {cmdReplace, WindowCommand::ReplacePanelOne},
        {cmdReplaceAll, WindowCommand::ReplacePanelAll},
    };
    for (const auto& [button, command] : buttons) button->setEnabled(ws_.commandAvailable(command));
    // The strip's row holds every index handed out and one more, once a page was added.
    const int last = ws_.lastPageIndex();
    if (last > 0) SSTabnew->setTabsPerRow(last + 2);
    for (int i = 0; i <= last && i < int(txtcurrent.size()); ++i) {
        const bool open = ws_.pageOpen(i);
        // Only a change: showing or hiding a tab may select another one.
        if (SSTabnew->TabVisible(i) != open) SSTabnew->setTabVisible(i, open);
        txtcurrent[size_t(i)]->showLook();
    }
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
