#include "platform/qt/tabstrip.h"
#include <QTabBar>

TabStrip::TabStrip(QWidget* parent) : QWidget(parent), bar_(new QTabBar(this)) {
    bar_->setObjectName(QStringLiteral("SSTabnewBar"));
    bar_->setExpanding(false);
    bar_->setUsesScrollButtons(true);
    bar_->setDrawBase(false);
    bar_->addTab(QStringLiteral("Untitled"));
    surfaces_.push_back(new QWidget(this));
    surfaces_.back()->setObjectName(QStringLiteral("SSTabnewPage0"));
    bar_->raise();
    connect(bar_, &QTabBar::currentChanged, this, [this](int i) {
        if (i < 0) return;
        const int previous = current_;
        current_ = i;
        for (size_t k = 0; k < surfaces_.size(); ++k) surfaces_[k]->setVisible(int(k) == i);
        bar_->raise();
        emit Click(previous);
    });
}

int TabStrip::Tabs() const { return bar_->count(); }

void TabStrip::setTabs(int n) {
    while (bar_->count() < n) {
        const int i = bar_->addTab(QString());
        auto* s = new QWidget(this);
        s->setObjectName(QStringLiteral("SSTabnewPage%1").arg(i));
        s->setGeometry(rect());
        s->setVisible(false);
        surfaces_.push_back(s);
    }
    layoutBar();
}

int TabStrip::Tab() const { return bar_->currentIndex(); }
void TabStrip::setTab(int i) { bar_->setCurrentIndex(i); }
QString TabStrip::Caption() const { return bar_->tabText(bar_->currentIndex()); }
void TabStrip::setCaption(const QString& c) {
    bar_->setTabText(bar_->currentIndex(), c);
    layoutBar();
}
QString TabStrip::TabCaption(int i) const { return bar_->tabText(i); }
bool TabStrip::TabVisible(int i) const { return bar_->isTabVisible(i); }
void TabStrip::setTabVisible(int i, bool v) {
    bar_->setTabVisible(i, v);
    layoutBar();
}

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
