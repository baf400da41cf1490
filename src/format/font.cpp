// Font and Background: the current page's look, chosen through the shared dialog object
// and kept with the page (PageState::look); the window draws it.
#include "app/frmmain.h"
#include "platform/errors.h"
#include "platform/qt/textbox.h"

void frmmain::Font1_Click() {
    // Any error of the dialog, Cancel included, ends the command quietly with nothing
    // transferred. A shortage of memory goes on to the event dispatch guard.
    try {
        cdl->CancelError = true;
        cdl->Flags = 259;  // screen and printer fonts, effects group with colour
        cdl->ShowFont();
        const int c = ws_.currentPage();
        currentText();  // a current page without its text area is the platform's error
        PageLook look = ws_.page(c).state.look;
        look.family = cdl->FontName;
        look.points = cdl->FontSize;
        look.bold = cdl->FontBold;
        look.italic = cdl->FontItalic;
        look.underline = cdl->FontUnderline;
        look.text = cdl->Color.rgba();
        // Strike-through is offered by the dialog but is not part of a page's look.
        ws_.setPageLook(c, look);
        showWorkspace();
    } catch (const PlatformError&) {}
}

void frmmain::background1_Click() {
    try {
        cdl->CancelError = true;
        cdl->ShowColor();
        const int c = ws_.currentPage();
        currentText();
        PageLook look = ws_.page(c).state.look;
        look.paper = cdl->Color.rgba();
        ws_.setPageLook(c, look);
        showWorkspace();
    } catch (const PlatformError&) {}
}
