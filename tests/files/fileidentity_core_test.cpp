// A file's identity tells the file a page read from one another program changed or put in
// its place, even one that set the old size and modification time back.
#include "files/core/fileidentity.h"
#include "support/files.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void setMtimeNs(const QString& path, qint64 ns) {
    const struct timespec t[2] = {{ns / 1000000000, long(ns % 1000000000)}, {ns / 1000000000, long(ns % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
}

// The kernel's clock for file times may be as coarse as a tick (1-10 ms): a change within
// the tick of the file's making could carry its very times, which no program could arrange.
void letTheFileClockTick() { ::usleep(25000); }

// Rewrites the bytes in place (same inode, same size), then puts the old mtime back.
void rewriteInPlaceBehindItsMtime(const QString& path, const QByteArray& bytes) {
    const FileIdentity before = fileIdentityOf(path);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(bytes), bytes.size());
    f.close();
    setMtimeNs(path, before.mtimeNs);
}

}  // namespace

TEST(FileIdentity, AnotherProgramsChangeShowsHoweverItCoversItsTracks) {
    struct Case {
        const char* what;
        std::function<void(const QString&, QTemporaryDir&)> meanwhile;
        bool same;
    };
    const Case cases[] = {
        {"left alone", [](const QString&, QTemporaryDir&) {}, true},
        {"read only", [](const QString& p, QTemporaryDir&) { EXPECT_EQ(readBytes(p), QByteArray("one two")); },
         true},
        {"rewritten in place, same size, mtime put back",
         [](const QString& p, QTemporaryDir&) { rewriteInPlaceBehindItsMtime(p, "ONE TWO"); }, false},
        {"the same bytes written again, mtime put back",
         [](const QString& p, QTemporaryDir&) { rewriteInPlaceBehindItsMtime(p, "one two"); }, false},
        {"only its mtime set back to what it was",
         [](const QString& p, QTemporaryDir&) { setMtimeNs(p, fileIdentityOf(p).mtimeNs); }, false},
        {"replaced by rename, same size and mtime",
         [](const QString& p, QTemporaryDir& tmp) {
             const QString other = tmp.filePath(QStringLiteral("other"));
             writeBytes(other, "ONE TWO");
             setMtimeNs(other, fileIdentityOf(p).mtimeNs);
             ASSERT_EQ(::rename(QFile::encodeName(other).constData(), QFile::encodeName(p).constData()), 0);
         },
         false},
        {"deleted", [](const QString& p, QTemporaryDir&) { ASSERT_TRUE(QFile::remove(p)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("page.txt"));
        writeBytes(path, "one two");
        const FileIdentity loaded = fileIdentityOf(path);
        ASSERT_TRUE(loaded.known);
        ASSERT_TRUE(loaded.ctimeKnown);
        letTheFileClockTick();
        c.meanwhile(path, tmp);
        const FileIdentity now = fileIdentityOf(path);
        if (now.known && !c.same) {
            // What the older identity looked at is as it was, or the case shows nothing.
            if (now.inode == loaded.inode) {
                EXPECT_EQ(now.size, loaded.size);
                EXPECT_EQ(now.mtimeNs, loaded.mtimeNs);
            }
        }
        EXPECT_EQ(now == loaded, c.same);
        EXPECT_EQ(now != loaded, !c.same);
    }
}

// The file a symbolic link names is put on another file system, same size and mtime: only
// its device (and inode) tell. Skipped where there is no second file system at hand.
TEST(FileIdentity, TheSameFileOnAnotherDeviceIsAnotherFile) {
    QTemporaryDir here;
    QTemporaryDir there(QStringLiteral("/dev/shm/identity-XXXXXX"));
    if (!there.isValid()) GTEST_SKIP() << "no /dev/shm";
    const QString a = here.filePath(QStringLiteral("a")), b = there.filePath(QStringLiteral("b"));
    writeBytes(a, "the text");
    writeBytes(b, "the text");
    const FileIdentity ia = fileIdentityOf(a);
    if (fileIdentityOf(b).device == ia.device) GTEST_SKIP() << "one file system";
    setMtimeNs(b, ia.mtimeNs);
    const QString link = here.filePath(QStringLiteral("page.txt"));
    ASSERT_TRUE(QFile::link(a, link));
    const FileIdentity loaded = fileIdentityOf(link);
    ASSERT_EQ(loaded, ia) << "through the link, the file it names";
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(b, link));
    EXPECT_NE(fileIdentityOf(link), loaded);
}

// The rule itself, field by field, and what a side that lacks the ctime (a journal written
// before it was kept) makes of it.
TEST(FileIdentity, EveryFieldCountsAndAMissingCtimeLeavesTheRestToDecide) {
    FileIdentity base;
    base.known = true;
    base.device = 10;
    base.inode = 20;
    base.size = 30;
    base.mtimeNs = 40;
    base.ctimeKnown = true;
    base.ctimeNs = 50;
    const auto with = [&](const std::function<void(FileIdentity&)>& change) {
        FileIdentity id = base;
        change(id);
        return id;
    };
    FileIdentity old = with([](FileIdentity& i) { i.ctimeKnown = false; i.ctimeNs = 0; });
    const struct {
        const char* what;
        FileIdentity a, b;
        bool same;
    } cases[] = {
        {"equal", base, base, true},
        {"another device", base, with([](FileIdentity& i) { i.device = 11; }), false},
        {"another inode", base, with([](FileIdentity& i) { i.inode = 21; }), false},
        {"another size", base, with([](FileIdentity& i) { i.size = 31; }), false},
        {"another mtime", base, with([](FileIdentity& i) { i.mtimeNs = 41; }), false},
        {"another ctime", base, with([](FileIdentity& i) { i.ctimeNs = 51; }), false},
        {"no ctime on one side, the rest equal", old, base, true},
        {"no ctime on the other side, the rest equal", base, old, true},
        {"no ctime on either side", old, old, true},
        {"no ctime, another mtime", old, with([](FileIdentity& i) { i.mtimeNs = 41; }), false},
        {"no ctime, another inode", old, with([](FileIdentity& i) { i.inode = 21; }), false},
        {"no file on one side", FileIdentity{}, base, false},
        {"no file on either side", FileIdentity{}, FileIdentity{}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.a == c.b, c.same);
        EXPECT_EQ(c.b == c.a, c.same);
        EXPECT_EQ(c.a != c.b, !c.same);
    }
}
