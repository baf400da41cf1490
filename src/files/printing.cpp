// Page Setup and Print.
#include "app/frmmain.h"
#include "platform/errors.h"
#include "platform/qt/textbox.h"
#include <Qsci/qsciprinter.h>

void frmmain::PageSetup1_Click() {
    const int a = msg().MsgBox(QStringLiteral("Before you can perform printer-related tasks such as page setup and "
                                              "printing a document, you need to install a printer.\r\n"
                                              " Do you want to install a printer now?"),
                               vbYesNo + vbQuestion, QStringLiteral("Scrivlet"));
    answer = QString::number(a);
    if (a == vbNo) txtcurrent[size_t(currentPage)]->SetFocus();
}

void frmmain::Print1_Click() {
    // Whatever CancelError says, Print has to know whether the dialog was confirmed.
    const bool cancelError = cdl->CancelError;
    cdl->CancelError = true;
    bool confirmed = true;
    try {
        cdl->ShowPrinter();
    } catch (const PlatformError&) { confirmed = false; }
    cdl->CancelError = cancelError;
    if (!confirmed) return;

    auto* printer = dynamic_cast<QsciPrinter*>(&cdl->printer());
    if (!printer || !printer->printRange(txtcurrent[size_t(currentPage)]))
        msg().MsgBox(QStringLiteral("The page could not be printed."), vbOKOnly);
}
