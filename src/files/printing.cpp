// Page Setup and Print.
#include "app/frmmain.h"

void frmmain::PageSetup1_Click() {}
void frmmain::Print1_Click() {}
