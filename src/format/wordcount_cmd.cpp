// Word Count.
#include "app/frmmain.h"

void frmmain::wordcount1_Click() {}
