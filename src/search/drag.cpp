// Dragging the tool panels: a press on a panel's own surface remembers where it was taken
// hold of; the release moves the panel by the pointer's travel. One pair of variables
// serves all three panels, since a release always comes to the panel that got the press.
#include "app/frmmain.h"
#include "platform/qt/panel.h"
#include <algorithm>
#include <climits>
#include <cmath>

namespace {
// To the nearest whole number, a half to the even neighbour.
int roundEven(float v) { return int(std::nearbyint(std::clamp(double(v), double(INT_MIN), double(INT_MAX)))); }

void press(frmmain& w, float x, float y) { w.workspace().grab(roundEven(x), roundEven(y)); }

// No limits: a panel may end partly or wholly outside the window.
void release(const frmmain& w, Panel* panel, float x, float y) {
    const WorkspaceState& s = w.workspace().state();
    const float left = float(panel->Left() + (double(x) - s.dragX));
    const double top = panel->Top() + (double(y) - s.dragY);
    panel->Move(left, top);
}
}  // namespace

void frmmain::frameFind_MouseDown(int, int, float X, float Y) { press(*this, X, Y); }
void frmmain::frameFind_MouseUp(int, int, float X, float Y) { release(*this, frameFind, X, Y); }
void frmmain::frmeFindReplace_MouseDown(int, int, float X, float Y) { press(*this, X, Y); }
void frmmain::frmeFindReplace_MouseUp(int, int, float X, float Y) { release(*this, frmeFindReplace, X, Y); }
void frmmain::framechangecase_MouseDown(int, int, float X, float Y) { press(*this, X, Y); }
void frmmain::framechangecase_MouseUp(int, int, float X, float Y) { release(*this, framechangecase, X, Y); }
