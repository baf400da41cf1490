// New Tab and switching pages.
#include "app/frmmain.h"
#include "platform/errors.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"

void frmmain::newtab1_Click() {
    if (addedPages >= 9) {
        msg().MsgBox(QStringLiteral("You can't add more than 10 page in a single window."), vbOKOnly);
        return;
    }
    try {
        lastPageIndex = lastPageIndex + 1;
        addedPages = addedPages + 1;
        const int n = lastPageIndex;
        SSTabnew->setTabs(n + 1);
        SSTabnew->setTabsPerRow(n + 2);
        SSTabnew->setTab(n);
        SSTabnew->setCaption(QStringLiteral("Untitled"));
        currentPage = SSTabnew->Tab();

        // A new element starts with element 0's look as it is now.
        auto* t = new TextBox(SSTabnew->surface(n));
        t->setObjectName(QStringLiteral("txtcurrent%1").arg(n));
        t->copyLookFrom(*txtcurrent[0]);
        txtcurrent.push_back(t);
        auto* c = new CloseButton(SSTabnew->surface(n));
        c->setObjectName(QStringLiteral("cmdcancel%1").arg(n));
        c->copyLookFrom(*cmdcancel[0]);
        cmdcancel.push_back(c);
        pageSaved.push_back(false);
        pageFile.emplace_back();
        pageIdentity.emplace_back();
        connectPage(n);

        t->setVisible(true);
        // In a window too low for a page, keep the height it has (as the layout pass does).
        if (Height() - 1100 > 0) t->setHeight(Height() - 1100);
        t->setWidth(std::max(0, Width() - 300));
        t->setTop(375);
        t->setLeft(120);
        t->setText(QString());
        t->SetFocus();

        c->setVisible(true);
        c->geometryTwips.setWidth(cmdcancel[0]->geometryTwips.Width());
        c->geometryTwips.setHeight(cmdcancel[0]->geometryTwips.Height());
        c->geometryTwips.setTop(0);
        c->geometryTwips.setLeft(Width() - 475);

        pageTitle = SSTabnew->Caption();
        setCaption(pageTitle + QStringLiteral("-Scrivlet"));
        openedFromFile = false;
        pageSaved[size_t(currentPage)] = true;
        menuenable();
    } catch (const PlatformError& e) { showError(e); }
}

void frmmain::SSTabnew_Click(int) {
    currentPage = SSTabnew->Tab();
    pageTitle = SSTabnew->Caption();
    setCaption(pageTitle + QStringLiteral("-Scrivlet"));
}
