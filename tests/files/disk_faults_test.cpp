// Faults of the disk under Save, Save As and Open, on a real file system. In every failure
// the old file is untouched, nothing is left behind, the user is told which file and why,
// and the page keeps its text and stays counted as changed.
//
// The permission cases run as an ordinary user (support/ordinary_user.h).
#include "platform/qt/tabstrip.h"
#include "support/files.h"
#include "platform/qt/textbox.h"
#include "support/harness.h"
#include "support/ordinary_user.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <climits>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A file-size limit: writes past it fail with EFBIG, as on a full disk, for root too.
class FileSizeLimit {
public:
    // Only the soft limit is lowered and the hard one kept, so the destructor can raise it again
    // without privileges. SIGXFSZ must be ignored first: by default it ends the process at the
    // first write past the limit, and write() would never get to return EFBIG.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old_;
        small.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    ~FileSizeLimit() {
        // The limit goes back before the signal handler, so no write can meet the small limit
        // while SIGXFSZ has its old effect again.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, handler_);
    }

private:
    struct rlimit old_;
    void (*handler_)(int);
};

// Hidden and System bring in dot files, special files and dangling links, so a leftover temporary
// file shows up too. Sorting by name lets two listings be compared directly. A folder that does
// not exist lists as empty.
QStringList entries(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// What stands at a path: nothing, a file, a folder, a link.
QString kind(const QString& path) {
    const QFileInfo i(path);
    // The link test comes first because exists() and isDir() follow links: a dangling link would
    // read as "nothing", and a link to a folder as "folder".
    if (i.isSymLink()) return QStringLiteral("link to ") + i.symLinkTarget();
    if (!i.exists()) return QStringLiteral("nothing");
    return i.isDir() ? QStringLiteral("folder") : QStringLiteral("file");
}

const QByteArray kOld("the old file's text\n");

// Shared steps for the fault tests: changePage() makes the page dirty and takes a snapshot, the
// test provokes a failure, and expectPageKept() compares the window with that snapshot. SetUp and
// TearDown look after the permissions of the temporary folder and of those made by folder().
class DiskFaults : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // nobody must reach the folder to be refused by what lies inside it.
        QFile::setPermissions(dir.path(), QFileDevice::Permissions(0x7777));
    }
    void TearDown() override {
        // Give every folder back its write permission so that it can be removed.
        for (const QString& d : madeReadOnly) QFile::setPermissions(d, QFileDevice::Permissions(0x7777));
        WindowTest::TearDown();
    }
    // May be called twice for one name: mkdir then finds the folder there and only the permissions
    // change. Without write permission the folder can still be entered and listed, but nothing in
    // it can be created, renamed or removed. Such folders are noted for TearDown.
    QString folder(const QString& name, bool writable) {
        QDir(dir.path()).mkdir(name);
        const QString p = tempPath(name);
        QFile::setPermissions(p, writable ? QFileDevice::Permissions(0x7777)
                                          : QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
        if (!writable) madeReadOnly << p;
        return p;
    }
    // The report names the path after withTxtExtension, which may differ from the one chosen in
    // the dialog.
    static QString reportFor(const QString& path, const QString& reason) {
        return QStringLiteral("The file ") + QDir::toNativeSeparators(withTxtExtension(path)) +
               QStringLiteral(" could not be saved.\r\n") + reason;
    }
    // Types the page's text (a changed page) and remembers what the window showed.
    void changePage(const QString& text = QStringLiteral("my words")) {
        typeText(text);
        before = {current().Text(), w->SSTabnew->Caption(), w->windowTitle()};
        // The page must count as changed here, or finding it still changed after the failure would
        // prove nothing.
        ASSERT_FALSE(state().pages[size_t(state().currentPage)].pageSaved);
    }
    // The page as it was, still counted as changed.
    void expectPageKept(const char* name) {
        // Needs an earlier changePage(), which fills `before`. These are EXPECTs, so one mismatch
        // does not hide the others or stop the remaining cases.
        EXPECT_EQ(current().Text(), before.text) << name;
        EXPECT_FALSE(state().pages[size_t(state().currentPage)].pageSaved) << name;
        EXPECT_EQ(w->SSTabnew->Caption(), before.caption) << name;
        EXPECT_EQ(w->windowTitle(), before.title) << name;
    }
    // A test that changes the page by other means than changePage() must update this itself.
    struct Shown {
        QString text, caption, title;
    } before;
    QStringList madeReadOnly;
};

}  // namespace

TEST_F(DiskFaults, AFailedSaveAsLosesNothingAndSaysWhichFileAndWhy) {
    changePage();
    const QString noWrite = folder(QStringLiteral("no-write"), true);
    writeBytes(noWrite + QStringLiteral("/kept.txt"), kOld);
    QFile::setPermissions(noWrite + QStringLiteral("/kept.txt"), QFileDevice::Permissions(0x6666));
    folder(QStringLiteral("no-write"), false);
    const QString odd = tempPath(QStringLiteral("my \"odd\" 'name'\nnext line \u00e9\u00df\u4e2d\U0001F600.txt"));
    writeBytes(odd, kOld);
    const QString ro = tempPath(QStringLiteral("read-only.txt"));
    writeBytes(ro, kOld);
    for (const QString& p : {odd, ro}) QFile::setPermissions(p, QFileDevice::ReadOwner | QFileDevice::ReadOther);
    const QString big = tempPath(QStringLiteral("big.txt"));
    writeBytes(big, kOld);
    QDir(dir.path()).mkdir(QStringLiteral("folder.txt"));
    QFile::link(QStringLiteral("/dev/full"), tempPath(QStringLiteral("device.txt")));
    // Two links naming each other: a loop no file is at the end of.
    QFile::link(tempPath(QStringLiteral("loop-b.txt")), tempPath(QStringLiteral("loop-a.txt")));
    QFile::link(tempPath(QStringLiteral("loop-a.txt")), tempPath(QStringLiteral("loop-b.txt")));

    const QString longName = tempPath(QString(NAME_MAX + 1, QLatin1Char('n')) + QStringLiteral(".txt"));
    QString longPath = dir.path();
    while (longPath.size() <= PATH_MAX) longPath += QLatin1Char('/') + QString(200, QLatin1Char('p'));
    longPath += QStringLiteral("/a.txt");

    struct Case {
        const char* name;
        QString path;      // as chosen in the dialog
        QString reason;    // the second line of the report
        bool asUser;       // permissions decide: run as an ordinary user
        rlim_t sizeLimit;  // 0: none
    };
    const Case cases[] = {
        {"new file in a folder without write permission", noWrite + QStringLiteral("/new"),
         QStringLiteral("Permission denied"), true, 0},
        {"writable file in a folder without write permission", noWrite + QStringLiteral("/kept.txt"),
         QStringLiteral("Permission denied"), true, 0},
        {"read-only file", ro, QStringLiteral("The file is read-only."), true, 0},
        {"read-only file with blanks, quotes, a newline and non-ASCII in its name", odd,
         QStringLiteral("The file is read-only."), true, 0},
        {"full disk (file-size limit)", big, QStringLiteral("File too large"), false, 64},
        {"a device in the way (link to /dev/full)", tempPath(QStringLiteral("device")),
         QStringLiteral("This is not a regular file."), false, 0},
        {"a folder in the way", tempPath(QStringLiteral("folder")),
         QStringLiteral("A folder of that name is in the way."), false, 0},
        {"a loop of symbolic links in the way", tempPath(QStringLiteral("loop-a")),
         QStringLiteral("The name is a loop of symbolic links, which lead to no file."), false, 0},
        {"a name longer than NAME_MAX", longName, QStringLiteral("File name too long"), false, 0},
        {"a path longer than PATH_MAX", longPath, QStringLiteral("File name too long"), false, 0},
        {"a folder that does not exist", tempPath(QStringLiteral("nowhere/a.txt")),
         QStringLiteral("No such file or directory"), false, 0},
    };
    QString bigText;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = withTxtExtension(c.path);
        const QByteArray oldBytes = QFileInfo(target).isFile() ? readBytes(target) : QByteArray();
        const QString oldKind = kind(target);
        const QStringList oldEntries = entries(QFileInfo(target).absolutePath());
        if (c.sizeLimit) {
            // More than the limit: the write itself fails part way.
            current().setText(QString(4096, QLatin1Char('x')));
            before.text = current().Text();
        }
        dialogs.expectFile("save", c.path);
        // A file stands there: the user agrees to replace it. Anything else (a folder, a
        // device, a loop of links) is refused at once, with no question first.
        if (QFileInfo(target).isFile()) msg.expect(vbYes, c.path + QStringLiteral("\r\nDo you want to replace it"));
        msg.expect(vbOK, reportFor(c.path, c.reason));
        {
            std::unique_ptr<AsOrdinaryUser> user(c.asUser ? new AsOrdinaryUser : nullptr);
            std::unique_ptr<FileSizeLimit> limit(c.sizeLimit ? new FileSizeLimit(c.sizeLimit) : nullptr);
            w->Saveas1_Click();
        }
        ASSERT_FALSE(msg.shown.empty());
        EXPECT_EQ(msg.shown.back().title, applicationTitle());
        EXPECT_EQ(kind(target), oldKind);
        if (QFileInfo(target).isFile()) EXPECT_EQ(readBytes(target), oldBytes);
        EXPECT_EQ(entries(QFileInfo(target).absolutePath()), oldEntries) << "something was left behind";
        expectPageKept(c.name);
    }
}

// The direct write of Save (back to the page's own file) fails the same way.
TEST_F(DiskFaults, AFailedDirectSaveKeepsThePageChanged) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> fault;
        QString reason;
        bool asUser;
        rlim_t sizeLimit;
    };
    const Case cases[] = {
        {"made read-only", [](const QString& p) { QFile::setPermissions(p, QFileDevice::ReadOwner); },
         QStringLiteral("The file is read-only."), true, 0},
        {"replaced by a folder",
         [](const QString& p) {
             QFile::remove(p);
             QDir().mkdir(p);
         },
         QStringLiteral("A folder of that name is in the way."), false, 0},
        // The link is left a link: never replaced by a regular file.
        {"made a loop of symbolic links",
         [](const QString& p) {
             QFile::remove(p);
             QFile::link(p + QStringLiteral(".other"), p);
             QFile::link(p, p + QStringLiteral(".other"));
         },
         QStringLiteral("The name is a loop of symbolic links, which lead to no file."), false, 0},
        {"disk full", [](const QString&) {}, QStringLiteral("File too large"), false, 16},
    };
    int n = 0, links = 0;  // the loop's second link stays too
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = tempPath(QStringLiteral("own%1.txt").arg(n++));
        // The page gets its own file through Save As; a cancelled Open leaves Save on the
        // direct way back to it.
        if (state().addedPages >= 0 && !current().Text().isEmpty()) { w->newtab1_Click(); }
        typeText(QStringLiteral("first version"));
        dialogs.expectFile("save", p);
        w->Saveas1_Click();
        ASSERT_EQ(readBytes(p), QByteArray("first version"));
        dialogs.expectCancel("open");
        w->Open1_Click();
        ASSERT_TRUE(state().openedFromFile);
        changePage(QStringLiteral(" and more words than the limit allows"));
        const QByteArray old = readBytes(p);
        c.fault(p);
        msg.expect(vbOK, reportFor(p, c.reason));
        {
            std::unique_ptr<AsOrdinaryUser> user(c.asUser ? new AsOrdinaryUser : nullptr);
            std::unique_ptr<FileSizeLimit> limit(c.sizeLimit ? new FileSizeLimit(c.sizeLimit) : nullptr);
            w->Save1_Click();
        }
        EXPECT_EQ(dialogs.shown.back(), "open") << "no save dialog: the direct way was taken";
        if (QFileInfo(p).isFile()) EXPECT_EQ(readBytes(p), old);
        if (QFileInfo(p).isSymLink()) {
            EXPECT_EQ(QFileInfo(p).symLinkTarget(), p + QStringLiteral(".other"));
            ++links;
        }
        EXPECT_EQ(entries(dir.path()).filter(QStringLiteral("own")).size(), n + links)
            << "something was left behind";
        expectPageKept(c.name);
        // Closing still asks: the changes are not lost silently.
        msg.expect(vbCancel);
        w->cmdcancel_Click(state().currentPage);
        EXPECT_TRUE(w->SSTabnew->TabVisible(state().currentPage));
    }
}

TEST_F(DiskFaults, AFileDeletedBetweenOpenAndSaveIsWrittenAnew) {
    const QString p = tempPath(QStringLiteral("gone.txt"));
    writeBytes(p, QByteArray("opened\n"));
    dialogs.expectFile("open", p);
    w->Open1_Click();
    // The page holds CR LF where the file has LF. Saving turns it back, so the bytes expected
    // below end in a plain "\n".
    ASSERT_EQ(current().Text(), QStringLiteral("opened\r\n"));
    typeText(QStringLiteral("typed "));
    const QString text = current().Text();
    ASSERT_TRUE(QFile::remove(p));
    // No question: there is nothing left to replace.
    dialogs.expectFile("save", p);
    w->Save1_Click();
    EXPECT_EQ(readBytes(p), QByteArray("typed opened\n"));
    EXPECT_TRUE(state().pages[size_t(state().currentPage)].pageSaved);

    // The same on the direct way back to the page's own file.
    dialogs.expectCancel("open");
    w->Open1_Click();
    // The caret stood behind "typed "; the new words must land at the very start to match the text
    // expected below.
    current().setSelStart(0);
    typeText(QStringLiteral("again "));
    ASSERT_TRUE(QFile::remove(p));
    // No save dialog is queued this time: the file is written anew at the page's own path.
    w->Save1_Click();
    EXPECT_EQ(readBytes(p), QByteArray("again typed opened\n"));
    EXPECT_TRUE(state().pages[size_t(state().currentPage)].pageSaved);
    EXPECT_EQ(current().Text(), QStringLiteral("again ") + text);
}

TEST_F(DiskFaults, AFileReplacedBetweenOpenAndSaveIsReplacedOnlyWhenTheUserSaysSo) {
    const QString p = tempPath(QStringLiteral("shared.txt"));
    writeBytes(p, QByteArray("opened\n"));
    dialogs.expectFile("open", p);
    w->Open1_Click();
    typeText(QStringLiteral("mine "));
    // Another program writes a new file in its place.
    const QString other = tempPath(QStringLiteral("other.tmp"));
    writeBytes(other, QByteArray("another program's text\n"));
    // rename() puts the new file in place in one step. The path stays the same while the file
    // behind it is another one, so a look at the path alone would not show the change.
    ASSERT_TRUE(::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()) == 0);

    dialogs.expectFile("save", p);
    msg.expect(vbNo, p + QStringLiteral("\r\nDo you want to replace it"));
    // After No the save dialog comes back, and cancelling it ends the Save with nothing written.
    dialogs.expectCancel("save");
    w->Save1_Click();
    EXPECT_EQ(readBytes(p), QByteArray("another program's text\n"));
    EXPECT_FALSE(state().pages[size_t(state().currentPage)].pageSaved);
    EXPECT_EQ(current().Text(), QStringLiteral("mine opened\r\n"));
}

// Names a shell or a careless parser would trip over save and open like any other.
TEST_F(DiskFaults, OddNamesSaveAndOpenAgain) {
    // Every name already ends in .txt, so the file is looked for under exactly the name chosen.
    // The last one fills NAME_MAX, so a temporary name made by lengthening it would not fit in the
    // folder.
    const QString names[] = {
        QStringLiteral("with blanks  and a trailing blank .txt"),
        QStringLiteral("\"double\" and 'single' quotes.txt"),
        QStringLiteral("first line\nsecond line.txt"),
        QStringLiteral("-starts with a dash.txt"),
        QStringLiteral("caf\u00e9 \u00dftra\u00dfe \u4e2d\u6587 \u0639\u0631\u0628\u064a \U0001F600.txt"),
        QStringLiteral("back\\slash $HOME `cmd` *?[].txt"),
        QString(NAME_MAX - 4, QLatin1Char('m')) + QStringLiteral(".txt"),  // just fits
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        w->newtab1_Click();
        typeText(QStringLiteral("text of ") + QString::number(state().currentPage));
        const QString text = current().Text();
        const QString p = tempPath(name);
        dialogs.expectFile("save", p);
        w->Saveas1_Click();
        // The text is a single line, so no line break is converted and the file's bytes equal the
        // page's UTF-8.
        ASSERT_EQ(readBytes(p), text.toUtf8());
        EXPECT_EQ(w->windowTitle(), p + QStringLiteral("-Scrivlet"));
        EXPECT_EQ(w->SSTabnew->Caption(), tabCaption(name));
        // With the page closed, the text compared after Open can only have come from the file.
        w->cmdcancel_Click(state().currentPage);  // saved: no question

        dialogs.expectFile("open", p);
        w->Open1_Click();
        EXPECT_EQ(current().Text(), text);
        EXPECT_EQ(w->windowTitle(), p + QStringLiteral("-Scrivlet"));
        w->cmdcancel_Click(state().currentPage);
    }
}

TEST_F(DiskFaults, OpenFailuresNameTheFileAndAddNoPage) {
    const QString unreadable = tempPath(QStringLiteral("unreadable.txt"));
    writeBytes(unreadable, kOld);
    // Nobody has read permission, yet the file exists, so the reason must be the refusal and not a
    // missing file.
    QFile::setPermissions(unreadable, QFileDevice::WriteOwner);
    const QString folderTxt = tempPath(QStringLiteral("folder.txt"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.txt")));
    QString longPath = dir.path();
    while (longPath.size() <= PATH_MAX) longPath += QLatin1Char('/') + QString(200, QLatin1Char('p'));
    struct Case {
        const char* name;
        QString path;
        QString reason;
        bool asUser;
    };
    // Names that are too long count as missing files here, while Save As reports the system's
    // error for them. /proc/self/mem opens, but reading it from address 0, where nothing is
    // mapped, fails with EIO, so that case fails after the open.
    const Case cases[] = {
        {"no read permission", unreadable, QStringLiteral("Permission denied"), true},
        {"a name longer than NAME_MAX", tempPath(QString(NAME_MAX + 1, QLatin1Char('n'))),
         QStringLiteral("The file does not exist."), false},
        {"a path longer than PATH_MAX", longPath, QStringLiteral("The file does not exist."), false},
        {"a folder", dir.path(), QStringLiteral("This is a folder, not a file."), false},
        {"a folder named like a text file", folderTxt, QStringLiteral("This is a folder, not a file."), false},
        {"a file that is not there", tempPath(QStringLiteral("gone.txt")), QStringLiteral("The file does not exist."),
         false},
        {"a read error", QStringLiteral("/proc/self/mem"), QStringLiteral("Input/output error"), false},
    };
    changePage();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.expectFile("open", c.path);
        // Open reports the path just as chosen, without the extension that reportFor() applies for
        // saves.
        msg.expect(vbOK, QStringLiteral("The file ") + QDir::toNativeSeparators(c.path) +
                             QStringLiteral(" could not be opened.\r\n") + c.reason);
        {
            std::unique_ptr<AsOrdinaryUser> user(c.asUser ? new AsOrdinaryUser : nullptr);
            w->Open1_Click();
        }
        ASSERT_FALSE(msg.shown.empty());
        EXPECT_EQ(msg.shown.back().title, applicationTitle());
        // The one tab is the page changed before the loop; a failed Open must not leave a second
        // one behind.
        EXPECT_EQ(w->SSTabnew->Tabs(), 1);
        expectPageKept(c.name);
    }
}
