// Start-up and the layout pass.
#include "app/frmmain.h"
#include "app/core/pagelayout.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/panel.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QGuiApplication>
#include <QScreen>

void frmmain::Form_Load() {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The screen is measured in pixels and the window in twips, hence the conversion. The strip
    // below copies the window's size, so this has to come first.
    setHeight(int(pxToTwips(screen.height())));
    setWidth(int(pxToTwips(screen.width())));
    // The state starts before showWorkspace() draws the controls from it.
    ws_.start();
    SSTabnew->geometryTwips.setHeight(Height());
    SSTabnew->geometryTwips.setWidth(Width());
    framechangecase->hide();
    wordwrap1->setChecked(false);
    showWorkspace();
    frameFind->hide();
    frmeFindReplace->hide();
}

void frmmain::Form_Resize() {
    if (txtcurrent.empty() || !frameFind) return;  // still being built
    const int last = ws_.lastPageIndex();
    for (int i = 0; i <= last; ++i) layOutPage(i, pageLayout::closeFromRightOnResize);
}

// Tops are not touched here: newtab1_Click sets them for an added page after this call, and a
// resize leaves them as they are.
void frmmain::layOutPage(int i, int closeFromRight) {
    TextBox* t = txtcurrent[size_t(i)];
    t->setWidth(pageLayout::textWidth(Width()));
    t->setLeft(pageLayout::textLeft);
    // With no height to give, the text area keeps the one it has.
    if (const auto h = pageLayout::textHeight(Height())) t->setHeight(*h);
    CloseButton* c = cmdcancel[size_t(i)];
    c->geometryTwips.setLeft(Width() - closeFromRight);
    c->geometryTwips.setWidth(pageLayout::closeSize);
    c->geometryTwips.setHeight(pageLayout::closeSize);
}
