// Page Setup and Print.
#include "app/frmmain.h"
#include "platform/errors.h"
#include "platform/progress.h"
#include "platform/qt/busy.h"
#include "platform/qt/pageprinter.h"
#include "platform/qt/qtservices.h"
#include "platform/qt/textbox.h"

// Asks whether to install a printer, and prints the current page. The setup command stores the
// answer in ws_ and, on No, returns the focus to the page. The print command runs the printer
// dialog first; once confirmed, that dialog's printer and the page go to printPage under a
// progress window.
void frmmain::PageSetup1_Click() {
    const int a = msg().MsgBox(QStringLiteral("Before you can perform printer-related tasks such as page setup and "
                                              "printing a document, you need to install a printer.\r\n"
                                              " Do you want to install a printer now?"),
                               vbYesNo + vbQuestion, programTitle());
    ws_.setAnswer(a);
    if (a == vbNo) currentText()->SetFocus();
}

void frmmain::Print1_Click() {
    // Whatever CancelError says, Print has to know whether the dialog was confirmed.
    const bool cancelError = cdl->CancelError;
    cdl->CancelError = true;
    bool confirmed = true;
    try {
        cdl->ShowPrinter();
    } catch (const PlatformError&) { confirmed = false; }
    // Put back before the early return, so a cancelled dialog leaves the setting as it was too.
    cdl->CancelError = cancelError;
    if (!confirmed) return;

    const TextBox& page = *currentText();
    const std::unique_ptr<ProgressWindow> progress = progressWindows().begin(QStringLiteral("Printing..."));
    // Declared after progress, so it ends before the progress window is released.
    BusyScope busy(this, page.Utf8Length());
    // Cancel is the user's own choice: nothing to report.
    if (printPage(qtSurface(*cdl).printer(), page, progressPart(*progress, 0, 1000)) == PrintResult::Failed)
        msg().MsgBox(QStringLiteral("The page could not be printed."), vbOKOnly);
}
