// Open, Save and Save As.
#include "app/frmmain.h"

void frmmain::Open1_Click() {}
void frmmain::openPath(const QString&) {}
void frmmain::Save1_Click() {}
void frmmain::Saveas1_Click() {}
