#include "platform/qt/tabstrip.h"
#include <QAccessible>
#include <QAccessibleWidget>
#include <QTabBar>

TabStrip::TabStrip(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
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
    connect(bar_, &QTabBar::currentChanged, this, [this](int b) {
        // -1: the last tab on show went; the hidden one stays selected.
        if (b < 0) return;
        const int i = tabAt(b);
        if (i != current_) select(i);
    });
}

int TabStrip::barIndex(int i) const {
    int b = 0;
    for (int k = 0; k < i; ++k) b += shown_[size_t(k)] ? 1 : 0;
    return b;
}

int TabStrip::tabAt(int b) const {
    for (int k = 0; k < Tabs(); ++k)
        if (shown_[size_t(k)] && b-- == 0) return k;
    return -1;
}

void TabStrip::select(int i) {
    const int previous = current_;
    current_ = i;
    for (size_t k = 0; k < surfaces_.size(); ++k) surfaces_[k]->setVisible(int(k) == i);
    bar_->raise();
    emit Click(previous);
}

void TabStrip::setTabs(int n) {
    while (Tabs() < n) {
        const int i = Tabs();
        auto* s = new QWidget(this);
        s->setObjectName(QStringLiteral("SSTabnewPage%1").arg(i));
        s->setGeometry(rect());
        s->setVisible(false);
        surfaces_.push_back(s);
        captions_.emplace_back();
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
        shown_.back() = false;
        bar_->removeTab(barIndex(i));
    }
    delete surfaces_.back();
    surfaces_.pop_back();
    captions_.pop_back();
    shown_.pop_back();
    if (current_ >= Tabs()) current_ = Tabs() - 1;
    layoutBar();
}

void TabStrip::setTab(int i) {
    if (i == current_ || i < 0 || i >= Tabs()) return;
    if (shown_[size_t(i)])
        bar_->setCurrentIndex(barIndex(i));
    else
        select(i);  // a hidden tab can be made current by the program, as before
}

void TabStrip::setCaption(const QString& c) {
    captions_[size_t(current_)] = c;
    if (shown_[size_t(current_)]) bar_->setTabText(barIndex(current_), c);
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
    QAccessibleEvent e(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&e);
}

QRect TabStrip::tabRect(int i) const { return shown_.at(size_t(i)) ? bar_->tabRect(barIndex(i)) : QRect(); }

void TabStrip::attach(QWidget* control) {
    // Shown unless explicitly hidden: a child that was never shown still follows its parent.
    const bool shown = !control->isHidden() || !control->testAttribute(Qt::WA_WState_ExplicitShowHide);
    control->setParent(surfaces_.at(size_t(Tab())));
    control->setVisible(shown);
}

void TabStrip::layoutBar() {
    // Leave the right end of the header row free for the close buttons.
    const int room = std::max(0, width() - twipsToPx(600));
    bar_->setGeometry(0, 0, std::min(room, bar_->sizeHint().width()), bar_->sizeHint().height());
}

void TabStrip::resizeEvent(QResizeEvent*) {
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
            for (int i = 0; i < s->Tabs() && !closed; ++i) closed = s->surface(i) == w && !s->TabVisible(i);
            if (!closed) out.push_back(w);
        }
        return out;
    }
};

}  // namespace

QAccessibleInterface* tabStripAccessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("TabStrip"))
        if (auto* s = qobject_cast<TabStrip*>(object)) return new TabStripAccessible(s);
    return nullptr;
}
