// The Find Next engine and the panel commands.
#include "app/frmmain.h"

void frmmain::cmdFindNext_Click() {}
void frmmain::Find1_Click() {}
void frmmain::Replace1_Click() {}
void frmmain::FindNext1_Click() {}
void frmmain::txttoFind_KeyPress(int&) {}
void frmmain::txttoFind_Change() {}
void frmmain::cmdCancle_Click() {}
void frmmain::cmdfindnextr_Click() {}
void frmmain::cmdReplace_Click() {}
void frmmain::cmdReplaceAll_Click() {}
void frmmain::txtFind_Change() {}
void frmmain::Command1_Click() {}
