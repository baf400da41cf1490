// Undo, Time/Date and Word Wrap.
#include "app/frmmain.h"

void frmmain::Undo1_Click() {}
void frmmain::TimeDate1_Click() {}
void frmmain::wordwrap1_Click() {}
