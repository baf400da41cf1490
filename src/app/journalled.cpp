// The window as recovery sees it (recovery/window.h): the journal watching its workspace,
// and the pages an orphan brings back shown in its controls.
#include "app/frmmain.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"

void frmmain::setJournal(SessionJournal* journal) {
    windowJournal_.reset();
    journal_ = journal;
    if (journal_) windowJournal_ = std::make_unique<WindowJournal>(ws_, *journal_);
}

bool frmmain::addRestoredPage() {
    const int before = ws_.lastPageIndex();
    newtab1_Click();
    return ws_.lastPageIndex() != before;
}

void frmmain::showPage(int page, const QString& caption) {
    SSTabnew->setTab(page);
    setTabCaption(caption);
}

void frmmain::selectTab(int page) { SSTabnew->setTab(page); }

int frmmain::selectedTab() const { return SSTabnew->Tab(); }
