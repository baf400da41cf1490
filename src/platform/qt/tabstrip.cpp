/*
 * Shows a row of tabs over stacked page widgets and lets single tabs be hidden while their page
 * and caption are kept. Tabs are numbered in captions_, shown_ and surfaces_, which grow and
 * shrink together, while the bar holds just the tabs on show; barIndex() and tabAt() convert
 * between the two. A change on the bar comes back through currentChanged to select(), which swaps
 * the pages and emits Click. Because that signal arrives during the bar call, shown_ must be
 * updated before the bar is. The rest describes strip, bar and tabs to assistive tools.
 */
#include "platform/qt/tabstrip.h"
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>
#include <map>

namespace {
// The strip's bar, a class of its own so that its accessible interface is ours.
class StripBar : public QTabBar {
    Q_OBJECT
public:
    using QTabBar::QTabBar;
};
}  // namespace

TabStrip::TabStrip(QWidget* parent) : QWidget(parent), bar_(new StripBar(this)) {
    // A static local, so the factory is installed once however many strips are made.
    static const bool accessibleInstalled = (QAccessible::installFactory(tabStripAccessibleFactory), true);
    (void)accessibleInstalled;
    bar_->setObjectName(QStringLiteral("SSTabnewBar"));
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
    bar_->setDrawBase(false);
    bar_->addTab(QStringLiteral("Untitled"));
    captions_.push_back(QStringLiteral("Untitled"));
    shown_.push_back(true);
    surfaces_.push_back(new QWidget(this));
    surfaces_.back()->setObjectName(QStringLiteral("SSTabnewPage0"));
    bar_->raise();
    // Connected after the first tab is added, so that tab causes no Click. The bar reports its own
    // position, which has to be turned into a tab number. Comparing with current_ keeps Click
    // quiet when a selected tab that was hidden as the last one on show returns to the empty bar.
    connect(bar_, &QTabBar::currentChanged, this, [this](int b) {
        // -1: the last tab on show went; the hidden one stays selected.
        if (b < 0) return;
        const int i = tabAt(b);
        if (i != current_) select(i);
    });
}

// Counts the tabs on show before i. With tab 1 of three hidden, tab 2 is at bar position 1. For a
// hidden tab the result is the place where it would be inserted, and tab i's own flag does not
// affect it.
int TabStrip::barIndex(int i) const {
    int b = 0;
    for (int k = 0; k < i; ++k) b += shown_[size_t(k)] ? 1 : 0;
    return b;
}

// The reverse of barIndex(): with tab 1 of three hidden, position 1 passes tab 0, skips tab 1 and
// gives tab 2. A position beyond the tabs on show gives -1.
int TabStrip::tabAt(int b) const {
    for (int k = 0; k < Tabs(); ++k)
        if (shown_[size_t(k)] && b-- == 0) return k;
    return -1;
}

void TabStrip::select(int i) {
    const int previous = current_;
    // Set before Click is emitted, so a handler sees the new tab as current and gets the old one
    // as the argument.
    current_ = i;
    for (size_t k = 0; k < surfaces_.size(); ++k) surfaces_[k]->setVisible(int(k) == i);
    bar_->raise();
    emit Click(previous);
}

// Only adds tabs; an n at or below the present count removes nothing.
void TabStrip::setTabs(int n) {
    while (Tabs() < n) {
        const int i = Tabs();
        auto* s = new QWidget(this);
        s->setObjectName(QStringLiteral("SSTabnewPage%1").arg(i));
        s->setGeometry(rect());
        s->setVisible(false);
        surfaces_.push_back(s);
        captions_.emplace_back();
        // The vectors must hold the new tab before addTab(): on an empty bar that call signals at
        // once, and the slot looks the tab up in shown_ and shows its surface.
        shown_.push_back(true);
        // The first tab on an empty bar becomes its current one, and so the strip's.
        bar_->addTab(QString());
    }
    layoutBar();
}

void TabStrip::removeLastTab() {
    const int i = Tabs() - 1;
    if (i <= 0) return;  // tab 0 is the window's own and stays
    if (shown_.back()) {
        // Cleared first so that the slot, called from within removeTab(), no longer counts this
        // tab. The surface is deleted afterwards because select() still walks over it.
        shown_.back() = false;
        bar_->removeTab(barIndex(i));
    }
    // Controls attached to this page are its children and are destroyed with it.
    delete surfaces_.back();
    surfaces_.pop_back();
    captions_.pop_back();
    shown_.pop_back();
    if (current_ >= Tabs()) current_ = Tabs() - 1;
    layoutBar();
}

void TabStrip::setTab(int i) {
    if (i == current_ || i < 0 || i >= Tabs()) return;
    // For a tab on show only the bar is told; its signal leads to select(), so calling select()
    // here too would emit Click twice.
    if (shown_[size_t(i)])
        bar_->setCurrentIndex(barIndex(i));
    else
        select(i);  // a hidden tab can be made current by the program, as before
}

void TabStrip::setCaption(const QString& c) { setTabCaption(current_, c); }

void TabStrip::setTabCaption(int i, const QString& c) {
    // The caption is stored even for a hidden tab, since setTabVisible() takes it from here when
    // the tab returns. at() throws for a bad index before anything changes.
    captions_.at(size_t(i)) = c;
    if (shown_[size_t(i)]) bar_->setTabText(barIndex(i), c);
    layoutBar();
}

void TabStrip::setTabVisible(int i, bool v) {
    if (shown_.at(size_t(i)) == v) return;
    shown_[size_t(i)] = v;
    // Removing the selected tab selects the next one on show to its right, else to its
    // left, and notifies; the bar does that itself.
    if (v)
        bar_->insertTab(barIndex(i), captions_[size_t(i)]);
    else
        bar_->removeTab(barIndex(i));
    layoutBar();
    // Hiding or showing a tab changes which surfaces TabStripAccessible lists, so assistive tools
    // are told to read the children again.
    QAccessibleEvent e(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&e);
}

QRect TabStrip::tabRect(int i) const { return shown_.at(size_t(i)) ? bar_->tabRect(barIndex(i)) : QRect(); }

void TabStrip::attach(QWidget* control) {
    // Shown unless explicitly hidden: a child that was never shown still follows its parent.
    const bool shown = !control->isHidden() || !control->testAttribute(Qt::WA_WState_ExplicitShowHide);
    // setParent() hides the control, which is why its state is read before and put back after.
    control->setParent(surfaces_.at(size_t(Tab())));
    control->setVisible(shown);
}

void TabStrip::layoutBar() {
    // Leave the right end of the header row free for the close buttons.
    const int room = std::max(0, width() - twipsToPx(600));
    // The bar takes its preferred width up to the room left. If 600 twips come to 40 pixels, a
    // 300-pixel strip has room for 260: a bar wanting 320 is cut to 260 and scrolls, one wanting
    // 180 keeps 180.
    bar_->setGeometry(0, 0, std::min(room, bar_->sizeHint().width()), bar_->sizeHint().height());
}

void TabStrip::resizeEvent(QResizeEvent*) {
    // Each surface fills the whole strip, header row included, so the bar has to be raised above
    // them to stay visible.
    for (QWidget* s : surfaces_) s->setGeometry(rect());
    layoutBar();
}

namespace {

class TabStripAccessible : public QAccessibleWidget {
public:
    explicit TabStripAccessible(TabStrip* s) : QAccessibleWidget(s) {}
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface* child(int index) const override {
        const std::vector<QWidget*> c = children();
        return index >= 0 && size_t(index) < c.size() ? QAccessible::queryAccessibleInterface(c[size_t(index)])
                                                      : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child) return -1;
        const std::vector<QWidget*> c = children();
        for (size_t k = 0; k < c.size(); ++k)
            if (c[k] == child->object()) return int(k);
        return -1;
    }

private:
    // The strip's own widgets in their order, less the surfaces of hidden tabs.
    std::vector<QWidget*> children() const {
        auto* s = static_cast<TabStrip*>(widget());
        std::vector<QWidget*> out;
        for (QObject* o : s->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow()) continue;
            bool closed = false;
            // Drops only surfaces of hidden tabs; the page of a tab that is on show but not
            // selected stays in the list.
            for (int i = 0; i < s->Tabs() && !closed; ++i) closed = s->surface(i) == w && !s->TabVisible(i);
            if (!closed) out.push_back(w);
        }
        return out;
    }
};

// One tab of the bar, by its place on the bar; what it reports is read from the bar each time.
class BarTabAccessible : public QAccessibleInterface {
public:
    BarTabAccessible(QTabBar* bar, int index) : bar_(bar), index_(index) {}
    // The object stands for a position, not a particular tab. When the bar shrinks, the highest
    // positions turn invalid and the others describe whatever tab is there now. The QPointer also
    // covers a bar already destroyed.
    bool isValid() const override { return bar_ && index_ < bar_->count(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return bar_ ? bar_->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(bar_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        if (!isValid()) return QString();
        if (t == QAccessible::Name) return qt_accStripAmp(bar_->tabText(index_));
        if (t == QAccessible::Description) return bar_->tabToolTip(index_);
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid()) return QRect();
        const QRect r = bar_->tabRect(index_);
        return QRect(bar_->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invisible = true;
            return s;
        }
        s.selectable = true;
        s.focusable = true;
        s.selected = bar_->currentIndex() == index_;
        // Keyboard focus belongs to the bar as a whole, so the selected tab reports it.
        s.focused = s.selected && bar_->hasFocus();
        s.disabled = !bar_->isTabEnabled(index_);
        s.invisible = !bar_->isVisible();
        s.offscreen = !bar_->rect().intersects(bar_->tabRect(index_));
        return s;
    }

private:
    static QString qt_accStripAmp(QString t) { return t.remove(QLatin1Char('&')); }
    QPointer<QTabBar> bar_;
    int index_;
};

// The bar: exactly its tabs, then its scroll buttons. Qt's own keeps the interfaces of
// tabs that were removed and goes on reporting them.
class StripBarAccessible : public QAccessibleWidget {
public:
    explicit StripBarAccessible(QTabBar* bar) : QAccessibleWidget(bar, QAccessible::PageTabList) {}
    ~StripBarAccessible() override {
        // These interfaces were registered by child() and have no QObject whose end would remove
        // them, so they are released here.
        for (const auto& [index, id] : tabs_) QAccessible::deleteAccessibleInterface(id);
    }
    int childCount() const override { return bar()->count() + int(buttons().size()); }
    // Tabs come first, then buttons: with three tabs, child(4) is the second button. A tab's
    // interface is registered on first request and reused, so the same position keeps giving the
    // same pointer.
    QAccessibleInterface* child(int index) const override {
        const int n = bar()->count();
        if (index < 0) return nullptr;
        if (index >= n) {
            const auto b = buttons();
            return size_t(index - n) < b.size() ? QAccessible::queryAccessibleInterface(b[size_t(index - n)]) : nullptr;
        }
        auto it = tabs_.find(index);
        if (it == tabs_.end())
            it = tabs_.emplace(index, QAccessible::registerAccessibleInterface(new BarTabAccessible(bar(), index)))
                     .first;
        return QAccessible::accessibleInterface(it->second);
    }
    // Compares interface pointers, since a tab's object() is null; this relies on child()
    // returning the same interface each time.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (int k = 0; k < childCount(); ++k)
            if (this->child(k) == child) return k;
        return -1;
    }

private:
    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }
    std::vector<QWidget*> buttons() const {
        std::vector<QWidget*> b;
        for (QToolButton* t : bar()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly)) b.push_back(t);
        return b;
    }
    // Keyed by bar position; mutable because the const child() fills it on demand.
    mutable std::map<int, QAccessible::Id> tabs_;
};

}  // namespace

// A null result leaves the object to Qt's other factories. The checked casts here are what the
// static_casts in the two accessible classes rely on.
QAccessibleInterface* tabStripAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TabStrip"))
        if (auto* s = qobject_cast<TabStrip*>(object)) return new TabStripAccessible(s);
    if (className == QLatin1String("StripBar"))
        if (auto* b = qobject_cast<QTabBar*>(object)) return new StripBarAccessible(b);
    return nullptr;
}

#include "tabstrip.moc"
