// Cut, Copy, Paste, Delete, Select All and the mouse-selection rule. The commands are
// edit/core's, run on the page by its view (TextView::runCommand), as its keys run them.
#include "app/frmmain.h"
#include "platform/errors.h"
#include "platform/qt/editkeys.h"
#include "platform/qt/textbox.h"

using edit::Command;

namespace {
void runOnPage(TextBox* page, Command c) {
    SystemClipboard clipboard;
    page->runCommand(c, clipboard);
}
}  // namespace

void frmmain::Copy1_Click() { runOnPage(currentText(), Command::Copy); }

void frmmain::Cut1_Click() { runOnPage(currentText(), Command::Cut); }

void frmmain::Paste1_Click() {
    const int c = ws_.currentPage();
    runOnPage(txtcurrent[size_t(c)], Command::Paste);
    // Even a paste that changed nothing counts the page as changed.
    ws_.setPageSaved(c, false);
}

void frmmain::Delete1_Click() {
    // The focused control's selection: a page's through its command, a search box's own.
    EditControl* e = activeEditControl();
    if (auto* page = dynamic_cast<TextBox*>(e))
        runOnPage(page, Command::Delete);
    else if (e)
        e->setSelText(QString());
}

void frmmain::SelectAll1_Click() {
    runOnPage(currentText(), Command::SelectAll);
    ws_.setSelectionCommands(true);
    showWorkspace();
}

void frmmain::AutoSelectText(EditControl* control) {
    try {
        if (!control) return;
        const qint64 n = control->TextLength();
        if (n != 0) {
            control->setSelStart(0);
            control->setSelLength(n);
        }
    } catch (const PlatformError&) {
        // Selecting is a convenience: a failure of the control leaves the selection as it was.
    }
}

void frmmain::txtcurrent_MouseUp(int, int, int, int, int) {
    // The length says whether anything is selected without copying the selection.
    ws_.setSelectionCommands(currentText()->SelLength() > 0);
    showWorkspace();
}
