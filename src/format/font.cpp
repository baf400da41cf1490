// Font and Background: the current page's look, chosen through the shared dialog object.
#include "app/frmmain.h"
#include "platform/errors.h"
#include "platform/qt/textbox.h"

void frmmain::Font1_Click() {
    // Any error of the dialog, Cancel included, ends the command quietly; what was already
    // transferred stays. A shortage of memory goes on to the event dispatch guard.
    try {
        cdl->CancelError = true;
        cdl->Flags = 259;  // screen and printer fonts, effects group with colour
        cdl->ShowFont();
        TextBox* page = currentText();
        page->setFontName(cdl->FontName);
        page->setFontSize(cdl->FontSize);
        page->setFontBold(cdl->FontBold);
        page->setFontItalic(cdl->FontItalic);
        page->setFontUnderline(cdl->FontUnderline);
        page->setForeColor(cdl->Color);
        // Strike-through is offered by the dialog but is not part of a page's look.
    } catch (const PlatformError&) {}
}

void frmmain::background1_Click() {
    try {
        cdl->CancelError = true;
        cdl->ShowColor();
        currentText()->setBackColor(cdl->Color);
    } catch (const PlatformError&) {}
}
