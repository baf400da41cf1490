#pragma once
#include "platform/qt/units.h"
#include <QWidget>
#include <vector>

class QTabBar;

// The tab strip: one tab per page index (0-based, handed out once and never reused), tabs
// that are hidden rather than closed, and one surface per tab that holds that tab's
// controls in strip coordinates (header row included). Only the selected tab's surface
// shows. A hidden tab is taken out of the bar, and its surface out of the accessibility
// tree, so that assistive technology names exactly the pages on show; the strip's indexes
// stay those of the pages.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);
    int Tabs() const { return int(surfaces_.size()); }
    void setTabs(int n);
    // Takes the last tab and its surface (with every control on it) away, as if it had
    // never been added.
    void removeLastTab();
    int TabsPerRow() const { return tabsPerRow_; }
    void setTabsPerRow(int n) { tabsPerRow_ = n; }
    int Tab() const { return current_; }
    void setTab(int i);
    QString Caption() const { return TabCaption(current_); }
    void setCaption(const QString& c);
    void setTabCaption(int i, const QString& c);
    QString TabCaption(int i) const { return captions_.at(size_t(i)); }
    bool TabVisible(int i) const { return shown_.at(size_t(i)); }
    void setTabVisible(int i, bool v);
    // Places a control on the selected tab.
    void attach(QWidget* control);
    QWidget* surface(int tab) const { return surfaces_.at(size_t(tab)); }
    // Where tab i sits on the bar (bar coordinates); empty while it is hidden.
    QRect tabRect(int i) const;
    QTabBar* bar() const { return bar_; }
    TwipsGeometry geometryTwips{this};

signals:
    // After every change of the selected tab, by the user or the program.
    void Click(int previousTab);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutBar();
    // The bar's index of tab i (shown), and the tab at a bar index.
    int barIndex(int i) const;
    int tabAt(int barIndex) const;
    void select(int i);
    QTabBar* bar_;
    std::vector<QWidget*> surfaces_;
    std::vector<QString> captions_;
    std::vector<bool> shown_;
    int tabsPerRow_ = 1;
    int current_ = 0;
};

// The strip's accessible interface: the bar and the surfaces of the tabs on show.
class QAccessibleInterface;
QAccessibleInterface* tabStripAccessibleFactory(const QString& className, QObject* object);
