// The tab strip: hideable tabs, the selection moving off a hidden tab, and the controls
// placed on a tab showing only with it.
#include "platform/qt/tabstrip.h"
#include <QWidget>
#include <gtest/gtest.h>

TEST(TabStripTest, HidingTheSelectedTabSelectsAnotherAndNotifies) {
    TabStrip s;
    s.resize(800, 600);
    s.show();
    std::vector<int> clicks;
    QObject::connect(&s, &TabStrip::Click, [&](int) { clicks.push_back(s.Tab()); });
    s.setTabs(3);
    s.setTab(2);
    s.setCaption(QStringLiteral("two"));
    EXPECT_EQ(clicks, std::vector<int>({2}));
    EXPECT_EQ(s.TabCaption(2), QStringLiteral("two"));
    s.setTab(1);
    s.setTabVisible(1, false);
    ASSERT_EQ(clicks.size(), 3u);
    EXPECT_NE(s.Tab(), 1);
    EXPECT_TRUE(s.TabVisible(s.Tab()));
    EXPECT_TRUE(s.surface(s.Tab())->isVisible());
    EXPECT_FALSE(s.surface(1)->isVisible());
}

TEST(TabStripTest, ControlsShowOnlyWithTheirTab) {
    TabStrip s;
    s.resize(800, 600);
    s.show();
    s.setTabs(2);
    auto* a = new QWidget(&s);
    auto* c = new QWidget(&s);
    s.attach(a);  // tab 0 selected
    s.setTab(1);
    s.attach(c);
    EXPECT_FALSE(a->isVisible());
    EXPECT_TRUE(c->isVisible());
    s.setTab(0);
    EXPECT_TRUE(a->isVisible());
    EXPECT_FALSE(c->isVisible());
}
