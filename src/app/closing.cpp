// Closing the current page.
#include "app/frmmain.h"
#include "platform/errors.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"

void frmmain::cmdcancel_Click(int) {
    try {
        const int c = ws_.currentPage();
        auto closeStep = [this, c] {
            // Its text goes with it, saved or not (the journal hears it of the workspace).
            if (ws_.state().addedPages != 0) {
                ws_.closePage(c);
                showWorkspace();  // its tab goes, and the strip selects another
            } else {
                ws_.hidePage(c);
                showWorkspace();
                txtcurrent[size_t(c)]->setVisible(false);
                cmdcancel[size_t(c)]->setVisible(false);
                menudisable();
            }
        };
        if (ws_.pageSaved(c)) {
            closeStep();
            return;
        }
        const int a =
            msg().MsgBox(QStringLiteral("The text in the ") + ws_.state().pageTitle +
                             QStringLiteral(" has changed.\r\n") + QStringLiteral("Do you want to save the changes?"),
                         vbYesNoCancel + vbQuestion, programTitle());
        ws_.setAnswer(a);
        if (a == vbYes) {
            Save1_Click();
            if (ws_.pageSaved(c)) closeStep();
        } else if (a == vbNo) {
            closeStep();
        } else {
            txtcurrent[size_t(c)]->SetFocus();
        }
    } catch (const PlatformError& e) { showError(e); }
}
