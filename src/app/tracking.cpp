// Unsaved-change tracking and which commands are available: the state changes here, the
// menus are drawn from it (windowview.cpp).
#include "app/frmmain.h"
#include "platform/qt/textbox.h"

void frmmain::txtcurrent_Change(int) {
    const int c = ws_.currentPage();
    const bool hasText = txtcurrent[size_t(c)]->TextLength() != 0;
    ws_.textChanged(hasText);
    showWorkspace();
}

void frmmain::menuenable() {
    ws_.setPagesOpen();
    showWorkspace();
}

void frmmain::menudisable() {
    ws_.setNoPagesOpen();
    showWorkspace();
}
