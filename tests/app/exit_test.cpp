// Exit, the window's close box, and New Window.
#include "support/harness.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/panel.h"
#include "platform/qt/qtservices.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QTest>

namespace {
// The one question that both Exit and the close box must ask, word for word.
const QString kQuestion = QStringLiteral("Do you want to close application without saving any file?");
}

class ExitTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Qt gives a widget the keyboard focus only in the active window, and the focus checks
        // below depend on that.
        w->activateWindow();
    }
    // Each new page becomes the current one, so text typed after this call goes into the last page
    // added.
    void addPages(int n) {
        for (int i = 0; i < n; ++i) w->newtab1_Click();
    }
    void selectPage(int i) { w->SSTabnew->setTab(i); }
};

TEST_F(ExitTest, EndsAtOnceWhenEveryOpenPageIsSaved) {
    // Untouched page 0, page 1 emptied again by the user, page 2 with text marked saved.
    addPages(2);
    selectPage(1);
    typeText(QStringLiteral("x"));
    // Typing changed the page, but deleting the text again makes it count as saved, because an
    // empty new page has nothing to lose.
    QTest::keyClick(&current(), Qt::Key_Backspace);
    ASSERT_TRUE(state().pages[1].pageSaved);
    selectPage(2);
    current().setText(QStringLiteral("written to disk"));
    // No file is written here; the flag alone tells Exit that the text is safe to drop.
    w->workspace().setPageSaved(2, true);
    w->Exit1_Click();
    // The scripted ender only counts the request to end, so the test process and the window live
    // on after Exit.
    EXPECT_EQ(ender.ends, 1);
    EXPECT_TRUE(msg.shown.empty());
}

TEST_F(ExitTest, EndsAtOnceWhenEveryPageIsClosed) {
    typeText(QStringLiteral("dropped"));
    msg.expect(vbNo);  // the page's own save question
    w->cmdcancel_Click(0);
    ASSERT_FALSE(state().pagesOpen);
    // Drops the page's own save question from the record, so that the check below sees only what
    // Exit asks.
    msg.shown.clear();
    w->Exit1_Click();
    EXPECT_EQ(ender.ends, 1);
    EXPECT_TRUE(msg.shown.empty());
}

TEST_F(ExitTest, AChangedPageAsksAndOnlyYesEnds) {
    const struct {
        int answer;
        int ends;
    } cases[] = {{vbYes, 1}, {vbNo, 0}, {vbCancel, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Only these two records start afresh. The pages of earlier passes stay open and changed,
        // so the window has two, three and then four pages.
        ender.ends = 0;
        msg.shown.clear();
        addPages(1);
        typeText(QStringLiteral("unsaved work"));
        selectPage(0);  // the changed page need not be the current one
        // The focus is moved into the search box first; otherwise its return to the page after No
        // or Cancel could not be told from its never having left.
        w->frameFind->show();
        w->txttoFind->setFocus();
        ASSERT_EQ(QApplication::focusWidget(), w->txttoFind);
        msg.expect(c.answer, kQuestion);
        w->Exit1_Click();
        ASSERT_EQ(msg.shown.size(), 1u);
        EXPECT_EQ(msg.shown[0].buttons, vbYesNoCancel + vbQuestion);
        EXPECT_EQ(msg.shown[0].title, QStringLiteral("Scrivlet"));
        EXPECT_EQ(state().answer, QString::number(c.answer));
        EXPECT_EQ(ender.ends, c.ends);
        EXPECT_EQ(page(state().lastPageIndex).Text(), QStringLiteral("unsaved work"));
        EXPECT_FALSE(state().pages[size_t(state().lastPageIndex)].pageSaved);
        if (c.ends == 0) EXPECT_EQ(QApplication::focusWidget(), &page(0)) << "focus back on the current page";
    }
}

TEST_F(ExitTest, ClosedPagesPlayNoPart) {
    // Pages 0 to 2; page 0 changed and closed with No, so its flag stays false.
    addPages(2);
    selectPage(0);
    typeText(QStringLiteral("thrown away"));
    msg.expect(vbNo);
    w->cmdcancel_Click(0);
    ASSERT_FALSE(w->SSTabnew->TabVisible(0));
    ASSERT_FALSE(state().pages[0].pageSaved);
    msg.shown.clear();

    w->Exit1_Click();
    EXPECT_EQ(ender.ends, 1) << "only the closed page was changed";
    EXPECT_TRUE(msg.shown.empty());

    ender.ends = 0;
    selectPage(2);
    typeText(QStringLiteral("kept"));
    msg.expect(vbNo, kQuestion);
    w->Exit1_Click();
    EXPECT_EQ(ender.ends, 0);
    // Page 0 also has a false flag, but it is closed. A scan that looked at flags alone would
    // answer 0 here.
    EXPECT_EQ(w->workspace().firstUnsavedOpenPage(), 2) << "the scan stops at the first open changed page";
}

TEST_F(ExitTest, CloseBoxAsksTheSameAndKeepsTheWindowOnNoOrCancel) {
    typeText(QStringLiteral("unsaved"));
    // The refusing answers come first, since Yes hides the window and ends the test's use of it. A
    // false return from close() means that the window turned the close event down.
    for (int answer : {vbNo, vbCancel}) {
        msg.expect(answer, kQuestion);
        EXPECT_FALSE(w->close());
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(ender.ends, 0);
        EXPECT_EQ(current().Text(), QStringLiteral("unsaved"));
    }
    msg.expect(vbYes, kQuestion);
    EXPECT_TRUE(w->close());
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(ender.ends, 1);
}

TEST_F(ExitTest, CloseBoxWithNothingUnsavedClosesWithoutAQuestion) {
    EXPECT_TRUE(w->close());
    EXPECT_EQ(ender.ends, 1);
    EXPECT_TRUE(msg.shown.empty());
}

TEST_F(ExitTest, NewWindowLaunchesScrivletBesideTheRunningProgram) {
    QTest::keyClick(w.get(), Qt::Key_N, Qt::ControlModifier);
    ASSERT_EQ(shell.launched.size(), 1u);
    // The program is looked for in the folder of the running one, not on the search path.
    EXPECT_EQ(shell.launched[0],
              QDir::toNativeSeparators(QCoreApplication::applicationDirPath() + QStringLiteral("/scrivlet")));
    EXPECT_TRUE(msg.shown.empty());
    EXPECT_EQ(ender.ends, 0);
}

// The real launcher: no shell, no arguments, nothing for a missing or non-program file.
TEST(DetachedShellTest, StartsAProgramWithoutArgumentsAndNothingElse) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString program = dir.filePath(QStringLiteral("scrivlet"));
    QFile f(program);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The script writes its argument count to a temporary file and then renames it, so the marker
    // appears only when complete. Written directly, it could be seen while still empty. arg()
    // fills in all three places marked %1.
    f.write(QStringLiteral("#!/bin/sh\necho \"$#\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(marker).toUtf8());
    f.close();

    DetachedShell shell;
    EXPECT_FALSE(shell.launch(program)) << "not executable";
    EXPECT_FALSE(shell.launch(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(shell.launch(dir.path())) << "a folder";
    // Launching does not wait for the program, so a script started by mistake gets time to leave
    // its marker before the check.
    QTest::qWait(200);
    EXPECT_FALSE(QFile::exists(marker));

    // The same file gains only the owner's execute bit, which shows that the missing permission
    // was what held the first launch back.
    f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    EXPECT_TRUE(shell.launch(program));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 5000));
    QFile out(marker);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // `$#` is the number of arguments the script received.
    EXPECT_EQ(out.readAll().trimmed(), QByteArray("0"));
}
