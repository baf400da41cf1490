// Files named on the command line or dropped on the window open as Open would.
#include "support/harness.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

class CommandLineTest : public WindowTest {
protected:
    // Indexes of the tabs still visible. A closed page hides its tab and the others keep their
    // indexes, so {1, 2} means that page 0 was closed.
    std::vector<int> openTabs() const {
        std::vector<int> v;
        for (int i = 0; i < w->SSTabnew->Tabs(); ++i)
            if (w->SSTabnew->TabVisible(i)) v.push_back(i);
        return v;
    }
};

TEST_F(CommandLineTest, FilesOpenInPagesOfTheirOwnAndTheUntouchedFirstPageGoes) {
    const QString a = makeFile("a.txt", "alpha\n"), b = makeFile("b.txt", "bravo\n");
    w->openCommandLineFiles({a, b});
    EXPECT_EQ(openTabs(), std::vector<int>({1, 2}));
    // addedPages is one less than the number of open pages: two files added two pages, and closing
    // page 0 took one off again.
    EXPECT_EQ(state().addedPages, 1);
    EXPECT_EQ(w->windowTitle(), b + "-Scrivlet");
    // The file has a bare LF; the page holds its line breaks as CR LF.
    EXPECT_EQ(page(1).Text(), QStringLiteral("alpha\r\n"));
    EXPECT_EQ(w->SSTabnew->TabCaption(2), QStringLiteral("b"));
    EXPECT_TRUE(state().pages[1].pageSaved && state().pages[2].pageSaved);
}

TEST_F(CommandLineTest, ARelativeNameOpensWithItsFullPath) {
    makeFile("notes.txt", "x");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    w->openCommandLineFiles({"notes.txt"});
    // The current directory belongs to the whole process, so it is put back before the check, and
    // a failure cannot carry it into later tests.
    QDir::setCurrent(cwd);
    EXPECT_EQ(state().pageTitle, QDir::toNativeSeparators(tempPath("notes.txt")));
}

TEST_F(CommandLineTest, AMissingFileIsReportedAndTheFirstPageStays) {
    const QString missing = tempPath("missing.txt");
    // The answer is scripted before the call, because the message box is raised while the files
    // are being opened.
    msg.expect(vbOK);
    w->openCommandLineFiles({missing});
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_NE(msg.shown[0].prompt.indexOf(missing), -1);
    EXPECT_EQ(openTabs(), std::vector<int>({0}));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Untitled-Scrivlet"));
}

TEST_F(CommandLineTest, AFirstPageWithTextIsKept) {
    typeText("draft");
    const QString a = makeFile("a.txt", "alpha");
    w->openCommandLineFiles({a});
    EXPECT_EQ(openTabs(), std::vector<int>({0, 1}));
}

TEST_F(CommandLineTest, DroppedFilesOpenAsOpenWould) {
    const QString a = makeFile("a.txt", "alpha"), b = makeFile("b.txt", "bravo");
    QMimeData data;
    // Three URLs, but only two are local files; the web address must add no page and raise no
    // message.
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl("https://example.invalid/x.txt")});
    QWidget* target = page(0).viewport();  // dropped on the page
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    // A real drag delivers a drop only after its enter was accepted, so the events are sent in
    // that order. sendEvent returns once the event is handled, so the pages can be checked
    // straight away.
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // Page 0 stays open here although it is untouched; on the command line path it would have
    // given way to the files.
    EXPECT_EQ(openTabs(), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(page(2).Text(), QStringLiteral("bravo"));
    EXPECT_EQ(w->windowTitle(), b + "-Scrivlet");
    EXPECT_TRUE(page(0).Text().isEmpty()) << "the names were not dropped in as text";
}
