/*
 * Builds the main window's controls and menus, ties them to the handlers, and keeps the window's
 * size and its closing in order. The constructor makes the tab strip first, then the menus, the
 * first page and the panels. A page's text view and close button sit at the same index in
 * txtcurrent and cmdcancel, which is also the page number in the workspace, so a signal, a caption
 * or a lookup of the current page all go by that index. Sizes are held in twips beside the pixels
 * they gave. Closing goes through closeEvent, where the ended_ flag set by End skips the unload
 * step.
 */
#include "app/frmmain.h"
#include "app/core/pagelayout.h"
#include "platform/qt/progressdialog.h"
#include "platform/errors.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/editkeys.h"
#include "platform/qt/fonts.h"
#include "platform/qt/panel.h"
#include "platform/qt/qtservices.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>

frmmain::frmmain(const Services& services, QWidget* parent) : QMainWindow(parent), svc_(services) {
    setObjectName(QStringLiteral("frmmain"));
    setFont(verdana(11.25));
    cdl = std::make_unique<CommonDialog>(svc_.dialogs, std::make_unique<QtDialogSurface>(this));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    // Drops are accepted on the client area, and the filter lets this window see its events before
    // the widget does.
    client->setAcceptDrops(true);
    client->installEventFilter(this);
    SSTabnew = new TabStrip(client);
    SSTabnew->setObjectName(QStringLiteral("SSTabnew"));
    SSTabnew->bar()->setFont(verdana(9.75));

    buildMenus();
    buildPage0();
    buildFindPanels();
    buildChangeCasePanel();
    // Connected after the pages are built, so a Click sent during building does not reach the
    // handler.
    connect(SSTabnew, &TabStrip::Click, this, [this](int prev) { SSTabnew_Click(prev); });
    nameControlsForAccessibility();
    // Page 0's text area is first in the tab order: it has the focus when the window shows.
    txtcurrent[0]->setFocus();
}

frmmain::~frmmain() {
    // The views go before the pages they show (the workspace's, destroyed after this body;
    // the widgets would go only after it).
    for (TextBox* t : txtcurrent) delete t;
    // Without this the array would keep pointers to deleted views; empty, it makes currentText
    // throw instead of returning one.
    txtcurrent.clear();
}

void frmmain::setTabCaption(const QString& caption) {
    ws_.setPageCaption(SSTabnew->Tab(), caption);  // the strip shows it when the window is drawn
}

void frmmain::buildMenus() {
    // `a` is a reference to the member pointer, so the new action is stored in the window as it is
    // made. An empty key leaves the item without a shortcut.
    auto item = [this](QMenu* menu, QAction*& a, const char* name, const QString& caption, const QKeySequence& key,
                       void (frmmain::*handler)()) {
        a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (!key.isEmpty()) a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, handler);
    };
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    item(File1, New1, "New1", QStringLiteral("New Window"), QKeySequence(Qt::CTRL | Qt::Key_N), &frmmain::New1_Click);
    item(File1, newtab1, "newtab1", QStringLiteral("New Tab"), QKeySequence(Qt::CTRL | Qt::Key_T),
         &frmmain::newtab1_Click);
    item(File1, Open1, "Open1", QStringLiteral("Open "), QKeySequence(Qt::CTRL | Qt::Key_O), &frmmain::Open1_Click);
    item(File1, Save1, "Save1", QStringLiteral("Save"), QKeySequence(Qt::CTRL | Qt::Key_S), &frmmain::Save1_Click);
    item(File1, Saveas1, "Saveas1", QStringLiteral("Save as"), {}, &frmmain::Saveas1_Click);
    item(File1, PageSetup1, "PageSetup1", QStringLiteral("Page Setup"), {}, &frmmain::PageSetup1_Click);
    item(File1, Print1, "Print1", QStringLiteral("Print"), QKeySequence(Qt::CTRL | Qt::Key_P), &frmmain::Print1_Click);
    item(File1, Exit1, "Exit1", QStringLiteral("Exit"), {}, &frmmain::Exit1_Click);

    Edit1 = menuBar()->addMenu(QStringLiteral("&Edit"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    item(Edit1, Undo1, "Undo1", QStringLiteral("Undo"), {}, &frmmain::Undo1_Click);
    item(Edit1, Cut1, "Cut1", QStringLiteral("Cut"), {}, &frmmain::Cut1_Click);
    item(Edit1, Copy1, "Copy1", QStringLiteral("Copy"), {}, &frmmain::Copy1_Click);
    item(Edit1, Paste1, "Paste1", QStringLiteral("Paste"), {}, &frmmain::Paste1_Click);
    item(Edit1, Delete1, "Delete1", QStringLiteral("Delete"), {}, &frmmain::Delete1_Click);
    item(Edit1, Find1, "Find1", QStringLiteral("Find"), QKeySequence(Qt::CTRL | Qt::Key_F), &frmmain::Find1_Click);
    item(Edit1, FindNext1, "FindNext1", QStringLiteral("Find Next"), QKeySequence(Qt::Key_F3),
         &frmmain::FindNext1_Click);
    item(Edit1, Replace1, "Replace1", QStringLiteral("Replace"), QKeySequence(Qt::CTRL | Qt::Key_H),
         &frmmain::Replace1_Click);
    item(Edit1, SelectAll1, "SelectAll1", QStringLiteral("Select All"), {},
         &frmmain::SelectAll1_Click);
    item(Edit1, TimeDate1, "TimeDate1", QStringLiteral("Time/Date"), QKeySequence(Qt::Key_F5),
         &frmmain::TimeDate1_Click);

    // The edit commands' keys are the key table's, which the page view reads too.
    using edit::Command;
    // The pointers are copied into this list, so the loop must come after the items above have
    // been created.
    for (auto [a, c] : std::initializer_list<std::pair<QAction*, Command>>{{Undo1, Command::Undo}, {Cut1, Command::Cut}, {Copy1, Command::Copy},
             {Paste1, Command::Paste}, {Delete1, Command::Delete}, {SelectAll1, Command::SelectAll}})
        a->setShortcuts(editShortcuts(c));

    Format1 = menuBar()->addMenu(QStringLiteral("F&ormat"));
    Format1->setObjectName(QStringLiteral("Format1"));
    item(Format1, wordwrap1, "wordwrap1", QStringLiteral("Word Wrap"), {}, &frmmain::wordwrap1_Click);
    wordwrap1->setCheckable(true);
    item(Format1, wordcount1, "wordcount1", QStringLiteral("Word Count"), {}, &frmmain::wordcount1_Click);
    item(Format1, background1, "background1", QStringLiteral("Background"), {}, &frmmain::background1_Click);
    item(Format1, changecase, "changecase", QStringLiteral("Change Case"), {}, &frmmain::changecase_Click);
    item(Format1, Font1, "Font1", QStringLiteral("Font"), {}, &frmmain::Font1_Click);

    // Help has no items and is unavailable, as is Word Wrap: shown greyed out.
    help1 = menuBar()->addMenu(QStringLiteral("Help"));
    help1->setObjectName(QStringLiteral("help1"));
    help1->setEnabled(false);
    help1->menuAction()->setEnabled(false);
    wordwrap1->setEnabled(false);
}

// The first page's controls are made here at index 0. Both arrays must hold their entry before
// connectPage(0), which indexes them without a check.
void frmmain::buildPage0() {
    auto* t = new TextBox(ws_.page(0), SSTabnew->surface(0));
    t->setObjectName(QStringLiteral("txtcurrent0"));
    t->geometryTwips.Move(pageLayout::textLeft, pageLayout::firstPageTextTop);
    // Twips, 1440 to the inch: 15135 is about 10.5 inches, or 1009 pixels at 96 dpi.
    t->setWidth(15135);
    t->setHeight(10335);
    txtcurrent.push_back(t);

    auto* c = new CloseButton(SSTabnew->surface(0));
    c->setObjectName(QStringLiteral("cmdcancel0"));
    c->geometryTwips.Move(14880, 0);
    c->geometryTwips.setWidth(pageLayout::closeSize);
    c->geometryTwips.setHeight(pageLayout::closeSize);
    cmdcancel.push_back(c);
    connectPage(0);
}

// Call once for each page, after its controls are in the arrays: a second call would run each
// handler twice. The handlers capture `i` by value, so they go on reporting this index whatever
// page is current.
void frmmain::connectPage(int i) {
    connect(txtcurrent[size_t(i)], &TextBox::Change, this, [this, i] { txtcurrent_Change(i); });
    connect(txtcurrent[size_t(i)], &TextBox::MouseUp, this,
            [this, i](int b, int s, int x, int y) { txtcurrent_MouseUp(i, b, s, x, y); });
    connect(cmdcancel[size_t(i)], &QToolButton::clicked, this, [this, i] { cmdcancel_Click(i); });
    // In a scroll area the mouse and drop events go to the viewport, not to the view itself, so
    // the filter is set there.
    txtcurrent[size_t(i)]->viewport()->installEventFilter(this);
    txtcurrent[size_t(i)]->setAccessibleName(QStringLiteral("Page text"));
    // The tooltip is read once, so a tooltip set later does not change the accessible name.
    cmdcancel[size_t(i)]->setAccessibleName(cmdcancel[size_t(i)]->toolTip());
    connect(txtcurrent[size_t(i)], &TextView::clipboardRefused, this, [this] {
        msg().MsgBox(QStringLiteral("The clipboard did not take the text: nothing was cut or copied."), vbOKOnly);
    });
}

// Whole pixels cannot hold every twip value, so the width last set is returned as long as the
// frame still has the pixels it gave. At 15 twips to the pixel, 10007 gives 667 pixels, which
// would convert back to 10005; once the frame is dragged to 700, the answer is 10500.
int frmmain::Width() const {
    const int px = frameGeometry().width();
    return px == widthPx_ ? widthTwips_ : int(pxToTwips(px));
}
int frmmain::Height() const {
    const int px = frameGeometry().height();
    return px == heightPx_ ? heightTwips_ : int(pxToTwips(px));
}
void frmmain::setWidth(int t) {
    // The twips measure the whole frame but resize takes the inside, so the border's share is
    // subtracted: a frame of 667 with 8 of border asks for 659.
    const int extra = frameGeometry().width() - width();
    // Stored before the resize, because the resize event can run Form_Resize at once, and Width
    // should already answer with the new value there.
    widthTwips_ = t;
    widthPx_ = twipsToPx(t);
    resize(std::max(1, widthPx_ - extra), height());
    // Size limits can make the frame differ from the request; the real pixels are kept so that
    // Width still matches them.
    widthPx_ = frameGeometry().width();
}
void frmmain::setHeight(int t) {
    const int extra = frameGeometry().height() - height();
    heightTwips_ = t;
    heightPx_ = twipsToPx(t);
    resize(width(), std::max(1, heightPx_ - extra));
    heightPx_ = frameGeometry().height();
}

// Null when the focus is in another window, such as a dialog, or on a control that takes no text.
EditControl* frmmain::activeEditControl() const {
    QWidget* w = QApplication::focusWidget();
    if (!w || w->window() != this) return nullptr;
    if (auto* t = qobject_cast<TextBox*>(w)) return t;
    if (auto* s = qobject_cast<SearchBox*>(w)) return s;
    // The focus may be on a child of the text view; its parent is then the control wanted.
    if (auto* t = qobject_cast<TextBox*>(w->parentWidget())) return t;
    return nullptr;
}

// Throws when the workspace's current page has no view, so callers never get a null pointer.
TextBox* frmmain::currentText() const {
    const int i = ws_.currentPage();
    if (i < 0 || size_t(i) >= txtcurrent.size())
        throw PlatformError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(i));
    return txtcurrent[size_t(i)];
}

// A supplied service wins; otherwise one is made at the first call and kept by the window for
// later calls.
ProgressWindows& frmmain::progressWindows() {
    if (svc_.progress) return *svc_.progress;
    if (!ownProgress_) ownProgress_ = std::make_unique<QtProgressWindows>(this);
    return *ownProgress_;
}

void frmmain::showError(const std::exception& e) {
    const auto* pe = dynamic_cast<const PlatformError*>(&e);
    msg().MsgBox(pe ? pe->Description : QString::fromUtf8(e.what()), vbOKOnly);
}

void frmmain::End() {
    // Set first, so that a close arriving while the program ends is accepted without running
    // Form_Unload again.
    ended_ = true;
    // A clean end: nothing is left to bring back.
    ws_.end();
    if (svc_.ender) svc_.ender->End();
}

void frmmain::closeEvent(QCloseEvent* e) {
    // Logging out closes the window without a question: there is no one to answer it.
    if (ended_ || qApp->isSavingSession()) {
        e->accept();
        return;
    }
    bool cancel = false;
    Form_Unload(cancel);
    // End may have been called during Form_Unload; the window then closes even if `cancel` was
    // set.
    if (cancel && !ended_)
        e->ignore();
    else
        e->accept();
}

// Also reached through setWidth and setHeight, not just when a person drags the border.
void frmmain::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    Form_Resize();
}
