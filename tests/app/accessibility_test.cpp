// A screen reader can name every control of the window.
#include "support/harness.h"
#include <QAbstractButton>
#include <QAccessible>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>
#include "platform/qt/closebutton.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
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

namespace {

// What a screen reader finds walking down from the window: the page tabs' names in order,
// and the page controls it can reach.
struct Walk {
    QStringList tabs;
    std::vector<QObject*> objects;
};

void walk(QAccessibleInterface* i, Walk& out, int depth = 0) {
    if (!i || depth > 40) return;
    if (i->role() == QAccessible::PageTab) {
        EXPECT_FALSE(i->state().invisible) << "a tab the tree reports is hidden";
        out.tabs << i->text(QAccessible::Name);
    }
    if (i->object()) out.objects.push_back(i->object());
    for (int k = 0; k < i->childCount(); ++k) walk(i->child(k), out, depth + 1);
}

Walk walkWindow(QWidget* window) {
    Walk out;
    walk(QAccessible::queryAccessibleInterface(window), out);
    return out;
}

bool reaches(const Walk& walked, QObject* o) {
    return std::find(walked.objects.begin(), walked.objects.end(), o) != walked.objects.end();
}

}  // namespace

TEST_F(AccessibilityTest, TheTreeHoldsExactlyTheOpenPagesInOrder) {
    // Pages 0 to 4, each captioned after a file.
    const char* names[] = {"zero", "one", "two", "three"};
    for (const char* n : names) {
        const QString p = tempPath(QString::fromLatin1(n) + QStringLiteral(".txt"));
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        dialogs.expectFile("open", p);
        w->Open1_Click();
    }
    const struct {
        int close;  // the page closed before the walk (-1: none)
        QStringList tabs;
    } steps[] = {
        {-1, {"Untitled", "zero", "one", "two", "three"}},
        {2, {"Untitled", "zero", "two", "three"}},
        {0, {"zero", "two", "three"}},
        {4, {"zero", "two"}},
        {1, {"two"}},
        {3, {}},  // the last page: its tab, text area and close button go as well
    };
    std::vector<int> closed;
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << "after closing page " << s.close);
        if (s.close >= 0) {
            w->SSTabnew->setTab(s.close);
            ASSERT_EQ(state().currentPage, s.close);
            w->cmdcancel_Click(s.close);
            closed.push_back(s.close);
        }
        const Walk walked = walkWindow(w.get());
        EXPECT_EQ(walked.tabs, s.tabs);
        for (int i = 0; i <= state().lastPageIndex; ++i) {
            const bool open = std::find(closed.begin(), closed.end(), i) == closed.end();
            EXPECT_EQ(reaches(walked, w->txtcurrent[size_t(i)]), open) << "text area of page " << i;
            EXPECT_EQ(reaches(walked, w->cmdcancel[size_t(i)]), open) << "close button of page " << i;
        }
    }
}
