// A screen reader can name every control of the window.
#include "support/harness.h"
#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include "platform/qt/textview/textview.h"

using AccessibilityTest = WindowTest;

static QString accessibleName(QObject* o) {
    QAccessibleInterface* i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QString();
}

TEST_F(AccessibilityTest, EveryControlHasAName) {
    w->newtab1_Click();  // a page made later is named too
    int checked = 0;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        const bool interactive = qobject_cast<QAbstractButton*>(c) || qobject_cast<QLineEdit*>(c) ||
                                 qobject_cast<TextView*>(c) || qobject_cast<QGroupBox*>(c);
        // Qt's own scroll and overflow buttons of the tab bar and menu bar are not ours.
        if (!interactive || qobject_cast<QTabBar*>(c->parentWidget()) || qobject_cast<QMenuBar*>(c->parentWidget()))
            continue;
        ++checked;
        EXPECT_FALSE(accessibleName(c).trimmed().isEmpty())
            << c->metaObject()->className() << " " << c->objectName().toStdString();
    }
    EXPECT_GT(checked, 20);
    for (QAction* a : w->menuBar()->actions()) {
        EXPECT_FALSE(a->text().isEmpty());
        if (a->menu())
            for (QAction* item : a->menu()->actions()) EXPECT_FALSE(item->text().trimmed().isEmpty());
    }
}

TEST_F(AccessibilityTest, SearchBoxesAreNamedAfterTheirLabels) {
    EXPECT_EQ(accessibleName(w->findChild<QLineEdit*>("txttoFind")), QStringLiteral("Find what"));
    EXPECT_EQ(accessibleName(w->findChild<QLineEdit*>("txtFind")), QStringLiteral("Find what"));
    EXPECT_EQ(accessibleName(w->findChild<QLineEdit*>("txtreplaceWith")), QStringLiteral("Replace with"));
}
