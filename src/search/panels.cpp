// The Find and the Find and Replace panels: their controls and wiring.
#include "app/frmmain.h"
#include "platform/qt/fonts.h"
#include "platform/qt/panel.h"
#include "platform/qt/searchbox.h"
#include <QLabel>
#include <QPushButton>

// Three small helpers each make one control as a child of a panel, give it its object name and
// font, and place it; buildFindPanels() calls them to fill two tool panels. It keeps the pointers
// in frmmain's members, then sets each panel's tab order, and last connects the controls' signals
// to frmmain's handlers, since both of those steps need the controls to exist. The Qt parent owns
// each label and box, so nothing here deletes them.
static QLabel* label(QWidget* panel, const char* name, const QString& text, double pt, int l, int t, int w, int h) {
    auto* x = new QLabel(text, panel);
    x->setObjectName(QString::fromLatin1(name));
    // The font has to be set before sizeHint() is read below, because the hint is measured in it.
    x->setFont(verdana(pt, true));
    placeTwips(x, l, t, w, h);
    // Where Verdana is missing its stand-in runs wider: a label too narrow for its text
    // grows to the left, keeping its right edge next to its box, rather than clip.
    const int need = x->sizeHint().width();
    // QRect::right() is left + width - 1, hence the + 1. A label at x 64, 41 wide and needing 80,
    // has right() 104, so it moves to x 25 and still ends at 104. Where that would go below 0 it
    // stops at the panel's left edge and the right edge gives way instead.
    if (need > x->width()) {
        x->setGeometry(std::max(0, x->geometry().right() + 1 - need), x->y(), need, x->height());
        x->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    return x;
}
static SearchBox* box(QWidget* panel, const char* name, int l, int t, int w, int h) {
    auto* x = new SearchBox(panel);
    x->setObjectName(QString::fromLatin1(name));
    x->setFont(verdana(8.25, true));
    placeTwips(x, l, t, w, h);
    return x;
}
static QPushButton* button(QWidget* panel, const char* name, const QString& text, int l, int t, int w, int h) {
    return makePanelButton(panel, name, text, verdana(8.25, true), l, t, w, h);
}

void frmmain::buildFindPanels() {
    QWidget* client = centralWidget();
    // centralWidget() is null until the window has been given one, so this runs after that.
    frameFind = makeToolPanel(client, "frameFind", QStringLiteral("Find"), 4935, 1215);
    Label3 = label(frameFind, "Label3", QStringLiteral("Find what :"), 11.25, 120, 480, 1215, 375);
    txttoFind = box(frameFind, "txttoFind", 1440, 480, 1935, 315);
    cmdFindNext = button(frameFind, "cmdFindNext", QStringLiteral("Find Next"), 3480, 360, 1215, 315);
    cmdCancle = button(frameFind, "cmdCancle", QStringLiteral("Cancel"), 3480, 720, 1215, 315);
    // setTabOrder(a, b) puts b straight after a, so each call starts from the control the one
    // before ended on; changing their order breaks the chain.
    QWidget::setTabOrder(cmdFindNext, txttoFind);
    QWidget::setTabOrder(txttoFind, cmdCancle);

    frmeFindReplace = makeToolPanel(client, "frmeFindReplace", QStringLiteral("Find and  Replace"), 5535, 1815);
    Label1 = label(frmeFindReplace, "Label1", QStringLiteral("Find what :"), 9.75, 960, 720, 615, 255);
    txtFind = box(frmeFindReplace, "txtFind", 1560, 720, 2175, 315);
    Label2 = label(frmeFindReplace, "Label2", QStringLiteral("Replace with :"), 9.75, 120, 1200, 1695, 255);
    txtreplaceWith = box(frmeFindReplace, "txtreplaceWith", 1560, 1200, 2175, 315);
    cmdfindnextr = button(frmeFindReplace, "cmdfindnextr", QStringLiteral("Find Next"), 4080, 240, 1335, 315);
    cmdReplace = button(frmeFindReplace, "cmdReplace", QStringLiteral("Replace"), 4080, 600, 1335, 315);
    cmdReplaceAll = button(frmeFindReplace, "cmdReplaceAll", QStringLiteral("Replace All"), 4080, 960, 1335, 315);
    Command1 = button(frmeFindReplace, "Command1", QStringLiteral("Cancel"), 4080, 1320, 1335, 315);
    // Tab goes from txtFind through the three action buttons before it reaches txtreplaceWith,
    // which ends the chain.
    QWidget::setTabOrder(Command1, txtFind);
    QWidget::setTabOrder(txtFind, cmdfindnextr);
    QWidget::setTabOrder(cmdfindnextr, cmdReplace);
    QWidget::setTabOrder(cmdReplace, cmdReplaceAll);
    QWidget::setTabOrder(cmdReplaceAll, txtreplaceWith);

    connect(cmdFindNext, &QPushButton::clicked, this, &frmmain::cmdFindNext_Click);
    connect(cmdCancle, &QPushButton::clicked, this, &frmmain::cmdCancle_Click);
    connect(txttoFind, &SearchBox::Change, this, &frmmain::txttoFind_Change);
    // Passing this as the context object ends the connection when the window is destroyed, so the
    // lambda cannot run on a dead frmmain.
    connect(txttoFind, &SearchBox::KeyPress, this, [this](int k) { txttoFind_KeyPress(k); });
    connect(cmdfindnextr, &QPushButton::clicked, this, &frmmain::cmdfindnextr_Click);
    connect(cmdReplace, &QPushButton::clicked, this, &frmmain::cmdReplace_Click);
    connect(cmdReplaceAll, &QPushButton::clicked, this, &frmmain::cmdReplaceAll_Click);
    connect(Command1, &QPushButton::clicked, this, &frmmain::Command1_Click);
    connect(txtFind, &SearchBox::Change, this, &frmmain::txtFind_Change);
    connect(frameFind, &Panel::MouseDown, this, &frmmain::frameFind_MouseDown);
    connect(frameFind, &Panel::MouseUp, this, &frmmain::frameFind_MouseUp);
    connect(frmeFindReplace, &Panel::MouseDown, this, &frmmain::frmeFindReplace_MouseDown);
    connect(frmeFindReplace, &Panel::MouseUp, this, &frmmain::frmeFindReplace_MouseUp);
}
