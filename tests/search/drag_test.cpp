// Dragging the three tool panels.
#include "support/harness.h"
#include "platform/qt/panel.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/units.h"
#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cmath>

namespace {
using Handler = void (frmmain::*)(int, int, float, float);
struct PanelHandlers {
    const char* name;
    Panel* frmmain::*panel;
    Handler down, up;
};
const PanelHandlers kPanels[] = {
    {"frameFind", &frmmain::frameFind, &frmmain::frameFind_MouseDown, &frmmain::frameFind_MouseUp},
    {"frmeFindReplace", &frmmain::frmeFindReplace, &frmmain::frmeFindReplace_MouseDown,
     &frmmain::frmeFindReplace_MouseUp},
    {"framechangecase", &frmmain::framechangecase, &frmmain::framechangecase_MouseDown,
     &frmmain::framechangecase_MouseUp},
};
}  // namespace

using DragHandlerTest = WindowTest;

TEST_F(DragHandlerTest, ReleaseMovesByThePointersTravel) {
    struct Row {
        float pressX, pressY, releaseX, releaseY;
        int left, top;
    };
    const Row rows[] = {
        {100, 50, 400, 250, 1140, 1200},        // the pointer's travel, measured from the panel's corner
        {100, 50, 100, 50, 840, 1000},          // press and release at one point: no move
        {300, 200, -2000, -1500, -1460, -700},  // no limits: out of the window
    };
    for (const PanelHandlers& p : kPanels) {
        for (const Row& r : rows) {
            Panel* panel = w.get()->*p.panel;
            panel->Move(840, 1000);
            (w.get()->*p.down)(1, 0, r.pressX, r.pressY);
            (w.get()->*p.up)(1, 0, r.releaseX, r.releaseY);
            EXPECT_EQ(panel->Left(), r.left) << p.name << " release at " << r.releaseX;
            EXPECT_EQ(panel->Top(), r.top) << p.name << " release at " << r.releaseY;
        }
    }
}

TEST_F(DragHandlerTest, PressRoundsHalvesToEven) {
    struct Row {
        float x;
        int expected;
    };
    const Row rows[] = {{100.5f, 100}, {101.5f, 102}, {-0.5f, 0}, {99.49f, 99}, {7.5f, 8}};
    for (const Row& r : rows) {
        w->frmeFindReplace_MouseDown(2, 1, r.x, r.x);
        EXPECT_EQ(state().dragX, r.expected) << r.x;
        EXPECT_EQ(state().dragY, r.expected) << r.x;
    }
}

// Real pointer presses and releases, delivered through the window as the window system
// delivers them. Pointer positions are whole pixels, so these run where a pixel is 10
// twips (144 DPI): the presses then fall on the twips values of the example exactly.
class RealDragTest : public WindowTest {
protected:
    void SetUp() override {
        if (std::abs(pxToTwips(1) - 10.0) > 1e-9) GTEST_SKIP() << "runs at 144 DPI from PanelDrag.RealMouseEvents";
        WindowTest::SetUp();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    }
    // A point of a panel (in its own pixels) in window coordinates.
    QPoint at(QWidget* inside, QPoint local) const { return inside->mapTo(w.get(), local); }
    void pressRelease(Qt::MouseButton b, QPoint press, QPoint release) {
        QTest::mousePress(w->windowHandle(), b, {}, press);
        QTest::mouseRelease(w->windowHandle(), b, {}, release);
    }
    void open(Panel* p) {
        if (p == w->frameFind)
            w->Find1_Click();
        else if (p == w->frmeFindReplace)
            w->Replace1_Click();
        else {
            p->show();
            p->Move(840, 1000);
        }
    }
};

TEST_F(RealDragTest, EveryPanelMovesByTheTravelWithAnyButton) {
    for (const PanelHandlers& ph : kPanels) {
        for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
            Panel* p = w.get()->*ph.panel;
            open(p);
            ASSERT_EQ(p->Left(), 840);
            // Press at X 100, Y 50 (twips inside the panel), release at X 400, Y 250.
            pressRelease(b, at(p, QPoint(10, 5)), at(p, QPoint(40, 25)));
            EXPECT_EQ(state().dragX, 100) << ph.name;
            EXPECT_EQ(state().dragY, 50) << ph.name;
            EXPECT_EQ(p->Left(), 1140) << ph.name << " button " << int(b);
            EXPECT_EQ(p->Top(), 1200) << ph.name << " button " << int(b);
            EXPECT_TRUE(p->Visible());
        }
    }
}

TEST_F(RealDragTest, APressOnAControlMovesNothing) {
    w->Find1_Click();
    w->Replace1_Click();
    w->Find1_Click();
    const std::vector<std::pair<Panel*, QWidget*>> rows = {
        {w->frameFind, w->Label3},       {w->frameFind, w->cmdFindNext},  // disabled at start-up
        {w->frameFind, w->cmdCancle},    {w->frameFind, w->txttoFind},        {w->frmeFindReplace, w->Label1},
        {w->frmeFindReplace, w->Label2}, {w->frmeFindReplace, w->cmdReplace}, {w->framechangecase, w->opup},
        {w->framechangecase, w->cmdok},
    };
    for (auto [panel, control] : rows) {
        open(panel);
        w->workspace().grab(-7, -7);
        const QPoint centre = at(control, control->rect().center());
        // Released away from the control, so a button is not clicked.
        pressRelease(Qt::LeftButton, centre, centre + QPoint(30, 20));
        EXPECT_EQ(panel->Left(), 840) << control->objectName().toStdString();
        EXPECT_EQ(panel->Top(), 1000) << control->objectName().toStdString();
        EXPECT_EQ(state().dragX, -7) << control->objectName().toStdString();
        EXPECT_TRUE(panel->Visible()) << control->objectName().toStdString();
    }
}

// Runs the RealDragTest cases in a child process whose offscreen screen has 144 DPI.
TEST(PanelDrag, RealMouseEvents) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    QFile f(config);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"screens": [{"name": "OffscreenScreen", "x": 0, "y": 0, "width": 1600, "height": 1000,
                "logicalDpi": 144, "logicalBaseDpi": 144, "dpr": 1}]})");
    f.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=RealDragTest.*")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 2 tests.")) << out.toStdString();
    EXPECT_FALSE(out.contains("SKIPPED")) << out.toStdString();
}
