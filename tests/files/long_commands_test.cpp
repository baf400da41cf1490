// Huge files, running out of memory, and Cancel in the progress of long commands: each ends
// with the window as it was before the command, and says why when it was not the user.
#include "support/harness.h"
#include "support/files.h"
#include "base/allocation.h"
#include "files/core/memoryfit.h"
#include "files/core/textfile.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QRadioButton>
#include <QUrl>
#include <tuple>

namespace {

// What a failed or cancelled command must leave as it found it.
struct WindowState {
    int currentPage, lastPageIndex, addedPages, pages;
    bool pagesOpen, openedFromFile;
    QString title, caption, pageTitle, text;
    qint64 selStart, selLength, searchFrom, matchAt;
    bool undo, saved;
    std::vector<std::pair<QString, bool>> actions;  // each action's name and whether it is enabled
    std::vector<bool> tabs;
    auto tie() const {
        return std::tie(currentPage, lastPageIndex, addedPages, pages, pagesOpen, openedFromFile, title, caption,
                        pageTitle, text, selStart, selLength, searchFrom, matchAt, undo, saved, actions, tabs);
    }
    bool operator==(const WindowState& o) const { return tie() == o.tie(); }
};

void PrintTo(const WindowState& s, std::ostream* os) {
    *os << "page " << s.currentPage << " of " << s.lastPageIndex << " (" << s.addedPages << " added), title \""
        << s.title.toStdString() << "\", text \"" << s.text.left(40).toStdString() << "\", selection " << s.selStart
        << "+" << s.selLength << ", undo " << s.undo << ", saved " << s.saved;
}

}  // namespace

class LongCommandsTest : public WindowTest {
protected:
    WindowState windowState() const {
        const WorkspaceState ws = state();
        WindowState s{};
        s.currentPage = ws.currentPage;
        s.lastPageIndex = ws.lastPageIndex;
        s.addedPages = ws.addedPages;
        s.pagesOpen = ws.pagesOpen;
        s.openedFromFile = ws.openedFromFile;
        s.pages = int(ws.pages.size());
        s.title = w->windowTitle();
        s.caption = w->SSTabnew->Caption();
        s.pageTitle = ws.pageTitle;
        s.text = current().Text();
        s.selStart = current().SelStart();
        s.selLength = current().SelLength();
        s.searchFrom = ws.search.searchFrom;
        s.matchAt = ws.search.matchAt;
        s.undo = current().isUndoAvailable();
        s.saved = ws.pages.at(size_t(ws.currentPage)).pageSaved;
        for (QAction* a : w->findChildren<QAction*>()) s.actions.emplace_back(a->objectName(), a->isEnabled());
        for (int i = 0; i < w->SSTabnew->Tabs(); ++i) s.tabs.push_back(w->SSTabnew->TabVisible(i));
        return s;
    }
    // A second page with typed text, a selection and something to undo.
    void preparePage() {
        w->newtab1_Click();
        typeText(QStringLiteral("alpha beta alpha\nsecond line alpha"));
        current().setSelStart(2);
        current().setSelLength(3);
        w->Replace1_Click();
        w->txtFind->setText(QStringLiteral("alpha"));
        w->txtreplaceWith->setText(QStringLiteral("omega"));
        w->opup->setChecked(true);
    }
    // What Open does before its dialog, whatever follows: Undo greyed out, the window
    // counted as opened from a file.
    static WindowState afterOpenDialog(WindowState s) {
        bool undo = false;
        for (auto& [name, enabled] : s.actions)
            if (name == QLatin1String("Undo1")) enabled = false, undo = true;
        EXPECT_TRUE(undo) << "no action named Undo1";
        s.openedFromFile = true;
        return s;
    }
    void openFile(const QString& path) {
        dialogs.expectFile("open", path);
        w->Open1_Click();
    }
    bool saved() const { return state().pages.at(size_t(state().currentPage)).pageSaved; }
    QStringList filesInDir() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};

TEST_F(LongCommandsTest, AFileWhosePageCannotFitIsRefusedBeforeItIsRead) {
    const qint64 available = availableMemory();
    if (available < 0) GTEST_SKIP() << "this system does not report MemAvailable";
    // Sparse: as large as all the memory there is, taking no room on the disk. Its page
    // would need pageBytesPerFileByte times that.
    const QString p = tempPath(QStringLiteral("huge.log"));
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(available));
    }
    // The command line runs on the window as it starts; Open beside a page of unsaved work.
    const struct {
        const char* how;
        bool preparePage, viaOpen;
        std::function<void()> open;
    } ways[] = {
        {"command line", false, false, [&] { w->openCommandLineFiles({p}); }},
        {"Open", true, true, [&] { openFile(p); }},
        {"dropped on the page", false, false,
         [&] {
             QMimeData data;
             data.setUrls({QUrl::fromLocalFile(p)});
             QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(current().viewport(), &enter);
             QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QCoreApplication::sendEvent(current().viewport(), &drop);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        if (way.preparePage) preparePage();
        const WindowState before = windowState();
        msg.shown.clear();
        msg.expect(vbOK);
        way.open();
        ASSERT_EQ(msg.shown.size(), 1u);
        const QString prompt = msg.shown[0].prompt;
        EXPECT_TRUE(prompt.startsWith(QStringLiteral("The file ") + p + QStringLiteral(" is too large to open.\r\n") +
                                      QStringLiteral("It has ") + readableSize(available) + QStringLiteral(", ")))
            << prompt.toStdString();
        EXPECT_TRUE(prompt.endsWith(QStringLiteral(" are available."))) << prompt.toStdString();
        EXPECT_EQ(msg.shown[0].buttons, vbOKOnly);
        // The Open dialog's own steps (Undo greyed out, openedFromFile) are Open's, not the
        // check's; the command line and a drop take neither.
        EXPECT_EQ(windowState(), way.viaOpen ? afterOpenDialog(before) : before);
    }
}

TEST_F(LongCommandsTest, RunningOutOfMemoryIsReportedAndLeavesThePageAsItWas) {
    const QString p = makeFile(QStringLiteral("small.txt"), "a file of some size\n");
    const struct {
        const char* name;
        std::function<void()> command;
    } commands[] = {
        {"Open",
         [&] {
             dialogs.expectFile("open", p);
             w->Open1_Click();
         }},
        {"Replace All", [&] { w->cmdReplaceAll_Click(); }},
        {"Change Case", [&] { w->cmdok_Click(); }},
    };
    preparePage();
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const WindowState before = windowState();
        msg.expect(vbOK, notEnoughMemoryMessage());
        failNextLargeAllocation(1);
        dispatch(c.command);
        failNextLargeAllocation(-1);
        EXPECT_TRUE(msg.allScriptUsed());
        // Open greys out Undo and sets openedFromFile before its dialog, as it always does.
        EXPECT_EQ(windowState(), QLatin1String(c.name) == QLatin1String("Open") ? afterOpenDialog(before) : before);
    }
}

namespace {

// Files dropped on `target` as a file manager drops them: enter, then drop.
void dropFiles(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
}

// Folders laid out as /proc and /sys/fs/cgroup below `dir`, holding the files given.
MemorySources fakeMemorySystem(const QTemporaryDir& dir, const std::vector<std::pair<const char*, QByteArray>>& files) {
    for (const auto& [path, text] : files) {
        EXPECT_TRUE(QDir().mkpath(QFileInfo(dir.filePath(QLatin1String(path))).path()));
        writeBytes(dir.filePath(QLatin1String(path)), text);
    }
    MemorySources sources;
    sources.proc = dir.filePath(QStringLiteral("proc"));
    sources.cgroups = dir.filePath(QStringLiteral("cgroup"));
    return sources;
}

// A v1 memory cgroup with 3 MB left below its limit, on a machine with plenty.
const std::vector<std::pair<const char*, QByteArray>> threeMegabytesLeft = {
    {"proc/meminfo", "MemTotal:       24680700 kB\nMemAvailable:   20000000 kB\n"},
    {"proc/self/cgroup", "4:memory:/app\n"},
    {"cgroup/memory/app/memory.limit_in_bytes", "536870912\n"},
    {"cgroup/memory/app/memory.usage_in_bytes", "533725184\n"},
};

// Puts the memory figures' sources back however the test ends.
struct MemorySourcesScope {
    explicit MemorySourcesScope(const MemorySources& s) { setMemorySources(s); }
    ~MemorySourcesScope() { setMemorySources({}); }
};

}  // namespace

TEST_F(LongCommandsTest, AFileNamedOnTheCommandLineOrDroppedThatRunsOutOfMemoryIsReportedAndTheNextOpens) {
    // The command line opens its files before the event loop runs, so outside the event
    // dispatch's guard; a drop comes through it, but one file's shortage must not cost the
    // files dropped with it.
    const QString a = makeFile(QStringLiteral("first.txt"), "the first file\r\n");
    const QString b = makeFile(QStringLiteral("second.txt"), "the second file\r\n");
    const struct {
        const char* how;
        std::function<void()> open;
    } ways[] = {
        {"command line", [&] { w->openCommandLineFiles({a, b}); }},
        {"dropped on the page", [&] { dropFiles(current().viewport(), {a, b}); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        const int pagesBefore = int(w->txtcurrent.size());
        msg.shown.clear();
        msg.expect(vbOK, notEnoughMemoryMessage());
        failNextLargeAllocation(1);
        way.open();
        failNextLargeAllocation(-1);
        EXPECT_TRUE(msg.allScriptUsed());
        ASSERT_EQ(msg.shown.size(), 1u);
        EXPECT_EQ(msg.shown[0].buttons, vbOKOnly);
        // The first file's page went again; the second file opened after it.
        EXPECT_EQ(int(w->txtcurrent.size()), pagesBefore + 1);
        EXPECT_EQ(current().Text(), QStringLiteral("the second file\r\n"));
        EXPECT_EQ(w->windowTitle(), b + QStringLiteral("-Scrivlet"));
        for (int i = 0; i < w->SSTabnew->Tabs(); ++i)
            EXPECT_FALSE(w->SSTabnew->TabVisible(i) && w->SSTabnew->TabCaption(i) == QStringLiteral("first.txt"))
                << "a page of the file that ran out of memory stayed, tab " << i;
    }
}

TEST_F(LongCommandsTest, AFileOverItsCgroupsLimitIsRefusedHoweverItIsOpened) {
    // The machine has plenty; the process's cgroup has 1 MB left below its limit: cgroup v2's
    // memory.max, or v1's memory.limit_in_bytes (which a v2-only reader never saw: the
    // kernel killed the window instead).
    const struct {
        const char* version;
        std::vector<std::pair<const char*, QByteArray>> files;
        const char* limitFile;
        QByteArray noLimit;
    } layouts[] = {
        {"v2",
         {{"proc/self/cgroup", "0::/user.slice/app.scope\n"},
          {"cgroup/user.slice/app.scope/memory.max", "536870912\n"},
          {"cgroup/user.slice/app.scope/memory.current", "535822336\n"}},
         "cgroup/user.slice/app.scope/memory.max",
         "max\n"},
        {"v1",
         {{"proc/self/cgroup", "4:memory:/user.slice/app.scope\n0::/\n"},
          {"cgroup/memory/user.slice/app.scope/memory.limit_in_bytes", "536870912\n"},
          {"cgroup/memory/user.slice/app.scope/memory.usage_in_bytes", "535822336\n"}},
         "cgroup/memory/user.slice/app.scope/memory.limit_in_bytes",
         "9223372036854771712\n"},
    };
    const QString p = makeFile(QStringLiteral("two.txt"), QByteArray("0123456789abcd\r\n").repeated(131072));
    const QString refusal = QStringLiteral("The file ") + p +
                            QStringLiteral(" is too large to open.\r\nIt has 2.0 MB, and a page of it needs about "
                                           "2.2 MB of memory; 1.0 MB are available.");
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.version);
        QTemporaryDir fake;
        ASSERT_TRUE(fake.isValid());
        auto files = layout.files;
        files.emplace_back("proc/meminfo", "MemTotal:       24680700 kB\nMemAvailable:   20000000 kB\n");
        const MemorySourcesScope scope(fakeMemorySystem(fake, files));
        ASSERT_EQ(availableMemory(), qint64(1) << 20);

        const struct {
            const char* how;
            bool preparePage;
            std::function<void()> open;
        } ways[] = {
            {"command line", false, [&] { w->openCommandLineFiles({p}); }},
            {"Open", true, [&] { openFile(p); }},
            {"dropped on the page", false, [&] { dropFiles(current().viewport(), {p}); }},
        };
        for (const auto& way : ways) {
            SCOPED_TRACE(way.how);
            if (way.preparePage) preparePage();
            const WindowState before = windowState();
            msg.shown.clear();
            msg.expect(vbOK, refusal);
            way.open();
            EXPECT_TRUE(msg.allScriptUsed());
            EXPECT_EQ(msg.shown.size(), 1u);
            WindowState after = windowState();
            after.actions = before.actions;  // Open's own steps before its dialog
            after.openedFromFile = before.openedFromFile;
            EXPECT_EQ(after, before);
        }
        // With the cgroup's limit lifted the same file opens.
        writeBytes(fake.filePath(QLatin1String(layout.limitFile)), layout.noLimit);
        w->openCommandLineFiles({p});
        EXPECT_EQ(current().Utf8Length(), 2 << 20);
    }
}

TEST_F(LongCommandsTest, AFileWhoseConversionCannotFitIsRefusedBeforeItIsRead) {
    // 3 MB left in the cgroup: a 2 MB file fits as it is read (2.2 MB) but not with its LF
    // breaks converted (the bytes, their copy and a break every 16 bytes): no read is begun
    // for it, and no progress window. The same size with CR LF breaks opens.
    QTemporaryDir fake;
    ASSERT_TRUE(fake.isValid());
    const MemorySourcesScope scope(fakeMemorySystem(fake, threeMegabytesLeft));
    ASSERT_EQ(availableMemory(), qint64(3) << 20);

    const QString lf = makeFile(QStringLiteral("lf.txt"), QByteArray("0123456789abcde\n").repeated(131072));
    const QString crlf = makeFile(QStringLiteral("crlf.txt"), QByteArray("0123456789abcd\r\n").repeated(131072));
    preparePage();
    const WindowState before = windowState();
    const size_t begun = progress.begun.size();
    msg.expect(vbOK, QStringLiteral("The file ") + lf +
                         QStringLiteral(" is too large to open.\r\nIt has 2.0 MB, and a page of it needs about "
                                        "4.1 MB of memory; 3.0 MB are available."));
    openFile(lf);
    EXPECT_TRUE(msg.allScriptUsed());
    EXPECT_EQ(progress.begun.size(), begun) << "the file was read before it was refused";
    EXPECT_EQ(windowState(), afterOpenDialog(before));
    openFile(crlf);
    EXPECT_EQ(current().Utf8Length(), 2 << 20);
    EXPECT_EQ(state().pageTitle, crlf);
}

TEST_F(LongCommandsTest, AConversionTheSamplesDidNotForetellIsRefusedAfterTheProgressWindowHasGone) {
    // A file whose sampled blocks hold no line break, with LFs filling the stretches between
    // them: the check before the read lets it through (2.2 MB of 3 MB), the one after the
    // read refuses its conversion, and the message shows with no progress window left
    // behind it.
    const qint64 size = qint64(2) << 20;
    QByteArray bytes(size, 'x');
    const QString p = makeFile(QStringLiteral("gaps.txt"), bytes);
    std::vector<SampledBytes> samples;
    ASSERT_TRUE(commonFunctions::SampleFileBytes(p, samples));
    for (size_t k = 0; k + 1 < samples.size(); ++k)
        for (qint64 i = samples[k].offset + samples[k].bytes.size(); i < samples[k + 1].offset; ++i) bytes[i] = '\n';
    writeBytes(p, bytes);
    ASSERT_TRUE(commonFunctions::SampleFileBytes(p, samples));
    ASSERT_EQ(decodingBytesForetold(samples, size), 0) << "a sample saw a break: the test shows nothing";
    ASSERT_GT(bytes.count('\n'), size / 2);

    QTemporaryDir fake;
    ASSERT_TRUE(fake.isValid());
    const MemorySourcesScope scope(fakeMemorySystem(fake, threeMegabytesLeft));

    preparePage();
    const WindowState before = windowState();
    const size_t begun = progress.begun.size();
    int openBehind = -1;
    msg.onShow = [&](const ShownBox&) { openBehind = progress.open; };
    msg.expect(vbOK);
    openFile(p);
    msg.onShow = nullptr;
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_TRUE(msg.shown[0].prompt.startsWith(QStringLiteral("The file ") + p + QStringLiteral(" is too large")))
        << msg.shown[0].prompt.toStdString();
    EXPECT_EQ(progress.begun.size(), begun + 1) << "read first";
    EXPECT_EQ(openBehind, 0) << "a progress window stayed behind the message";
    EXPECT_EQ(windowState(), afterOpenDialog(before));
}

TEST_F(LongCommandsTest, RunningOutOfMemoryWhileThePageFillsTakesTheNewPageAway) {
    // LF breaks: the page text (CR LF) is longer than the file, so the failure comes after
    // the read, once New Tab has made the page.
    const QString p = makeFile(QStringLiteral("lf.txt"), "one\ntwo\nthree\n");
    preparePage();
    WindowState before = windowState();
    msg.expect(vbOK, notEnoughMemoryMessage());
    failNextLargeAllocation(QByteArray("one\r\ntwo\r\nthree\r\n").size());
    dispatch([&] { openFile(p); });
    failNextLargeAllocation(-1);
    EXPECT_EQ(windowState(), afterOpenDialog(before));
    EXPECT_EQ(int(w->txtcurrent.size()), before.lastPageIndex + 1);
}

TEST_F(LongCommandsTest, CancelInTheProgressOfAPageCommandLeavesThePageAsItWas) {
    const struct {
        const char* name;
        std::function<void()> command;
    } commands[] = {
        {"Replace All", [&] { w->cmdReplaceAll_Click(); }},
        {"Change Case", [&] { w->cmdok_Click(); }},
    };
    preparePage();
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const WindowState before = windowState();
        const int cancels = progress.cancels;
        progress.cancelAt(1);
        c.command();  // no message box: the user asked for it
        EXPECT_EQ(progress.cancels, cancels + 1);
        EXPECT_EQ(windowState(), before);
    }
    // Not cancelled, the same commands do their work.
    msg.expect(vbOK, QStringLiteral("No More String Found!!"));
    w->cmdReplaceAll_Click();
    EXPECT_EQ(current().Text(), crlf(QStringLiteral("omega beta omega\nsecond line omega")));
}

TEST_F(LongCommandsTest, CancelInTheProgressOfFindNextOnALargePageLeavesEverythingAsItWas) {
    // 9 MB of lines, the sought word in the first line and at the very end: the search from
    // just after the first goes through three stretches before it finds the last.
    const QByteArray line("a line of a large page 0123456789\r\n");
    const QByteArray bytes = "needle " + line + line.repeated(int((qint64(9) << 20) / line.size())) + "needle";
    const QString p = makeFile(QStringLiteral("large.txt"), bytes);
    openFile(p);
    ASSERT_EQ(current().Utf8Length(), bytes.size());
    w->Find1_Click();
    w->txttoFind->setText(QStringLiteral("needle"));
    w->cmdFindNext_Click();  // the first, in a stretch too short to report twice
    ASSERT_EQ(current().SelStart(), 0);
    ASSERT_EQ(current().SelLength(), 6);
    for (const int step : {1, 2, 3}) {
        SCOPED_TRACE(step);
        const WindowState before = windowState();
        const size_t begun = progress.begun.size();
        const int cancels = progress.cancels;
        progress.cancelAt(step);
        w->cmdFindNext_Click();  // no message box: the user asked for it
        ASSERT_EQ(progress.begun.size(), begun + 1);
        EXPECT_EQ(progress.begun.back(), QStringLiteral("Searching..."));
        EXPECT_EQ(progress.cancels, cancels + 1);
        EXPECT_EQ(windowState(), before);
    }
    // Not cancelled, the same search finds the last one.
    const int reports = progress.reports;
    w->cmdFindNext_Click();
    EXPECT_GE(progress.reports - reports, 3);
    EXPECT_EQ(current().SelStart(), bytes.size() - 6);
    EXPECT_EQ(current().SelLength(), 6);
    // And one more finds no more.
    msg.expect(vbOK, QStringLiteral("No More String Found!!"));
    w->cmdFindNext_Click();
}

TEST_F(LongCommandsTest, CancelInTheProgressOfOpenAddsNoPage) {
    // Large enough that the page fills in more than one piece, so Cancel can come while
    // the file is read and while the page fills.
    const qint64 size = qint64(17) << 20;
    const QString p = makeFile(QStringLiteral("big.txt"), QByteArray("0123456789abcd\r\n").repeated(int(size / 16)));
    const int readReports = int((size + progressStepBytes - 1) / progressStepBytes);
    const struct {
        const char* when;
        int step;
        bool noPageOpen;
    } cases[] = {
        {"while reading", 1, false},
        {"while the page fills", readReports + 1, false},
        {"while the page fills, no page open before", readReports + 1, true},
    };
    preparePage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        if (c.noPageOpen) {
            while (state().pagesOpen) {
                if (!saved()) msg.expect(vbNo);
                w->cmdcancel_Click(state().currentPage);
            }
        }
        openFile(p);  // as Open leaves the window before its page comes: Undo greyed out
        dialogs.expectCancel("open");
        w->Open1_Click();
        const WindowState before = windowState();
        progress.cancelAt(c.step);
        const int reports = progress.reports;
        openFile(p);
        EXPECT_GE(progress.reports - reports, c.step);
        EXPECT_EQ(windowState(), before);
        EXPECT_TRUE(msg.allScriptUsed());
    }
    // Without Cancel the same file opens.
    openFile(p);
    EXPECT_EQ(current().Utf8Length(), size);
    EXPECT_TRUE(state().pagesOpen);
}

TEST_F(LongCommandsTest, CancelWhileAnOpenedFileIsConvertedAddsNoPage) {
    // LF breaks: after the read the bytes are converted to the page's CR LF, in parts that
    // report as they go.
    const qint64 size = qint64(17) << 20;
    const QString p = makeFile(QStringLiteral("lf.txt"), QByteArray("0123456789abcde\n").repeated(int(size / 16)));
    const int readReports = int((size + progressStepBytes - 1) / progressStepBytes);
    preparePage();
    for (int step : {readReports + 1, readReports + 3}) {
        SCOPED_TRACE(step);
        dialogs.expectCancel("open");  // as Open leaves the window before its page comes
        w->Open1_Click();
        const WindowState before = windowState();
        progress.cancelAt(step);
        const int reports = progress.reports;
        openFile(p);
        EXPECT_GE(progress.reports - reports, step);
        EXPECT_EQ(windowState(), before);
        EXPECT_TRUE(msg.allScriptUsed());
    }
    openFile(p);
    EXPECT_EQ(current().Utf8Length(), size + size / 16);
    EXPECT_EQ(current().Utf8().left(18), QByteArray("0123456789abcde\r\n0"));
}

TEST_F(LongCommandsTest, CancelInTheProgressOfASaveLeavesTheOldFileAndThePageUnsaved) {
    const QString p = makeFile(QStringLiteral("kept.txt"), "the old file\n");
    const struct {
        const char* how;
        std::function<void()> save;
    } saves[] = {
        {"Save As over the file",
         [&] {
             dialogs.expectFile("save", p);
             msg.expect(vbYes, p + QStringLiteral("\r\nDo you want to replace it"));
             w->Saveas1_Click();
         }},
        {"Save over the file",
         [&] {
             dialogs.expectFile("save", p);
             msg.expect(vbYes, p + QStringLiteral("\r\nDo you want to replace it"));
             w->Save1_Click();
         }},
        {"the direct write",
         [&] {
             // The page's own file, and a cancelled Open: Save writes straight back.
             const int c = state().currentPage;
             w->workspace().setPageFile(c, PageFile{p, FileFormat{}});
             w->workspace().setPageIdentity(c, fileIdentityOf(p));
             dialogs.expectCancel("open");
             w->Open1_Click();
             w->cdl->FileName = p;
             w->Save1_Click();
         }},
    };
    preparePage();
    for (const auto& s : saves) {
        SCOPED_TRACE(s.how);
        const QStringList files = filesInDir();
        progress.cancelAt(1);
        const int cancels = progress.cancels;
        const QString title = w->windowTitle(), caption = w->SSTabnew->Caption();
        s.save();
        EXPECT_EQ(progress.cancels, cancels + 1);
        EXPECT_EQ(readBytes(p), QByteArray("the old file\n"));
        EXPECT_EQ(filesInDir(), files) << "a temporary file was left behind";
        EXPECT_FALSE(saved());
        EXPECT_EQ(w->windowTitle(), title);
        EXPECT_EQ(w->SSTabnew->Caption(), caption);
    }
}
