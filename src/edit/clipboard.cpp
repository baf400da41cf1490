// Cut, Copy, Paste, Delete, Select All and the mouse-selection rule.
#include "app/frmmain.h"
#include "files/core/linebreaks.h"
#include "platform/errors.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>

namespace {
// Puts plain text on the clipboard; false when the clipboard did not take it (another
// program holds it, or there is none), so that Cut can leave the page alone.
bool putOnClipboard(const QString& text) {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return false;
    cb->setText(text, QClipboard::Clipboard);
    return cb->text(QClipboard::Clipboard) == text;
}
}  // namespace

void frmmain::Copy1_Click() { putOnClipboard(currentText()->SelText()); }

void frmmain::Cut1_Click() {
    TextBox* t = currentText();
    if (!putOnClipboard(t->SelText())) return;
    t->setSelText(QString());
}

void frmmain::Paste1_Click() {
    QClipboard* cb = QGuiApplication::clipboard();
    if (!cb) return;
    // A clipboard without text pastes the empty text: the selection goes.
    const QString text = toCrLf(cb->text(QClipboard::Clipboard));
    const int c = ws_.currentPage();
    txtcurrent[size_t(c)]->setSelText(text);
    ws_.setPageSaved(c, false);
}

void frmmain::Delete1_Click() {
    if (EditControl* e = activeEditControl()) e->setSelText(QString());
}

void frmmain::SelectAll1_Click() {
    AutoSelectText(currentText());
    Delete1->setEnabled(true);
    Cut1->setEnabled(true);
    Copy1->setEnabled(true);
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
    const bool selected = currentText()->SelLength() > 0;
    Cut1->setEnabled(selected);
    Copy1->setEnabled(selected);
    Delete1->setEnabled(selected);
}
