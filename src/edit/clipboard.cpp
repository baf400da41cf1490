// Cut, Copy, Paste, Delete, Select All and the mouse-selection rule.
#include "app/frmmain.h"

void frmmain::Cut1_Click() {}
void frmmain::Copy1_Click() {}
void frmmain::Paste1_Click() {}
void frmmain::Delete1_Click() {}
void frmmain::SelectAll1_Click() {}
void frmmain::AutoSelectText(EditControl*) {}
void frmmain::txtcurrent_MouseUp(int, int, int, int, int) {}
