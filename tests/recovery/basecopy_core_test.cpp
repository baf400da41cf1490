// Base copies: made from real files in a temporary folder by each way there is, read back
// only when they hold what their record says, recorded in the journal only once whole, and
// a process killed in the middle of one leaves the journal as it was.
#include "recovery/core/basecopy.h"
#include "recovery/core/pagejournal.h"
#include "recovery/core/record.h"
#include "recovery/core/restore.h"
#include "files/core/contenthash.h"
#include "support/files.h"
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace recovery;

namespace {

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden); }

struct Folder {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
    QString make(const QString& name, const QByteArray& bytes) const {
        writeBytes(path(name), bytes);
        return path(name);
    }
};

// A source as a page loaded from `path` leaves it: identity, hash, decoded text.
BaseCopySource sourceOf(const QString& path, bool withText, bool withHash) {
    BaseCopySource s;
    s.path = path;
    s.file = fileIdentityOf(path);
    if (withHash) {
        QString error;
        s.hashKnown = hashFile(path, s.hash, error);
    }
    if (withText) {
        DecodedFile d;
        QString error;
        EXPECT_TRUE(commonFunctions::ReadTextFile(path, d, error)) << error.toStdString();
        s.text = d.text;
    }
    return s;
}

// The base of a page opened from `file`, `textBytes` long: the file named, no copy.
Base fileBase(const FileIdentity& file, qint64 textBytes) {
    Base b;
    b.file = file;
    b.textBytes = textBytes;
    return b;
}

// A journal whose base is the file `s` names, with a record of `copy` when known.
Replay replayOf(const BaseCopySource& s, qint64 textBytes, const BaseCopyRef& copy) {
    const Base b = fileBase(s.file, textBytes);
    QByteArray j = encodeBase(1, b, true);
    if (copy.known) j += encodeBaseCopy(2, s.file, copy);
    return readJournal(j);
}

}  // namespace

// Each way a copy is made, and the page text read back from it as the restore reads it.
struct WayCase {
    const char* what;
    BaseCopyWays ways;
    bool withText, withHash;
    bool changeFileFirst;  // the file changes between its load and the copy
    bool made;
    BaseCopyRef::Kind kind;
    const char* error;  // part of the reason when not made
};
void PrintTo(const WayCase& c, std::ostream* os) { *os << c.what; }
class BaseCopyWays_ : public ::testing::TestWithParam<WayCase> {};

TEST_P(BaseCopyWays_, MakesACopyThatReadsBackAsTheLoadedText) {
    const WayCase& c = GetParam();
    Folder f;
    // LF breaks: the page's text (CR LF) is not the file's bytes, so the kind matters. Of no
    // round length: the last block is padded and cut back.
    const QByteArray bytes = QByteArray("line of the base\n").repeated(1000003);
    const QString file = f.make(QStringLiteral("a.txt"), bytes);
    const BaseCopySource s = sourceOf(file, c.withText, c.withHash);
    if (c.changeFileFirst) writeBytes(file, QByteArray(bytes).replace("base", "BASE"));
    const QString session = f.path(QStringLiteral("session"));
    ASSERT_TRUE(QDir().mkpath(session));
    const BaseCopyOutcome out = makeBaseCopy(session, QStringLiteral("base-1"), s, nullptr, c.ways);
    ASSERT_EQ(out.ok, c.made) << out.error.toStdString();
    if (!c.made) {
        EXPECT_TRUE(out.error.contains(QLatin1String(c.error))) << out.error.toStdString();
        EXPECT_EQ(filesIn(session), QStringList());  // no part file left behind
        return;
    }
    EXPECT_EQ(out.ref.kind, c.kind);
    EXPECT_EQ(filesIn(session), QStringList{QStringLiteral("base-1")});
    EXPECT_EQ(QFileInfo(session + QStringLiteral("/base-1")).permissions() & 0x0077, 0) << "private to its owner";
    const QByteArray text = QByteArray(bytes).replace("\n", "\r\n");
    const Replay r = replayOf(s, text.size(), out.ref);
    ASSERT_TRUE(r.base.baseCopy.known);
    QByteArray got;
    QString why;
    ASSERT_TRUE(readBaseCopy(session, r, got, why)) << why.toStdString();
    EXPECT_EQ(got, text);
}

INSTANTIATE_TEST_SUITE_P(
    Each, BaseCopyWays_,
    ::testing::Values(
        WayCase{"the loaded text", BaseCopyWays::NoClone, true, false, false, true, BaseCopyRef::Kind::PageText, ""},
        WayCase{"the loaded text through the cache", BaseCopyWays::CachedOnly, true, false, false, true,
                BaseCopyRef::Kind::PageText, ""},
        WayCase{"the loaded text, the file changed since", BaseCopyWays::NoClone, true, true, true, true,
                BaseCopyRef::Kind::PageText, ""},
        WayCase{"the file read and checked", BaseCopyWays::NoClone, false, true, false, true,
                BaseCopyRef::Kind::FileBytes, ""},
        WayCase{"the file read and checked, through the cache", BaseCopyWays::CachedOnly, false, true, false, true,
                BaseCopyRef::Kind::FileBytes, ""},
        WayCase{"the file changed since its hash", BaseCopyWays::NoClone, false, true, true, false,
                BaseCopyRef::Kind::FileBytes, "changed"},
        WayCase{"no text and no hash", BaseCopyWays::NoClone, false, false, false, false, BaseCopyRef::Kind::FileBytes,
                "nothing"}));

// A copy whose file is not what its record says is never taken for the base.
struct ReadCase {
    const char* what;
    std::function<void(const QString& copyPath)> damage;
    qint64 textBytesDelta;  // the base's recorded length, off by this much
    const char* why;
};
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.what; }
class BaseCopyRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(BaseCopyRead, RefusesACopyThatDoesNotHoldWhatItsRecordSays) {
    const ReadCase& c = GetParam();
    Folder f;
    const QString file = f.make(QStringLiteral("a.txt"), QByteArray("abc\r\n").repeated(1000));
    const BaseCopySource s = sourceOf(file, true, true);
    const BaseCopyOutcome out = makeBaseCopy(f.dir.path(), QStringLiteral("base-2"), s, nullptr, BaseCopyWays::NoClone);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    c.damage(f.path(QStringLiteral("base-2")));
    const Replay r = replayOf(s, s.text.size() + c.textBytesDelta, out.ref);
    QByteArray text = "left alone";
    QString why;
    EXPECT_FALSE(readBaseCopy(f.dir.path(), r, text, why));
    EXPECT_EQ(text, QByteArray("left alone"));
    EXPECT_TRUE(why.contains(QLatin1String(c.why))) << why.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Each, BaseCopyRead,
    ::testing::Values(
        ReadCase{"missing", [](const QString& p) { QFile::remove(p); }, 0, "is missing"},
        ReadCase{"cut short",
                 [](const QString& p) {
                     QFile f(p);
                     ASSERT_TRUE(f.resize(f.size() - 1));
                 },
                 0, "bytes, not"},
        ReadCase{"same size, other bytes",
                 [](const QString& p) {
                     QByteArray b = readBytes(p);
                     b[10] = 'X';
                     writeBytes(p, b);
                 },
                 0, "does not hold what it held"},
        ReadCase{"a folder in its place",
                 [](const QString& p) {
                     QFile::remove(p);
                     ASSERT_TRUE(QDir().mkdir(p));
                 },
                 0, "base copy base-2"},
        ReadCase{"of another length of text", [](const QString&) {}, 2, "bytes of text, not"}));

TEST(BaseCopy, WhereTheFreeSpaceLacksNoneIsStartedAndTheReasonSaysHowMuch) {
    Folder f;
    const QString file = f.make(QStringLiteral("a.txt"), QByteArray("x\r\n").repeated(1000));
    struct statvfs v {};
    ASSERT_EQ(::statvfs(QFile::encodeName(f.dir.path()).constData(), &v), 0);
    const qint64 free = qint64(v.f_bavail) * qint64(v.f_frsize);
    // More than the folder's real free space, asked to be left over: any copy lacks it.
    const BaseCopyOutcome out = makeBaseCopy(f.dir.path(), QStringLiteral("base-3"), sourceOf(file, true, true),
                                             nullptr, BaseCopyWays::NoClone, free + (qint64(1) << 30));
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.noSpace);
    EXPECT_TRUE(out.error.contains(QStringLiteral("MB are free"))) << out.error.toStdString();
    EXPECT_EQ(filesIn(f.dir.path()), QStringList{QStringLiteral("a.txt")});
    // With the ordinary headroom the same copy is made.
    EXPECT_TRUE(makeBaseCopy(f.dir.path(), QStringLiteral("base-3"), sourceOf(file, true, true)).ok);
}

TEST(BaseCopy, ACancelledCopyLeavesNoFile) {
    Folder f;
    const QString file = f.make(QStringLiteral("a.txt"), QByteArray("y\r\n").repeated(100000));
    const std::atomic<bool> cancel{true};
    for (const bool withText : {true, false}) {
        const BaseCopyOutcome out =
            makeBaseCopy(f.dir.path(), QStringLiteral("base-4"), sourceOf(file, withText, true), &cancel);
        EXPECT_FALSE(out.ok);
        EXPECT_TRUE(out.cancelled);
        EXPECT_TRUE(out.error.isEmpty()) << out.error.toStdString();
        EXPECT_EQ(filesIn(f.dir.path()), QStringList{QStringLiteral("a.txt")});
    }
}

// A file another program changes while its base copy is read from it: rewritten in place
// with the same size and its old mtime put back, cut short, grown. The copy is refused and
// says why (the journal's warning shows that reason), leaves no file, and so is never
// recorded as the base. The changes come between the copy's reads, after the identity check
// at its open; the last one before the copy, behind the same identity.
namespace {

// Rewrites `length` bytes at `at` in place and puts the old mtime (and atime) back.
void rewriteBehindItsIdentity(const QString& file, qint64 at, const QByteArray& bytes) {
    struct stat st {};
    const QByteArray p = QFile::encodeName(file);
    ASSERT_EQ(::stat(p.constData(), &st), 0);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(at));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    const struct timespec ts[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, p.constData(), ts, 0), 0);
}

// Larger than one read of the copy (32 MB): the reads go on around the change.
constexpr qint64 changedFileBytes = qint64(40) << 20;
constexpr qint64 firstRead = qint64(32) << 20;

struct ChangeCase {
    const char* what;
    qint64 whenRead;  // the bytes read when it changes; -1: before the copy starts
    std::function<void(const QString& file)> change;
    const char* error;
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.what; }
class BaseCopyOfAChangingFile : public ::testing::TestWithParam<ChangeCase> {};

}  // namespace

TEST_P(BaseCopyOfAChangingFile, IsRefusedAndSaysSo) {
    const ChangeCase& c = GetParam();
    Folder f;
    const QByteArray bytes = QByteArray("a line of a file that changes!\r\n").repeated(changedFileBytes / 32);
    ASSERT_EQ(bytes.size(), changedFileBytes);
    const QString file = f.make(QStringLiteral("a.txt"), bytes);
    const BaseCopySource s = sourceOf(file, false, true);  // no text kept: the file is read
    ASSERT_TRUE(s.hashKnown);
    const QString session = f.path(QStringLiteral("session"));
    ASSERT_TRUE(QDir().mkpath(session));
    if (c.whenRead < 0) c.change(file);
    std::vector<qint64> reads;
    const BaseCopyOutcome out =
        makeBaseCopy(session, QStringLiteral("base-9"), s, nullptr, BaseCopyWays::NoClone, baseCopyHeadroom,
                     [&](qint64 read) {
                         reads.push_back(read);
                         if (read == c.whenRead) c.change(file);
                     });
    EXPECT_FALSE(out.ok) << "a copy of bytes that are not the base's was taken";
    EXPECT_TRUE(out.error.contains(QLatin1String(c.error))) << out.error.toStdString();
    EXPECT_FALSE(out.cancelled);
    EXPECT_EQ(filesIn(session), QStringList()) << "no part file or copy is left";
    if (c.whenRead >= 0)
        EXPECT_NE(std::find(reads.begin(), reads.end(), c.whenRead), reads.end()) << "the change never came";
    // The same file, left alone, is copied: the refusal is the change's.
    const BaseCopySource again = sourceOf(file, false, true);
    EXPECT_TRUE(makeBaseCopy(session, QStringLiteral("base-10"), again, nullptr, BaseCopyWays::NoClone).ok);
}

INSTANTIATE_TEST_SUITE_P(
    Each, BaseCopyOfAChangingFile,
    ::testing::Values(
        ChangeCase{"rewritten in place behind its size and mtime before its first read", 0,
                   [](const QString& file) { rewriteBehindItsIdentity(file, 10, "CHANGED"); },
                   "the file changed while it was copied"},
        ChangeCase{"rewritten in place behind its size and mtime between its reads", firstRead,
                   [](const QString& file) { rewriteBehindItsIdentity(file, firstRead + 100, "CHANGED"); },
                   "the file changed while it was copied"},
        ChangeCase{"cut short between its reads", firstRead,
                   [](const QString& file) { ASSERT_TRUE(QFile(file).resize(firstRead / 2)); },
                   "the file changed while it was copied"},
        ChangeCase{"grown after its last read", changedFileBytes,
                   [](const QString& file) {
                       QFile f(file);
                       ASSERT_TRUE(f.open(QIODevice::Append));
                       f.write("another program's line\r\n");
                   },
                   "the file changed while it was copied"},
        ChangeCase{"rewritten in place behind its size and mtime before the copy", -1,
                   [](const QString& file) { rewriteBehindItsIdentity(file, 10, "CHANGED"); },
                   "the file changed before it could be copied"}));

// A folder whose filesystem clones files: the temporary folder when it does, else a small
// btrfs (or XFS) image in it mounted on a loop device for the fixture's life (as root: CI
// runs so), else none, with the reason. SCRIVLET_CLONE_DIR names one to use instead.
class CloningFolder {
public:
    CloningFolder() {
        if (qEnvironmentVariableIsSet("SCRIVLET_CLONE_DIR")) {
            where_ = qEnvironmentVariable("SCRIVLET_CLONE_DIR");
            if (!folderClones(where_)) why_ = where_ + QStringLiteral(" (SCRIVLET_CLONE_DIR) has no reflink clones");
            return;
        }
        if (folderClones(QDir::tempPath())) {
            where_ = QDir::tempPath();
            return;
        }
        why_ = QDir::tempPath() + QStringLiteral(" has no reflink clones");
        if (::geteuid() != 0) {
            why_ += QStringLiteral(", and mounting a filesystem image that has them needs root");
            return;
        }
        const QString image = image_.filePath(QStringLiteral("fs.img")), mount = image_.filePath(QStringLiteral("mnt"));
        QDir().mkpath(mount);
        // Sparse images, with room for a copy's headroom (baseCopyHeadroom) beside the files.
        for (const auto& [mkfs, megabytes] : {std::pair<QString, qint64>{QStringLiteral("mkfs.btrfs"), 256},
                                             std::pair<QString, qint64>{QStringLiteral("mkfs.xfs"), 320}}) {
            QFile img(image);
            if (!img.open(QIODevice::WriteOnly | QIODevice::Truncate) || !img.resize(megabytes << 20)) {
                why_ += QStringLiteral("; no image could be made in ") + image_.path();
                return;
            }
            img.close();
            QString failed;
            if (!run(mkfs, {QStringLiteral("-q"), image}, failed) ||
                !run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, mount}, failed)) {
                why_ += QStringLiteral("; ") + failed;
                continue;
            }
            mounted_ = mount;
            if (folderClones(mount)) {
                where_ = mount;
                why_.clear();
                return;
            }
            why_ += QStringLiteral("; the %1 image mounted has no reflink clones").arg(mkfs);
            unmount();
        }
    }
    ~CloningFolder() { unmount(); }
    CloningFolder(const CloningFolder&) = delete;
    CloningFolder& operator=(const CloningFolder&) = delete;
    // Empty when there is none; why() then says why.
    QString path() const { return where_; }
    std::string why() const { return why_.toStdString(); }

private:
    static bool run(const QString& program, const QStringList& args, QString& failed) {
        QProcess p;
        p.start(program, args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            failed = QStringLiteral("%1 failed: %2%3")
                         .arg(program, p.errorString(), QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
            return false;
        }
        return true;
    }
    void unmount() {
        if (mounted_.isEmpty()) return;
        QString failed;
        if (!run(QStringLiteral("umount"), {mounted_}, failed))
            ADD_FAILURE() << "the loop mount " << mounted_.toStdString() << " stays: " << failed.toStdString();
        mounted_.clear();
    }
    QTemporaryDir image_;
    QString where_, why_, mounted_;
};

// The reflink clone, on a filesystem that has one (see CloningFolder).
TEST(BaseCopy, AClonesBytesAreCheckedAgainstTheHashTakenAtOpen) {
    const CloningFolder cloning;
    if (cloning.path().isEmpty()) GTEST_SKIP() << cloning.why();
    QTemporaryDir dir(cloning.path() + QStringLiteral("/clone-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(folderClones(dir.path()));
    const QByteArray bytes = QByteArray("cloned line\n").repeated(100000);
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    writeBytes(file, bytes);
    BaseCopySource s = sourceOf(file, true, true);
    BaseCopyOutcome out = makeBaseCopy(dir.path(), QStringLiteral("base-5"), s);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.ref.kind, BaseCopyRef::Kind::FileBytes);
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("base-5"))), bytes);
    // The same file changed in place behind the same identity: its clone is not the base, so
    // the loaded text is written instead.
    QByteArray changed = bytes;
    changed[5] = 'X';
    const FileIdentity id = fileIdentityOf(file);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.seek(5);
        f.write("X");
    }
    const struct timespec ts[2] = {{id.mtimeNs / 1000000000, id.mtimeNs % 1000000000},
                                   {id.mtimeNs / 1000000000, id.mtimeNs % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), ts, 0), 0);
    // No program can put the ctime back, but a rewrite within one tick of the clock keeps
    // it: the source takes the identity as it is now, and only the hash can tell.
    const FileIdentity now = fileIdentityOf(file);
    ASSERT_EQ(now.size, s.file.size);
    ASSERT_EQ(now.mtimeNs, s.file.mtimeNs);
    s.file = now;
    out = makeBaseCopy(dir.path(), QStringLiteral("base-6"), s);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    EXPECT_EQ(out.ref.kind, BaseCopyRef::Kind::PageText);
    EXPECT_EQ(readBytes(dir.filePath(QStringLiteral("base-6"))), QByteArray(bytes).replace("\n", "\r\n"));
}

TEST(BaseCopy, ARecordNamesItsCopyOnlyForItsOwnBaseAndNeverAPath) {
    FileIdentity file{true, 1, 2, 300, 4};
    const Base b = fileBase(file, 300);
    BaseCopyRef c{true, BaseCopyRef::Kind::FileBytes, QStringLiteral("base-00ff"), 300, 0xABCDEF};
    // Read back, its edits around it kept: the record is no base of its own.
    Replay r = readJournal(encodeBase(1, b, true) + encodeInsert(2, 0, "a") + encodeBaseCopy(3, file, c) +
                           encodeInsert(4, 1, "b"));
    EXPECT_FALSE(r.damaged) << r.problem.toStdString();
    ASSERT_TRUE(r.base.baseCopy.known);
    EXPECT_EQ(r.base.baseCopy.name, c.name);
    EXPECT_EQ(r.base.baseCopy.kind, c.kind);
    EXPECT_EQ(r.base.baseCopy.size, 300);
    EXPECT_EQ(r.base.baseCopy.hash, 0xABCDEFu);
    EXPECT_EQ(int(r.base.baseCopy.hashKind), int(HashKind::Parts));
    EXPECT_EQ(r.edits.size(), 2u);
    // As journals before the hash kinds wrote it: the kind byte alone, its hash the Whole kind.
    BaseCopyRef w = c;
    w.hashKind = HashKind::Whole;
    r = readJournal(encodeBase(1, b, true) + encodeBaseCopy(2, file, w));
    EXPECT_FALSE(r.damaged) << r.problem.toStdString();
    EXPECT_EQ(r.base.baseCopy.kind, c.kind);
    EXPECT_EQ(int(r.base.baseCopy.hashKind), int(HashKind::Whole));
    // Of another file, or of a base that came before a new one: sound and of no use.
    FileIdentity other = file;
    other.mtimeNs = 5;
    r = readJournal(encodeBase(1, b, true) + encodeBaseCopy(2, other, c));
    EXPECT_FALSE(r.damaged);
    EXPECT_FALSE(r.base.baseCopy.known);
    r = readJournal(encodeBase(1, b, true) + encodeBaseCopy(2, file, c) + encodeBase(3, b, true));
    EXPECT_FALSE(r.base.baseCopy.known);
    // A name that is a path, hidden, empty, or a kind unknown: the journal stops there.
    for (const QString& bad : {QStringLiteral("../base-1"), QStringLiteral("a/b"), QStringLiteral(".lock"), QString()}) {
        BaseCopyRef d = c;
        d.name = bad;
        r = readJournal(encodeBase(1, b, true) + encodeBaseCopy(2, file, d));
        EXPECT_TRUE(r.damaged) << bad.toStdString();
        EXPECT_FALSE(r.base.baseCopy.known) << bad.toStdString();
        EXPECT_EQ(r.lastSequence, 1u);
    }
    BaseCopyRef k = c;
    k.kind = BaseCopyRef::Kind(7);
    r = readJournal(encodeBase(1, b, true) + encodeBaseCopy(2, file, k));
    EXPECT_TRUE(r.damaged);
}

TEST(BaseCopy, TheNamesAJournalGivesAreThoseOfItsWholeRecords) {
    // A journal from before the file's ctime was kept, and one since, with its ctime.
    for (const bool ctime : {false, true}) {
        SCOPED_TRACE(ctime ? "with a ctime" : "an old journal");
        FileIdentity file{true, 1, 2, 300, 4};
        file.ctimeKnown = ctime;
        file.ctimeNs = 5;
        const Base b = fileBase(file, 300);
        BaseCopyRef c{true, BaseCopyRef::Kind::PageText, QStringLiteral("base-1"), 300, 1};
        BaseCopyRef d = c;
        d.name = QStringLiteral("base-2");
        const QByteArray j = encodeBase(1, b, true) + encodeBaseCopy(2, file, c) + encodeInsert(3, 0, "typed") +
                             encodeBaseCopy(4, file, d);
        EXPECT_EQ(baseCopyNames(j), (QStringList{QStringLiteral("base-1"), QStringLiteral("base-2")}));
        // Cut inside the last record: only the first is named.
        EXPECT_EQ(baseCopyNames(QByteArrayView(j).first(j.size() - 3)), QStringList{QStringLiteral("base-1")});
        EXPECT_EQ(baseCopyNames(QByteArray("not a journal at all")), QStringList());
    }
}

// The copier runs one job at a time; a page's cancel drops its own jobs, never another's.
TEST(BaseCopier, ACancelDropsOnlyThatPagesCopies) {
    Folder f;
    const QString file = f.make(QStringLiteral("a.txt"), QByteArray("z\r\n").repeated(1000));
    std::mutex m;
    std::vector<std::pair<QString, BaseCopyOutcome>> heard;
    {
        BaseCopier copier([&](const BaseCopier::Job& j, const BaseCopyOutcome& o) {
            std::lock_guard<std::mutex> l(m);
            heard.emplace_back(j.name, o);
        });
        // A long first job keeps the others waiting.
        BaseCopySource big;
        big.text = QByteArray(qsizetype(256) << 20, 'b');
        copier.start({QStringLiteral("page0"), 1, f.dir.path(), QStringLiteral("base-big"), big});
        copier.start({QStringLiteral("page1"), 2, f.dir.path(), QStringLiteral("base-p1"), sourceOf(file, true, true)});
        copier.start({QStringLiteral("page2"), 3, f.dir.path(), QStringLiteral("base-p2"), sourceOf(file, true, true)});
        copier.cancel(QStringLiteral("page1"));
        copier.waitIdle();
    }
    std::map<QString, BaseCopyOutcome> by;
    for (auto& [n, o] : heard) by[n] = o;
    ASSERT_EQ(by.size(), 3u);
    EXPECT_TRUE(by[QStringLiteral("base-p1")].cancelled);
    EXPECT_TRUE(by[QStringLiteral("base-p2")].ok);
    EXPECT_TRUE(by[QStringLiteral("base-big")].ok);
    EXPECT_FALSE(QFileInfo::exists(f.path(QStringLiteral("base-p1"))));
    EXPECT_EQ(readBytes(f.path(QStringLiteral("base-p2"))), QByteArray("z\r\n").repeated(1000));
}

// The page journal asks for a copy at the first edit after its base, once, and records it
// only for the base it was asked for.
TEST(BaseCopy, ThePageJournalAsksAtTheFirstEditAndRecordsOnlyForItsBase) {
    Folder f;
    Writer writer(f.dir.path());
    PageJournal pj(writer, QStringLiteral("page0"), [] { return QByteArray(); });
    std::vector<quint64> asked;
    pj.setBaseCopyHandler([&](quint64 g, const BaseCopySource&) { asked.push_back(g); });
    const FileIdentity file{true, 1, 2, qint64(baseCopyLimit) + 10, 4};
    const Base b = fileBase(file, file.size);
    pj.setBase(b, true);
    BaseCopySource s;
    s.file = file;
    s.text = QByteArray("t");
    pj.offerBaseCopy(s);
    text::Edit e;
    e.bytePos = 0;
    pj.edited(e, "a");
    pj.edited(e, "b");
    ASSERT_EQ(asked.size(), 1u);
    const BaseCopyRef ref{true, BaseCopyRef::Kind::PageText, QStringLiteral("base-7"), 1, 9};
    // A new base (a Save) meanwhile: the old base's copy is not recorded.
    const quint64 first = asked[0];
    pj.setBase(b, true);
    EXPECT_FALSE(pj.baseCopied(first, ref));
    pj.offerBaseCopy(s);
    pj.edited(e, "c");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(pj.baseCopied(asked[1], ref));
    writer.flush();
    const Replay r = readJournal(readBytes(f.path(QStringLiteral("page0"))));
    ASSERT_TRUE(r.base.baseCopy.known);
    EXPECT_EQ(r.base.baseCopy.name, QStringLiteral("base-7"));
    ASSERT_EQ(r.edits.size(), 1u);
    EXPECT_EQ(r.edits[0].bytes, QByteArray("c"));
    // An offer for another file than the base's is not taken.
    pj.setBase(b, true);
    s.file.mtimeNs = 99;
    pj.offerBaseCopy(s);
    pj.edited(e, "d");
    EXPECT_EQ(asked.size(), 2u);
}

// A process killed while it writes a base copy: the journal names no copy, the part file is
// never read as one, the typed text comes back from the unchanged file, and a changed file
// gives the old answer (no base) rather than a half copy.
TEST(BaseCopy, AKillDuringTheCopyLosesNothingAndTakesNoHalfCopy) {
    Folder f;
    const QString session = f.path(QStringLiteral("session"));
    ASSERT_TRUE(QDir().mkpath(session));
    // CR LF lines: the page text is the file's bytes. Large enough to be caught mid-copy.
    const QByteArray bytes = QByteArray("a line of a large file\r\n").repeated(qsizetype(12) << 20);
    const QString file = f.make(QStringLiteral("big.txt"), bytes);
    const FileIdentity id = fileIdentityOf(file);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The program's side: base, an edit, the copy asked for and under way.
        Writer writer(session);
        PageJournal pj(writer, QStringLiteral("page0"), [] { return QByteArray(); });
        BaseCopier copier([&](const BaseCopier::Job& j, const BaseCopyOutcome& o) {
            if (o.ok) pj.baseCopied(j.generation, o.ref);
        });
        BaseCopier::Job job;
        pj.setBaseCopyHandler([&](quint64 g, const BaseCopySource& s) {
            job = {QStringLiteral("page0"), g, session, QStringLiteral("base-kill"), s};
        });
        pj.setBase(makeBase(id, bytes), true);
        pj.offerBaseCopy({file, id, false, 0, bytes});
        text::Edit e;
        e.bytePos = bytes.size();
        pj.edited(e, "typed");
        // The edit on disk first, so the kill finds it whenever it comes.
        writer.flush();
        copier.start(job);
        for (;;) ::pause();
    }
    // Killed once the copy is part written.
    const QString part = session + QStringLiteral("/base-kill.part");
    qint64 seen = 0;
    for (int i = 0; i < 20000 && seen == 0; ++i) {
        seen = QFileInfo(part).size();
        if (seen == 0) QThread::usleep(500);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GT(seen, 0) << "the copy was never seen under way";
    EXPECT_FALSE(QFileInfo::exists(session + QStringLiteral("/base-kill")))
        << "the copy finished before the kill: nothing was tested";
    const Replay r = readJournal(readBytes(session + QStringLiteral("/page0")));
    ASSERT_TRUE(r.hasBase);
    EXPECT_FALSE(r.base.baseCopy.known);
    ASSERT_EQ(r.edits.size(), 1u);
    const PageFile pf{file, {}};
    RestoredPage p = restorePage(r, pf, {}, {}, session);
    EXPECT_EQ(p.from, RestoredPage::From::File);
    EXPECT_TRUE(p.text() == bytes + "typed");
    // The file truncated while the program is down: no base, and no half copy taken for one;
    // only the typed text comes back, on a page of its own.
    QFile(file).resize(bytes.size() / 2);
    p = restorePage(r, pf, {}, {}, session);
    EXPECT_EQ(p.from, RestoredPage::From::Inserts);
    EXPECT_EQ(p.text(), QByteArray("typed"));
    EXPECT_TRUE(p.note.contains(QStringLiteral("new untitled page"))) << p.note.toStdString();
}

// The restore reads a base copy under the start-up check's progress: a Cancel there stops it
// and decides nothing; without one the copy is the base and the file is left alone.
TEST(BaseCopy, TheRestoreTakesTheCopyWhenTheFileIsGoneAndHearsCancelWhileReadingIt) {
    Folder f;
    const QByteArray bytes = QByteArray("a line of the base\r\n").repeated(qsizetype(1) << 20);  // 20 MB
    const QString file = f.make(QStringLiteral("a.txt"), bytes);
    const BaseCopySource s = sourceOf(file, true, true);
    const BaseCopyOutcome out = makeBaseCopy(f.dir.path(), QStringLiteral("base-8"), s);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    const Base b = fileBase(s.file, bytes.size());
    const Replay r = readJournal(encodeBase(1, b, true) + encodeFileHash(2, s.file, s.hash) +
                                 encodeInsert(3, bytes.size(), "typed") + encodeBaseCopy(4, s.file, out.ref));
    ASSERT_TRUE(r.base.baseCopy.known);
    ASSERT_TRUE(QFile::remove(file));
    const PageFile pf{file, {}};
    int asked = 0;
    RestoredPage p = restorePage(r, pf, [&](qint64, qint64) { return ++asked < 2; }, {}, f.dir.path());
    EXPECT_TRUE(p.cancelled);
    EXPECT_GE(asked, 2);
    p = restorePage(r, pf, [](qint64, qint64) { return true; }, {}, f.dir.path());
    EXPECT_FALSE(p.cancelled);
    EXPECT_EQ(p.from, RestoredPage::From::FileChangedCopy);
    EXPECT_TRUE(p.text() == bytes + "typed");
    EXPECT_TRUE(p.unsaved);
    // The file's identity as the journal knew it: a Save asks before it writes where it was.
    EXPECT_TRUE(p.identity == s.file);
    EXPECT_TRUE(p.note.contains(QStringLiteral("its own copy"))) << p.note.toStdString();
    EXPECT_FALSE(QFileInfo::exists(file));
}

// After Open the file's hash is on its way: a copy asked for before it waits for it (so a
// clone can be checked), and goes on without it when it will not come.
TEST(BaseCopy, AnEditBeforeTheHashWaitsForItOrForWordThatItWillNotCome) {
    Folder f;
    Writer writer(f.dir.path());
    PageJournal pj(writer, QStringLiteral("page0"), [] { return QByteArray(); });
    std::vector<BaseCopySource> asked;
    pj.setBaseCopyHandler([&](quint64, const BaseCopySource& s) { asked.push_back(s); });
    const FileIdentity file{true, 1, 2, qint64(baseCopyLimit) + 10, 4};
    const Base b = fileBase(file, file.size);
    text::Edit e;
    BaseCopySource s;
    s.path = QStringLiteral("/somewhere/a.txt");
    s.file = file;
    s.text = QByteArray("t");
    for (const bool hashArrives : {true, false}) {
        asked.clear();
        pj.setBase(b, true);
        pj.offerBaseCopy(s, true);
        pj.edited(e, "a");
        pj.edited(e, "b");
        EXPECT_TRUE(asked.empty()) << "asked before the hash";
        FileIdentity other = file;
        other.inode = 99;
        pj.fileNotHashed(other);  // of another file: no word about this one
        EXPECT_TRUE(asked.empty());
        if (hashArrives)
            EXPECT_TRUE(pj.fileHashed(file, 0x1234));
        else
            pj.fileNotHashed(file);
        ASSERT_EQ(asked.size(), 1u) << hashArrives;
        EXPECT_EQ(asked[0].hashKnown, hashArrives);
        if (hashArrives) EXPECT_EQ(asked[0].hash, 0x1234u);
        EXPECT_EQ(asked[0].text, QByteArray("t"));
        pj.edited(e, "c");
        EXPECT_EQ(asked.size(), 1u) << "asked once a base";
    }
    // No edit before the hash: nothing is asked until one comes.
    asked.clear();
    pj.setBase(b, true);
    pj.offerBaseCopy(s, true);
    EXPECT_TRUE(pj.fileHashed(file, 7));
    EXPECT_TRUE(asked.empty());
    pj.edited(e, "d");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(asked[0].hashKnown);
}
