// The real progress dialog: hidden for short work, window-modal with a percentage once the
// threshold has passed, and its Cancel button stops the work.
#include "platform/qt/progressdialog.h"
#include <QMainWindow>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Drives the dialog through begin and step against a real main window, choosing by the threshold
// whether it may appear. The threshold is a static shared by the whole process, so a guard object
// sets it for one test and puts the old value back on scope exit, even when an ASSERT returns
// early.
struct Threshold {
    explicit Threshold(int ms) : old(QtProgressWindows::thresholdMs) { QtProgressWindows::thresholdMs = ms; }
    ~Threshold() { QtProgressWindows::thresholdMs = old; }
    int old;
};
QProgressDialog* dialogOf(QWidget& window) { return window.findChild<QProgressDialog*>(); }
}  // namespace

TEST(ProgressDialogTest, ShortWorkShowsNothing) {
    QMainWindow window;
    window.show();
    // A minute is far longer than eleven steps take, so the dialog exists as a child of the window
    // but stays hidden.
    Threshold t(60000);
    QtProgressWindows windows(&window);
    const auto p = windows.begin(QStringLiteral("Working..."));
    for (int i = 0; i <= 10; ++i) EXPECT_TRUE(p->step(i, 10));
    ASSERT_NE(dialogOf(window), nullptr);
    EXPECT_FALSE(dialogOf(window)->isVisible());
    EXPECT_FALSE(p->cancelled());
}

TEST(ProgressDialogTest, LongWorkShowsAWindowModalPercentageThatCancelStops) {
    QMainWindow window;
    window.show();
    Threshold t(0);
    QtProgressWindows windows(&window);
    const auto p = windows.begin(QStringLiteral("Opening big.txt..."));
    // The value is a percentage, not the raw count: 250 of 1000 gives 25.
    EXPECT_TRUE(p->step(250, 1000));
    QProgressDialog* d = dialogOf(window);
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->windowModality(), Qt::WindowModal);
    EXPECT_EQ(d->labelText(), QStringLiteral("Opening big.txt..."));
    EXPECT_EQ(d->value(), 25);
    EXPECT_TRUE(p->step(500, 1000));
    EXPECT_EQ(d->value(), 50);

    QPushButton* cancel = d->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    // The click is reported through the next step, whose false result tells the caller to stop.
    EXPECT_FALSE(p->step(600, 1000));
    EXPECT_TRUE(p->cancelled());
    EXPECT_FALSE(p->step(700, 1000)) << "once cancelled, the work stays stopped";
}
