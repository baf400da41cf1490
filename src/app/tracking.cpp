// Unsaved-change tracking and which commands are available.
#include "app/frmmain.h"
#include "platform/qt/textbox.h"
#include <QAction>

void frmmain::txtcurrent_Change(int) {
    const int c = ws_.currentPage();
    Undo1->setEnabled(true);
    const bool hasText = txtcurrent[size_t(c)]->TextLength() != 0;
    Find1->setEnabled(hasText);
    FindNext1->setEnabled(hasText);
    ws_.setPageSaved(c, !hasText);
}

void frmmain::menuenable() {
    for (QAction* a : {Paste1, Replace1, SelectAll1, TimeDate1, Save1, Saveas1, PageSetup1, Print1, wordcount1, Font1,
                       changecase, background1})
        a->setEnabled(true);
    ws_.setPagesOpen();
}

void frmmain::menudisable() {
    for (QAction* a : {Undo1, Cut1, Copy1, Paste1, Delete1, Find1, FindNext1, Replace1, SelectAll1, TimeDate1, Save1,
                       Saveas1, PageSetup1, Print1, wordcount1, Font1, changecase, background1})
        a->setEnabled(false);
    ws_.setNoPagesOpen();
}
