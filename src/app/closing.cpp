// Closing the current page.
#include "app/frmmain.h"
#include "platform/errors.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"

void frmmain::cmdcancel_Click(int) {
    try {
        const int c = currentPage;
        auto closeStep = [this, c] {
            if (addedPages != 0) {
                SSTabnew->setTabVisible(c, false);
                addedPages = addedPages - 1;
            } else {
                SSTabnew->setTabVisible(c, false);
                txtcurrent[size_t(c)]->setVisible(false);
                cmdcancel[size_t(c)]->setVisible(false);
                menudisable();
            }
        };
        if (pageSaved[size_t(c)]) {
            closeStep();
            return;
        }
        const int a =
            msg().MsgBox(QStringLiteral("The text in the ") + pageTitle + QStringLiteral(" has changed.\r\n") +
                             QStringLiteral("Do you want to save the changes?"),
                         vbYesNoCancel + vbQuestion, QStringLiteral("Scrivlet"));
        answer = QString::number(a);
        if (a == vbYes) {
            Save1_Click();
            if (pageSaved[size_t(c)]) closeStep();
        } else if (a == vbNo) {
            closeStep();
        } else {
            txtcurrent[size_t(c)]->SetFocus();
        }
    } catch (const PlatformError& e) { showError(e); }
}
