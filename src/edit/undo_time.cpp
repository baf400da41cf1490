// Undo, Time/Date and Word Wrap.
#include "app/frmmain.h"
#include "edit/core/timestamp.h"
#include "platform/qt/editkeys.h"
#include "platform/qt/textbox.h"
#include <QApplication>
#include <QLocale>

void frmmain::Undo1_Click() {
    // With no focus in the window there is nothing to send the undo to.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || focus->window() != this) return;
    // A page undoes through its command, a search box its own way.
    EditControl* e = activeEditControl();
    if (auto* page = dynamic_cast<TextBox*>(e)) {
        SystemClipboard clipboard;
        page->runCommand(edit::Command::Undo, clipboard);
    } else if (e) {
        e->Undo();
    }
    // Whichever control took the undo, the page's flag follows the page's own text.
    const int c = ws_.currentPage();
    ws_.setPageSaved(c, txtcurrent[size_t(c)]->TextLength() == 0);
}

void frmmain::TimeDate1_Click() {
    const QDateTime now = svc_.clock ? svc_.clock->now() : QDateTime::currentDateTime();
    const QString stamp = timeDateStamp(now, QLocale::system());
    // Appended rather than the whole text rewritten: on a large page that keeps the
    // command instant and its undo step small. The caret stays where it was.
    currentText()->appendText(QLatin1Char(' ') + stamp);
}

// Word Wrap is on the menu but has no effect: the pages never wrap their lines.
void frmmain::wordwrap1_Click() {}
