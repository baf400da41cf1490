// Files named on the command line or dropped on the window open as Open would.
#include "support/harness.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QCoreApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

// Opens temporary files through the window's command-line entry point, or by sending it drag and
// drop events, and checks what the user would then see. The visible tabs are compared by page
// index, together with page text, window title and the message boxes shown. Answers to message
// boxes are scripted before the call that raises them, since the call runs through to its end. The
// cases differ mainly in whether page 0 survives: it gives way to a file that opens from the
// command line, but stays if it holds text, if no file opens, or if the files were dropped.
class CommandLineTest : public WindowTest {
protected:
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
    // The count is one less than the pages open: pages 1 and 2 give 1, although the highest index
    // is 2.
    EXPECT_EQ(state().addedPages, 1);
    EXPECT_EQ(w->windowTitle(), b + "-Scrivlet");
    // The file holds a bare LF; the page holds its lines with CR LF.
    EXPECT_EQ(page(1).Text(), QStringLiteral("alpha\r\n"));
    EXPECT_EQ(w->SSTabnew->TabCaption(2), QStringLiteral("b"));
    EXPECT_TRUE(state().pages[1].pageSaved && state().pages[2].pageSaved);
}

TEST_F(CommandLineTest, TenFilesFillTheTenPagesAndTheFilesPastTheRoomAreNamed) {
    // The untouched first page gives way to the first file, so ten files open; past the
    // room, New Tab's sentence and the files that did not open, once.
    const struct {
        const char* what;
        int files;
        bool typeInFirstPage;
        int missingFirst;  // how many of the first files do not exist
        int opened;
    } cases[] = {
        {"ten files", 10, false, 0, 10},
        {"twelve files", 12, false, 0, 10},
        {"ten files, the first page typed in", 10, true, 0, 9},
        {"the first file missing: the page gives way to the second", 11, false, 1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fixture is rebuilt by hand so that each row starts from a new window with only its
        // first page.
        TearDown();
        SetUp();
        msg.shown.clear();
        if (c.typeInFirstPage) typeText("draft");
        QStringList files, names;
        for (int i = 1; i <= c.files; ++i) {
            const QString name = QStringLiteral("f%1.txt").arg(i);
            files << (i <= c.missingFirst ? tempPath(QStringLiteral("missing.txt"))
                                          : makeFile(name, QByteArray("text ") + QByteArray::number(i)));
        }
        // Queued ahead of the sentence about room, because the missing files come first in the
        // list.
        for (int i = 0; i < c.missingFirst; ++i) msg.expect(vbOK);  // cannot be opened, said by name
        const int room = c.typeInFirstPage ? 9 : 10;
        // Twelve files leave 12 - 0 - 10 = 2 past the room, f11 and f12; ten files beside a
        // typed-in page leave 10 - 0 - 9 = 1, f10. With one of eleven missing it is 11 - 1 - 10 =
        // 0, as a file that fails to open uses up no page.
        const int past = c.files - c.missingFirst - room;
        const QStringList leftOut = files.mid(c.files - std::max(past, 0));
        if (past > 0)
            msg.expect(vbOK, QStringLiteral("You can't add more than 10 page in a single window.\r\n") +
                                 (past == 1 ? QStringLiteral("This file was not opened: ")
                                            : QStringLiteral("These files were not opened: ")) +
                                 leftOut.join(QStringLiteral(", ")) + QStringLiteral("."));
        w->openCommandLineFiles(files);
        EXPECT_TRUE(msg.allScriptUsed());
        EXPECT_EQ(int(msg.shown.size()), c.missingFirst + (past > 0 ? 1 : 0));
        const std::vector<int> tabs = openTabs();
        // With text in the first page, nine files open but ten tabs show, the draft's among them.
        EXPECT_EQ(int(tabs.size()), room == 9 ? 10 : c.opened);
        EXPECT_EQ(state().addedPages + 1, int(tabs.size()));
        // Each file that opened is on a page of its own, in order.
        QStringList texts;
        for (int t : tabs)
            if (t != 0) texts << page(t).Text();
        QStringList want;
        // With the first file missing, the texts run from "text 2" to "text 11".
        for (int i = c.missingFirst + 1; i <= c.missingFirst + c.opened; ++i) want << QStringLiteral("text %1").arg(i);
        EXPECT_EQ(texts.join('|').toStdString(), want.join('|').toStdString());
        EXPECT_EQ(c.typeInFirstPage, tabs.front() == 0) << "the first page stays only when typed in";
    }
}

TEST_F(CommandLineTest, ARelativeNameOpensWithItsFullPath) {
    makeFile("notes.txt", "x");
    const QString cwd = QDir::currentPath();
    QDir::setCurrent(dir.path());
    w->openCommandLineFiles({"notes.txt"});
    // The current directory belongs to the whole process, so it is put back before anything is
    // checked.
    QDir::setCurrent(cwd);
    EXPECT_EQ(state().pageTitle, QDir::toNativeSeparators(tempPath("notes.txt")));
}

TEST_F(CommandLineTest, AMissingFileIsReportedAndTheFirstPageStays) {
    const QString missing = tempPath("missing.txt");
    msg.expect(vbOK);
    w->openCommandLineFiles({missing});
    // Stops the test here if no box was shown, since the next line indexes the first one.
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
    // The web address names no local file, and the drop is expected to add just two pages.
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl("https://example.invalid/x.txt")});
    QWidget* target = page(0).viewport();  // dropped on the page
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // Unlike on the command line, the untouched first page stays open.
    EXPECT_EQ(openTabs(), std::vector<int>({0, 1, 2}));
    EXPECT_EQ(page(2).Text(), QStringLiteral("bravo"));
    EXPECT_EQ(w->windowTitle(), b + "-Scrivlet");
    EXPECT_TRUE(page(0).Text().isEmpty()) << "the names were not dropped in as text";
}
