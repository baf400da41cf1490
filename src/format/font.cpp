// Font and Background.
#include "app/frmmain.h"

void frmmain::Font1_Click() {}
void frmmain::background1_Click() {}
