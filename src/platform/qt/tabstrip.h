#pragma once
#include "platform/units.h"
#include <QWidget>
#include <vector>

class QTabBar;

// The tab strip: tabs that are hidden rather than removed, and one surface per tab that
// holds that tab's controls in strip coordinates (header row included). Only the selected
// tab's surface shows.
class TabStrip : public QWidget {
    Q_OBJECT
public:
    explicit TabStrip(QWidget* parent = nullptr);
    int Tabs() const;
    void setTabs(int n);
    int TabsPerRow() const { return tabsPerRow_; }
    void setTabsPerRow(int n) { tabsPerRow_ = n; }
    int Tab() const;
    void setTab(int i);
    QString Caption() const;
    void setCaption(const QString& c);
    QString TabCaption(int i) const;
    bool TabVisible(int i) const;
    void setTabVisible(int i, bool v);
    // Places a control on the selected tab.
    void attach(QWidget* control);
    QWidget* surface(int tab) const { return surfaces_.at(size_t(tab)); }
    QTabBar* bar() const { return bar_; }
    TwipsGeometry geometryTwips{this};

signals:
    // After every change of the selected tab, by the user or the program.
    void Click(int previousTab);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void layoutBar();
    QTabBar* bar_;
    std::vector<QWidget*> surfaces_;
    int tabsPerRow_ = 1;
    int current_ = 0;
};
