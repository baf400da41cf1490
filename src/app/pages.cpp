// New Tab and switching pages.
#include "app/frmmain.h"
#include "app/core/pagelayout.h"
#include "platform/errors.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QScopedValueRollback>

void frmmain::newtab1_Click() {
    if (ws_.pageLimitReached()) {
        msg().MsgBox(Workspace::pageLimitMessage, vbOKOnly);
        return;
    }
    try {
        const int n = ws_.addPage();
        SSTabnew->setTabs(n + 1);
        SSTabnew->setTab(n);
        setTabCaption(QStringLiteral("Untitled"));
        ws_.setCurrentPage(SSTabnew->Tab());

        // The page has page 0's look as it is now (Workspace::addPage); its area draws it.
        auto* t = new TextBox(ws_.page(n), SSTabnew->surface(n));
        t->setObjectName(QStringLiteral("txtcurrent%1").arg(n));
        txtcurrent.push_back(t);
        auto* c = new CloseButton(SSTabnew->surface(n));
        c->setObjectName(QStringLiteral("cmdcancel%1").arg(n));
        c->copyLookFrom(*cmdcancel[0]);
        cmdcancel.push_back(c);
        connectPage(n);

        t->setVisible(true);
        c->setVisible(true);
        layOutPage(n, pageLayout::closeFromRightOnNewTab);
        t->setTop(pageLayout::addedPageTextTop);
        c->geometryTwips.setTop(0);
        t->setText(QString());
        t->SetFocus();

        ws_.showNewPage(ws_.pageCaption(n));
        menuenable();  // draws the window
    } catch (const PlatformError& e) { showError(e); }
}

void frmmain::dropLastPage() {
    txtcurrent.pop_back();
    cmdcancel.pop_back();
    // The strip selects another tab as its last goes; the state put back after chooses.
    const QScopedValueRollback<bool> quiet(drawingTabs_, true);
    SSTabnew->removeLastTab();  // with its surface the views on it
}

void frmmain::SSTabnew_Click(int) {
    if (drawingTabs_) return;  // the program chose the tab, not the user
    ws_.switchTo(SSTabnew->Tab(), ws_.pageCaption(SSTabnew->Tab()));
    showWorkspace();
}
