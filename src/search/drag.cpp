// Dragging the tool panels.
#include "app/frmmain.h"

void frmmain::frameFind_MouseDown(int, int, float, float) {}
void frmmain::frameFind_MouseUp(int, int, float, float) {}
void frmmain::frmeFindReplace_MouseDown(int, int, float, float) {}
void frmmain::frmeFindReplace_MouseUp(int, int, float, float) {}
void frmmain::framechangecase_MouseDown(int, int, float, float) {}
void frmmain::framechangecase_MouseUp(int, int, float, float) {}
