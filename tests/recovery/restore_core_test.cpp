// Bringing a page back: from its file when the file is as it was, from the journal's own
// copy when it is not, and the file on disk is never touched either way.
#include "files/core/contenthash.h"
#include "recovery/core/pagejournal.h"
#include "recovery/core/restore.h"
#include "recovery/core/writer.h"
#include "support/files.h"
#include "support/ordinary_user.h"
#include <QDir>
#include <QFileInfo>
#include "orphan.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cerrno>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace recovery;

namespace {

struct Snapshot {
    bool exists = false;
    QByteArray bytes;
    qint64 mtimeNs = 0;
    bool operator==(const Snapshot& o) const { return exists == o.exists && bytes == o.bytes && mtimeNs == o.mtimeNs; }
};

Snapshot snapshot(const QString& path) {
    Snapshot s;
    struct stat st {};
    s.exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    if (!s.exists) return s;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    if (S_ISREG(st.st_mode)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) s.bytes = f.readAll();
    }
    return s;
}

// The base of a page whose text is `text`, read from the file `id` names; without a copy of
// the text, as the journal of a large file keeps it, unless `keepCopy`.
Base fileBase(const FileIdentity& id, const QByteArray& text, bool keepCopy) {
    Base b = makeBase(id, text);
    if (!keepCopy) {
        b.hasCopy = false;
        b.copy.clear();
    }
    return b;
}

// A journal of a page read from `path`: the read as its base, then "!" typed at the end.
Replay journalOfFilePage(const QString& path, bool keepCopy) {
    DecodedFile d;
    QString error;
    EXPECT_TRUE(commonFunctions::ReadTextFile(path, d, error)) << error.toStdString();
    const Base b = fileBase(fileIdentityOf(path), d.text, keepCopy);
    return readJournal(encodeBase(1, b, true) + encodeInsert(2, d.text.size(), "!"));
}

}  // namespace

TEST(Restore, AFileIsReadNeverWrittenWhateverHappenedToIt) {
    struct Case {
        const char* what;
        std::function<void(const QString&)> meanwhile;
        bool keepCopy;
        RestoredPage::From from;
        QByteArray text;
        bool noteNamesTheFile;
    };
    const Case cases[] = {
        {"unchanged", [](const QString&) {}, true, RestoredPage::From::File, "one\r\ntwo!", false},
        {"unchanged, no copy", [](const QString&) {}, false, RestoredPage::From::File, "one\r\ntwo!", false},
        {"changed", [](const QString& p) { writeBytes(p, "changed elsewhere"); }, true,
         RestoredPage::From::FileChangedCopy, "one\r\ntwo!", true},
        // No base to be had: the text typed comes back on its own.
        {"changed, no copy", [](const QString& p) { writeBytes(p, "changed elsewhere"); }, false,
         RestoredPage::From::Inserts, "!", true},
        {"deleted", [](const QString& p) { QFile::remove(p); }, true, RestoredPage::From::FileChangedCopy,
         "one\r\ntwo!", true},
        {"replaced by a folder",
         [](const QString& p) {
             QFile::remove(p);
             QDir().mkdir(p);
         },
         true, RestoredPage::From::FileChangedCopy, "one\r\ntwo!", true},
        // Its permissions taken away: its ctime says the file changed, and without a hash
        // nothing says its bytes did not (root reads it all the same, and that changes nothing).
        {"unreadable", [](const QString& p) { QFile(p).setPermissions({}); }, true,
         RestoredPage::From::FileChangedCopy, "one\r\ntwo!", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("notes.txt"));
        writeBytes(path, "one\ntwo");
        const Replay r = journalOfFilePage(path, c.keepCopy);
        ASSERT_FALSE(r.damaged) << r.problem.toStdString();
        ::usleep(25000);  // the file clock may tick only every few ms
        c.meanwhile(path);
        const Snapshot before = snapshot(path);
        const RestoredPage p = restorePage(r, PageFile{path, {TextEncoding::Utf8, false, LineBreaks::LF}});
        EXPECT_TRUE(snapshot(path) == before);
        EXPECT_EQ(int(p.from), int(c.from));
        EXPECT_EQ(p.text(), c.text);
        EXPECT_EQ(p.note.contains(QDir::toNativeSeparators(path)), c.noteNamesTheFile) << p.note.toStdString();
        EXPECT_EQ(p.unsaved, c.from != RestoredPage::From::Nothing);
        // Restored from its copy, the page keeps the file's identity as the journal knew it,
        // so a Save asks before it replaces what another program left there.
        if (c.from == RestoredPage::From::FileChangedCopy) EXPECT_TRUE(p.identity == r.base.file);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST(Restore, AnUntitledPageComesBackFromItsCopy) {
    Base b = makeBase(FileIdentity{}, "draft");
    const QByteArray good = encodeBase(1, b, false) + encodeInsert(2, 5, " two");
    const RestoredPage p = restorePage(readJournal(good), PageFile{});
    EXPECT_EQ(int(p.from), int(RestoredPage::From::Copy));
    EXPECT_EQ(p.text(), QByteArray("draft two"));
    EXPECT_TRUE(p.unsaved);
    EXPECT_TRUE(p.complete);
    EXPECT_TRUE(p.note.isEmpty());

    // The last record cut short: the prefix comes back and the note says so, as what was
    // written rather than as damage; without the bytes to tell, it is damage.
    const QByteArrayView cutBytes = QByteArrayView(good).chopped(3);
    const RestoredPage cut = restorePage(readJournal(cutBytes), PageFile{}, {}, cutBytes);
    EXPECT_EQ(cut.text(), QByteArray("draft"));
    EXPECT_FALSE(cut.complete);
    EXPECT_TRUE(cut.note.contains(QStringLiteral("ends inside its last record"))) << cut.note.toStdString();
    EXPECT_FALSE(cut.note.contains(QStringLiteral("damaged"))) << cut.note.toStdString();
    const RestoredPage unknown = restorePage(readJournal(cutBytes), PageFile{});
    EXPECT_TRUE(unknown.note.contains(QStringLiteral("damaged"))) << unknown.note.toStdString();

    // A page left empty is nothing to bring back.
    EXPECT_FALSE(restorePage(readJournal(encodeBase(1, makeBase(FileIdentity{}, ""), false)), PageFile{}).unsaved);
    // Nor is a journal without any sound record.
    EXPECT_EQ(int(restorePage(readJournal("garbage"), PageFile{}).from), int(RestoredPage::From::Nothing));
}

TEST(Restore, AnOrphanWithMissingOrDamagedJournalsGivesWhatIsThere) {
    QTemporaryDir tmp;
    const QString folder = orphanedSessionFolder(tmp.path());
    ASSERT_FALSE(folder.isEmpty());
    Manifest m;
    m.windowTitle = QStringLiteral("Untitled");
    m.pages.push_back({QStringLiteral("page0"), QStringLiteral("Untitled"), {}});  // journal missing
    m.pages.push_back({QStringLiteral("page1"), QStringLiteral("Untitled"), {}});  // sound
    m.pages.push_back({QStringLiteral("page2"), QStringLiteral("Untitled"), {}});  // garbage
    m.pages.push_back({QStringLiteral("page3"),
                       QStringLiteral("notes"),  // missing, and so is its file
                       {tmp.filePath(QStringLiteral("gone.txt")), {}}});
    writeBytes(folder + QStringLiteral("/manifest"), encodeManifest(m));
    writeBytes(folder + QStringLiteral("/page1"),
               encodeBase(1, makeBase(FileIdentity{}, "kept"), false) + encodeInsert(2, 4, "!"));
    writeBytes(folder + QStringLiteral("/page2"), QByteArray(100, '\xFF'));
    HeldSession s;
    ASSERT_TRUE(HeldSession::adopt(folder, s));
    const OrphanWindow w = readOrphan(std::move(s));
    ASSERT_EQ(w.pages.size(), 4u);
    EXPECT_EQ(int(w.pages[0].page.from), int(RestoredPage::From::Copy));
    EXPECT_FALSE(w.pages[0].page.unsaved);
    EXPECT_EQ(w.pages[1].page.text(), QByteArray("kept!"));
    EXPECT_TRUE(w.pages[1].page.unsaved);
    EXPECT_EQ(int(w.pages[2].page.from), int(RestoredPage::From::Nothing));
    EXPECT_FALSE(w.pages[2].page.note.isEmpty());
    EXPECT_EQ(int(w.pages[3].page.from), int(RestoredPage::From::Nothing));
    EXPECT_EQ(w.unsavedPages(), 1);
}

TEST(Restore, AnOrphanKilledBeforeItsFirstManifestGivesEveryJournalAsAnUntitledPage) {
    QTemporaryDir tmp;
    const QString folder = orphanedSessionFolder(tmp.path());
    ASSERT_FALSE(folder.isEmpty());
    writeBytes(folder + QStringLiteral("/page0"), encodeBase(1, makeBase(FileIdentity{}, "first"), false));
    writeBytes(folder + QStringLiteral("/page4"), encodeBase(1, makeBase(FileIdentity{}, "second"), false));
    writeBytes(folder + QStringLiteral("/manifest.new"), "half written");
    // A writer's mark is no journal.
    writeBytes(folder + QLatin1Char('/') + stopMarkerName(QStringLiteral("page4"), ENOSPC), QByteArray());
    HeldSession s;
    ASSERT_TRUE(HeldSession::adopt(folder, s));
    const OrphanWindow w = readOrphan(std::move(s));
    ASSERT_EQ(w.pages.size(), 2u);
    EXPECT_EQ(w.pages[0].page.text(), QByteArray("first"));
    EXPECT_EQ(w.pages[1].page.text(), QByteArray("second"));
    EXPECT_EQ(w.unsavedPages(), 2);
    EXPECT_EQ(w.pages[0].stoppedBy, 0);
    EXPECT_EQ(w.pages[1].stoppedBy, ENOSPC);
}

// A journal cut inside its last record: a kill while it was written, unless the writer
// left its mark, which says why the writing stopped instead (a full disk, or the error).
TEST(Restore, AJournalTheWriterMarkedSaysWhyItEndsWhereItDoes) {
    struct Case {
        int mark;               // errno in the mark, 0 for none
        const char* stopNote;   // in the page's stopNote; empty for none
        bool saysCutShort;      // the note after the restore speaks of a program that stopped
    } cases[] = {
        {0, "", true},
        {ENOSPC, "as the disk was full: what was typed in it after that cannot be restored", false},
        {EDQUOT, "as the disk was full", false},
        {EIO, "as writing it failed (", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mark);
        QTemporaryDir tmp;
        const QString folder = orphanedSessionFolder(tmp.path());
        ASSERT_FALSE(folder.isEmpty());
        const QByteArray whole = encodeBase(1, makeBase(FileIdentity{}, "kept"), false) + encodeInsert(2, 4, "!");
        writeBytes(folder + QStringLiteral("/page0"), whole + encodeInsert(3, 5, QByteArray(100, 'x')).left(40));
        if (c.mark) writeBytes(folder + QLatin1Char('/') + stopMarkerName(QStringLiteral("page0"), c.mark), {});
        HeldSession s;
        ASSERT_TRUE(HeldSession::adopt(folder, s));
        OrphanWindow w = readOrphanHead(std::move(s));
        ASSERT_EQ(w.pages.size(), 1u);
        EXPECT_EQ(w.pages[0].stoppedBy, c.mark);
        EXPECT_EQ(w.pages[0].stopNote.isEmpty(), !*c.stopNote);
        EXPECT_TRUE(w.pages[0].stopNote.contains(QString::fromUtf8(c.stopNote))) << w.pages[0].stopNote.toStdString();
        ASSERT_TRUE(restoreOrphan(w));
        EXPECT_EQ(w.pages[0].page.text(), QByteArray("kept!"));
        EXPECT_EQ(w.pages[0].page.note.contains(QStringLiteral("cut short")), c.saysCutShort)
            << w.pages[0].page.note.toStdString();
    }
}

TEST(Restore, TheFileIsJudgedByItsBytesOnceTheirHashIsKnown) {
    FileIdentity id{true, 1, 2, 7, 1000};
    FileIdentity touched = id;
    touched.mtimeNs = 2000;
    FileIdentity longer = id;
    longer.size = 8;
    const quint64 hash = 0x1234;
    enum Hash { NotComputed, Same, Different, Unreadable };
    struct Case {
        const char* what;
        FileIdentity now;
        Hash hash;
        bool holdsBase;
        bool readsFile;
    };
    const Case cases[] = {
        {"same identity, no hash", id, NotComputed, true, false},
        {"same identity, same hash", id, Same, true, true},
        {"same identity, other bytes", id, Different, false, true},
        {"same identity, unreadable now", id, Unreadable, false, true},
        {"touched, no hash", touched, NotComputed, false, false},
        {"touched, same bytes", touched, Same, true, true},
        {"touched, other bytes", touched, Different, false, true},
        {"other length, same hash", longer, Same, false, false},
        {"gone", FileIdentity{}, Same, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Base b;
        b.file = id;
        b.hashKnown = c.hash != NotComputed;
        b.hash = hash;
        int reads = 0;
        const auto now = [&]() -> std::optional<quint64> {
            ++reads;
            if (c.hash == Unreadable) return std::nullopt;
            return c.hash == Different ? hash + 1 : hash;
        };
        EXPECT_EQ(fileStillHoldsBase(b, c.now, now), c.holdsBase);
        EXPECT_EQ(reads > 0, c.readsFile);
    }
}

namespace {
void setMtimeNs(const QString& path, qint64 ns) {
    const struct timespec t[2] = {{ns / 1000000000, long(ns % 1000000000)}, {ns / 1000000000, long(ns % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
}
}  // namespace

TEST(Restore, ATouchedFileWithItsOwnBytesIsUnchangedAndAStealthyRewriteIsNot) {
    struct Case {
        const char* what;
        bool recordHash;
        QByteArray rewrite;  // same length as the original
        bool keepMtime;
        bool oldJournal;  // its records written before the ctime was kept
        RestoredPage::From from;
    };
    const Case cases[] = {
        {"touched, hashed", true, "one\ntwo", false, false, RestoredPage::From::File},
        {"touched, never hashed", false, "one\ntwo", false, false, RestoredPage::From::FileChangedCopy},
        {"rewritten behind its mtime, hashed", true, "ONE\nTWO", true, false, RestoredPage::From::FileChangedCopy},
        // The ctime no program can put back tells it, hash or no hash.
        {"rewritten behind its mtime, never hashed", false, "ONE\nTWO", true, false,
         RestoredPage::From::FileChangedCopy},
        // A journal of before: the hash decides where there is one, else the rest of the
        // identity, as it always did.
        {"old journal, rewritten behind its mtime, hashed", true, "ONE\nTWO", true, true,
         RestoredPage::From::FileChangedCopy},
        {"old journal, rewritten behind its mtime, never hashed", false, "ONE\nTWO", true, true,
         RestoredPage::From::File},
        {"old journal, touched, hashed", true, "one\ntwo", false, true, RestoredPage::From::File},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("notes.txt"));
        writeBytes(path, "one\ntwo");
        FileIdentity id = fileIdentityOf(path);
        ASSERT_TRUE(id.known);
        if (c.oldJournal) id.ctimeKnown = false;
        QByteArray journal = encodeBase(1, makeBase(id, "one\r\ntwo"), true);
        if (c.recordHash) journal += encodeFileHash(2, id, ContentHash::of("one\ntwo"));
        ::usleep(25000);  // the file clock may tick only every few ms
        // Rewritten in place, so device and inode stay.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(c.rewrite), c.rewrite.size());
        f.close();
        setMtimeNs(path, c.keepMtime ? id.mtimeNs : id.mtimeNs + 5000000000);
        const FileIdentity now = fileIdentityOf(path);
        ASSERT_EQ(now.size == id.size && now.mtimeNs == id.mtimeNs && now.inode == id.inode, c.keepMtime);

        const Replay r = readJournal(journal);
        ASSERT_FALSE(r.damaged) << r.problem.toStdString();
        ASSERT_EQ(r.base.hashKnown, c.recordHash);
        const Snapshot before = snapshot(path);
        const RestoredPage p = restorePage(r, PageFile{path, {TextEncoding::Utf8, false, LineBreaks::LF}});
        EXPECT_TRUE(snapshot(path) == before);
        EXPECT_EQ(int(p.from), int(c.from));
        // The finding stays with the page, for Save to ask.
        EXPECT_EQ(p.fileChangedSince, c.from == RestoredPage::From::FileChangedCopy);
        // From the file when it is judged the same; else from the journal's copy.
        EXPECT_EQ(p.text(), c.from == RestoredPage::From::File && !c.recordHash ? QByteArray("ONE\r\nTWO")
                                                                                : QByteArray("one\r\ntwo"));
        EXPECT_EQ(p.note.contains(QStringLiteral("changed on disk")), c.from == RestoredPage::From::FileChangedCopy)
            << p.note.toStdString();
    }
}

// A file of several hash parts, checked by a hash of either kind: the Whole kind as journals
// before the kinds recorded it (no kind byte), checked the old way, and the Parts kind the
// read takes as it goes. The same bytes come from the file; a byte rewritten in place behind
// the same size and mtime, in the first part or the last, is caught by both; a hash of one
// kind read as the other is not taken for the file.
TEST(Restore, AFileHashOfEitherKindTellsTheFileFromAStealthyRewrite) {
    QByteArray bytes;
    while (bytes.size() < 2 * contentHashPartBytes + 12345) bytes += "a line of a file of three hash parts\n";
    QByteArray text = bytes;
    text.replace("\n", "\r\n");
    struct Case {
        const char* what;
        HashKind recorded;  // how the journal's hash was taken
        HashKind claimed;   // what its record says
        qint64 rewriteAt;   // -1: the file is left as it is
        bool fromFile;
    };
    const qint64 last = bytes.size() - 3;
    const Case cases[] = {
        {"whole, an older journal, unchanged", HashKind::Whole, HashKind::Whole, -1, true},
        {"whole, rewritten in the first part", HashKind::Whole, HashKind::Whole, 5, false},
        {"whole, rewritten in the last part", HashKind::Whole, HashKind::Whole, last, false},
        {"parts, unchanged", HashKind::Parts, HashKind::Parts, -1, true},
        {"parts, rewritten in the first part", HashKind::Parts, HashKind::Parts, 5, false},
        {"parts, rewritten in the last part", HashKind::Parts, HashKind::Parts, last, false},
        {"a whole hash that claims to be of parts", HashKind::Whole, HashKind::Parts, -1, false},
        {"a parts hash that claims to be whole", HashKind::Parts, HashKind::Whole, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("big.txt"));
        writeBytes(path, bytes);
        const FileIdentity id = fileIdentityOf(path);
        ASSERT_TRUE(id.known);
        Base b = makeBase(id, text);
        b.hasCopy = true;  // so that a changed file still restores, from the journal
        b.copy = text;
        const QByteArray hashRecord = encodeFileHash(2, id, contentHashOf(bytes, c.recorded), c.claimed);
        // Identity and hash as they always were, then the kind and the file's ctime.
        EXPECT_EQ(hashRecord.size(), recordHeaderBytes + 40 + 1 + 8 + recordTrailerBytes);
        const Replay r = readJournal(encodeBase(1, b, true) + hashRecord + encodeInsert(3, 0, "!"));
        ASSERT_FALSE(r.damaged) << r.problem.toStdString();
        ASSERT_TRUE(r.base.hashKnown);
        EXPECT_EQ(int(r.base.hashKind), int(c.claimed));
        if (c.rewriteAt >= 0) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.seek(c.rewriteAt));
            ASSERT_EQ(f.write("A"), 1);
            f.close();
            setMtimeNs(path, id.mtimeNs);
            ASSERT_EQ(fileIdentityOf(path).size, id.size);
            ASSERT_EQ(fileIdentityOf(path).mtimeNs, id.mtimeNs) << "the same size and mtime";
        }
        const Snapshot before = snapshot(path);
        const RestoredPage p = restorePage(r, PageFile{path, {TextEncoding::Utf8, false, LineBreaks::LF}});
        EXPECT_TRUE(snapshot(path) == before);
        EXPECT_EQ(int(p.from), int(c.fromFile ? RestoredPage::From::File : RestoredPage::From::FileChangedCopy));
        EXPECT_TRUE(p.text() == "!" + text) << "the journal's own text, whatever became of the file";
    }
}

TEST(Restore, AHashBelongsOnlyToTheBaseOfItsFile) {
    const FileIdentity a{true, 1, 2, 3, 4}, b{true, 1, 9, 3, 4};
    Base base;
    base.file = a;
    base.textBytes = 3;
    const QByteArray first = encodeBase(1, base, true);
    struct Case {
        const char* what;
        QByteArray journal;
        bool hashKnown;
        size_t edits;
    };
    Base other = base;
    other.file = b;
    const Case cases[] = {
        {"its own base, after edits", first + encodeInsert(2, 0, "x") + encodeFileHash(3, a, 7), true, 1},
        {"another file's hash", first + encodeFileHash(2, b, 7), false, 0},
        {"late, after a newer base", first + encodeBase(2, other, true) + encodeFileHash(3, a, 7), false, 0},
        {"no base before it", encodeFileHash(1, a, 7), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Replay r = readJournal(c.journal);
        EXPECT_FALSE(r.damaged) << r.problem.toStdString();
        EXPECT_EQ(r.base.hashKnown, c.hashKnown);
        if (c.hashKnown) EXPECT_EQ(r.base.hash, 7u);
        EXPECT_EQ(r.edits.size(), c.edits);
    }
}

// The check of a large file reports its bytes as it goes and stops where it is told to:
// a stopped check decides nothing and reads nothing more.
TEST(Restore, ALargeFilesCheckReportsItsBytesAndStopsWhenAsked) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("big.txt"));
    QByteArray bytes;
    while (bytes.size() < (qsizetype(10) << 20)) bytes += "a line of a large file\n";
    writeBytes(path, bytes);
    const FileIdentity id = fileIdentityOf(path);
    QByteArray text = bytes;
    text.replace("\n", "\r\n");
    const Base b = fileBase(id, text, false);
    const Replay r = readJournal(encodeBase(1, b, true) + encodeFileHash(2, id, ContentHash::of(bytes)) +
                                 encodeInsert(3, text.size(), "!"));
    ASSERT_FALSE(r.damaged) << r.problem.toStdString();
    const PageFile file{path, {TextEncoding::Utf8, false, LineBreaks::LF}};
    ASSERT_EQ(checkBytes(r, file), 2 * id.size);

    struct Case {
        const char* what;
        int stopAt;  // the report that answers stop (1-based); 0: none
    };
    for (const Case& c : {Case{"to the end", 0}, Case{"stopped in the hash", 1}, Case{"stopped in the read", 4}}) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<qint64, qint64>> heard;
        const Snapshot before = snapshot(path);
        const RestoredPage p = restorePage(r, file, [&](qint64 done, qint64 total) {
            heard.emplace_back(done, total);
            return int(heard.size()) != c.stopAt;
        });
        EXPECT_TRUE(snapshot(path) == before);
        ASSERT_FALSE(heard.empty());
        for (size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].second, checkBytes(r, file));
            EXPECT_LE(heard[i].first, heard[i].second);
            if (i > 0) EXPECT_LE(heard[i - 1].first, heard[i].first);
        }
        EXPECT_EQ(p.cancelled, c.stopAt != 0);
        if (c.stopAt) {
            EXPECT_EQ(int(heard.size()), c.stopAt);  // not a report after the stop
            EXPECT_TRUE(p.text().isEmpty());
        } else {
            EXPECT_EQ(heard.back().first, heard.back().second);
            EXPECT_EQ(int(p.from), int(RestoredPage::From::File));
            EXPECT_EQ(p.text(), text + "!");
        }
    }
}

// A Replace All's replay moves the bar on from where the file's read left it, all the way to
// the end, and hears Cancel on the way: the read of a file of one part reports a few times,
// the replay of 100 k matches many.
TEST(Restore, TheReplayMovesTheProgressOnAndHearsCancel) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("lines.txt"));
    const QByteArray bytes = QByteArray("a short line, five\n").repeated(100000);
    writeBytes(path, bytes);
    const FileIdentity id = fileIdentityOf(path);
    QByteArray text = bytes;
    text.replace("\n", "\r\n");
    const Base b = fileBase(id, text, false);
    QByteArray journal = encodeBase(1, b, true);
    BatchEncoder batch(2, "5");
    QByteArray want;
    qint64 from = 0;
    for (qsizetype at = text.indexOf("five"); at >= 0; at = text.indexOf("five", at + 4)) {
        ASSERT_TRUE(batch.add(at, 4, "5"));
        want += text.mid(from, at - from) + "5";
        from = at + 4;
    }
    want += text.mid(from);
    batch.finish();
    journal += batch.take();
    const Replay r = readJournal(journal);
    ASSERT_FALSE(r.damaged) << r.problem.toStdString();
    ASSERT_EQ(r.edits.size(), 1u);
    const PageFile file{path, {TextEncoding::Utf8, false, LineBreaks::LF}};

    std::vector<std::pair<qint64, qint64>> all;
    const RestoredPage whole = restorePage(r, file, [&](qint64 done, qint64 total) {
        all.emplace_back(done, total);
        return true;
    });
    ASSERT_EQ(int(whole.from), int(RestoredPage::From::File));
    EXPECT_TRUE(whole.text() == want);
    ASSERT_FALSE(all.empty());
    std::set<qint64> distinct;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].second, all.front().second) << "one scale";
        if (i > 0) EXPECT_LE(all[i - 1].first, all[i].first) << "never back";
        if (all[i].first > 0 && all[i].first < all[i].second) distinct.insert(all[i].first);
    }
    EXPECT_EQ(all.back().first, all.back().second) << "full at the end";
    EXPECT_GE(distinct.size(), 10u) << "the bar moves on through the replay, not just with the read";

    for (const size_t stopAt : {all.size() / 2, all.size() - 2}) {
        SCOPED_TRACE(stopAt);
        size_t heard = 0;
        const RestoredPage p = restorePage(r, file, [&](qint64, qint64) { return ++heard != stopAt; });
        EXPECT_TRUE(p.cancelled);
        EXPECT_EQ(heard, stopAt) << "not a report after the stop";
        EXPECT_TRUE(p.text().isEmpty());
    }
}

TEST(Restore, AFileThatCannotBeReadIsSaidToBeUnreadableNotChanged) {
    // Judged by its identity (no hash yet) the read fails; judged by its bytes the hash does.
    for (const bool hashed : {false, true}) {
        for (const bool keepCopy : {true, false}) {
            SCOPED_TRACE(testing::Message()
                         << (hashed ? "hashed" : "not hashed") << (keepCopy ? ", copy" : ", no copy"));
            QTemporaryDir tmp;
            asOrdinaryUserIn(tmp.path(), [&] {
                const QString path = tmp.filePath(QStringLiteral("notes.txt"));
                writeBytes(path, "one\ntwo");
                DecodedFile d;
                QString error;
                ASSERT_TRUE(commonFunctions::ReadTextFile(path, d, error)) << error.toStdString();
                const FileIdentity id = fileIdentityOf(path);
                const Base b = fileBase(id, d.text, keepCopy);
                QByteArray journal = encodeBase(1, b, true);
                if (hashed) journal += encodeFileHash(2, id, ContentHash::of(QByteArray("one\ntwo")));
                const Replay r = readJournal(journal);
                ASSERT_EQ(r.base.hashKnown, hashed);
                ASSERT_TRUE(QFile(path).setPermissions({}));
                const RestoredPage p = restorePage(r, PageFile{path, {TextEncoding::Utf8, false, LineBreaks::LF}});
                EXPECT_EQ(int(p.from),
                          int(keepCopy ? RestoredPage::From::FileChangedCopy : RestoredPage::From::Nothing));
                EXPECT_TRUE(p.note.contains(QDir::toNativeSeparators(path) + QStringLiteral(" could not be read (")))
                    << p.note.toStdString();
                EXPECT_FALSE(p.note.contains(QStringLiteral("changed on disk"))) << p.note.toStdString();
                QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            });
        }
    }
}

// Each thing that can be amiss is said for what it is, naming the file: the sentence the
// user reads after the restore (or in the question, for what the first records show).
TEST(Restore, EachMessageNamesItsTrueCause) {
    struct Case {
        const char* what;
        // Changes the orphan's folder or the page's file after the program died.
        std::function<void(const QString& folder, const QString& file)> meanwhile;
        const char* says;   // %1: the file's name as shown
        const char* never;  // what an earlier reading of the same state said
    };
    const auto cutLast = [](const QString& folder, const QString&) {
        const QString j = folder + QStringLiteral("/page0");
        writeBytes(j, readBytes(j).chopped(5));
    };
    const Case cases[] = {
        {"a loop of symbolic links",
         [](const QString&, const QString& file) {
             QFile::remove(file);
             QFile::link(file, file);
         },
         "%1 is a loop of symbolic links", "exist"},
        {"deleted", [](const QString&, const QString& file) { QFile::remove(file); }, "%1 no longer exists",
         "changed on disk"},
        {"a folder in its place",
         [](const QString&, const QString& file) {
             QFile::remove(file);
             QDir().mkdir(file);
         },
         "%1 is now a folder", "changed on disk"},
        {"changed", [](const QString&, const QString& file) { writeBytes(file, "changed elsewhere"); },
         "%1 changed on disk", "no longer exists"},
        {"a damaged manifest",
         [](const QString& folder, const QString&) {
             writeBytes(folder + QStringLiteral("/manifest"), "{\"format\": 1, \"pages\": [");
         },
         "The list of the window's pages is damaged", ":  changed"},
        {"the journal cut inside its last record", cutLast, "ends inside its last record", "damaged"},
        {"a byte of the journal damaged",
         [](const QString& folder, const QString&) {
             const QString j = folder + QStringLiteral("/page0");
             QByteArray b = readBytes(j);
             b[b.size() - 8] = char(b[b.size() - 8] ^ 0x55);
             writeBytes(j, b);
         },
         "Its journal is damaged", "ends inside"},
        {"the page's journal missing",
         [](const QString& folder, const QString&) { QFile::remove(folder + QStringLiteral("/page0")); },
         "Its journal page0 is missing", "changed on disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString folder = orphanedSessionFolder(tmp.path());
        ASSERT_FALSE(folder.isEmpty());
        const QString file = tmp.filePath(QStringLiteral("notes.txt"));
        writeBytes(file, "one\ntwo");
        const PageFile pageFile{file, {TextEncoding::Utf8, false, LineBreaks::LF}};
        // A page of the file, typed in twice; the journal keeps the base's copy.
        DecodedFile d;
        QString error;
        ASSERT_TRUE(commonFunctions::ReadTextFile(file, d, error));
        writeBytes(folder + QStringLiteral("/page0"), encodeBase(1, makeBase(fileIdentityOf(file), d.text), true) +
                                                          encodeInsert(2, d.text.size(), "!") +
                                                          encodeInsert(3, d.text.size() + 1, "?"));
        Manifest m;
        m.windowTitle = file;
        m.pages.push_back({QStringLiteral("page0"), QStringLiteral("notes"), pageFile, true});
        writeBytes(folder + QStringLiteral("/manifest"), encodeManifest(m));
        c.meanwhile(folder, file);

        HeldSession s;
        ASSERT_TRUE(HeldSession::adopt(folder, s));
        const OrphanWindow w = readOrphan(std::move(s));
        QStringList said = w.notes;
        for (const OrphanPage& p : w.pages) said << p.page.note;
        const QString all = said.join(QLatin1Char('\n'));
        EXPECT_TRUE(all.contains(QString::fromUtf8(c.says).arg(QDir::toNativeSeparators(file)))) << all.toStdString();
        EXPECT_FALSE(all.contains(QString::fromUtf8(c.never))) << all.toStdString();
        // Whatever was amiss, the file is as the case left it and what can come back does.
        for (const OrphanPage& p : w.pages)
            if (p.page.from != RestoredPage::From::Nothing) EXPECT_TRUE(p.page.text().startsWith("one\r\ntwo"));
    }
}

// What the question is asked from: a journal's first records alone. Whatever follows them
// (a long run of edits, damage further on) and whatever became of the file is left for the
// restore, so the question's cost does not grow with either.
TEST(Restore, TheQuestionReadsOnlyAJournalsFirstRecords) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("gone.txt"));  // never made: not looked at
    FileIdentity id;
    id.known = true;
    id.size = 7;
    Base fileBase;
    fileBase.file = id;
    fileBase.textBytes = 7;
    const QByteArray saved = encodeBase(1, fileBase, true);
    const QByteArray hashed = saved + encodeFileHash(2, id, 42);
    QByteArray manyEdits = hashed;
    for (int i = 0; i < 20000; ++i) manyEdits += encodeInsert(3 + i, 7 + i, "x");
    const QByteArray untitled = encodeBase(1, makeBase(FileIdentity{}, "draft"), false);
    struct Case {
        const char* what;
        QByteArray journal;
        bool unsaved, damaged, editsFollow;
    };
    const Case cases[] = {
        {"a saved base alone", saved, false, false, false},
        {"a saved base and its file's hash", hashed, false, false, false},
        {"then many edits", manyEdits, true, false, true},
        {"then damage far on", manyEdits + QByteArray(64, '\xAB'), true, false, true},
        {"then an edit cut short", hashed + encodeInsert(3, 7, "typed").chopped(3), true, false, true},
        {"an untitled page's text", untitled, true, false, false},
        {"an empty untitled page", encodeBase(1, makeBase(FileIdentity{}, ""), false), false, false, false},
        {"cut inside its first record", untitled.chopped(2), false, true, false},
        {"garbage", QByteArray(40, '\x11'), false, true, false},
        {"an empty file", QByteArray(), false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.filePath(QStringLiteral("page0"));
        writeBytes(path, c.journal);
        const JournalHead h = readJournalHead(path);
        EXPECT_TRUE(h.present);
        EXPECT_EQ(h.unsaved(), c.unsaved);
        EXPECT_EQ(h.damaged, c.damaged) << h.problem.toStdString();
        EXPECT_EQ(h.editsFollow, c.editsFollow);
        EXPECT_EQ(h.bytes, c.journal.size());
        if (h.hasBase) EXPECT_TRUE(h.base.copy.isEmpty());  // the copy is the restore's to read
        // What the whole read says of the same journal agrees wherever the head can know.
        const Replay r = readJournal(c.journal);
        EXPECT_EQ(h.hasBase, r.hasBase);
        if (h.hasBase) EXPECT_EQ(h.base.hashKnown, r.base.hashKnown);
    }
    EXPECT_FALSE(readJournalHead(tmp.filePath(QStringLiteral("none"))).present);
    EXPECT_FALSE(QFileInfo::exists(file));
}

// Cancel heard while the edits are replayed: nothing is decided and nothing comes back, as
// when it is heard in the file's check.
TEST(Restore, ACancelDuringTheReplayLeavesNothingDecided) {
    QByteArray journal = encodeBase(1, makeBase(FileIdentity{}, "start"), false);
    for (int i = 0; i < 50000; ++i) journal += encodeInsert(2 + i, 5 + i, "x");
    const Replay r = readJournal(journal);
    ASSERT_EQ(r.edits.size(), 50000u);
    for (const int stopAt : {1, 3}) {
        SCOPED_TRACE(stopAt);
        int heard = 0;
        const RestoredPage p = restorePage(r, PageFile{}, [&](qint64, qint64) { return ++heard < stopAt; });
        EXPECT_EQ(heard, stopAt);
        EXPECT_TRUE(p.cancelled);
        EXPECT_EQ(int(p.from), int(RestoredPage::From::Nothing));
        EXPECT_FALSE(p.doc);
    }
    // Let through, every edit is in place.
    const RestoredPage whole = restorePage(r, PageFile{}, [](qint64, qint64) { return true; });
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.text(), "start" + QByteArray(50000, 'x'));
}

// The choice of a page's base from its facts alone: whether the file holds the base (by its
// identity, or by its bytes once their hash is known), then its base copy, the journal's own
// copy, the typed inserts; each with the note the user reads. No file is touched: the facts
// are as the restore would have found them.
TEST(Restore, TheBaseIsChosenFromThePagesFactsInOrder) {
    using Source = BaseChoice::Source;
    using From = RestoredPage::From;
    const QString shown = QStringLiteral("/notes/a.txt");
    FileIdentity id;
    id.known = true;
    id.device = 3;
    id.inode = 77;
    id.size = 10;
    id.mtimeNs = 1000;
    FileIdentity touched = id;  // same bytes, perhaps, a new modification time
    touched.mtimeNs = 2000;
    constexpr quint64 hash = 0x1234, otherHash = 0x9999;
    enum class Hash { Unknown, Known };
    enum class Copy { None, Read, Damaged };
    struct Case {
        const char* what;
        bool fileNamed;  // the base names a file (else an untitled page)
        Hash baseHash;
        bool journalCopy;
        std::function<void(BaseFacts&)> found;  // after the facts of a file read whole, unchanged
        Copy baseCopy;
        bool typed;
        Source source;
        From from;
        bool changedSince;
        const char* note;
    };
    const char* changedCopy =
        "/notes/a.txt changed on disk since: the page is restored from its own copy and the file is left as it is.";
    const auto changed = [&](BaseFacts& f) {
        f.before = f.after = touched;
        f.read = false;  // not read: it does not hold the base
        f.textBytes = 0;
        f.whyChanged = shown + QStringLiteral(" changed on disk since");
    };
    const auto unchanged = [](BaseFacts&) {};
    const Case cases[] = {
        {"unchanged, no hash", true, Hash::Unknown, false, unchanged, Copy::None, true, Source::File, From::File, false,
         ""},
        {"unchanged, its hash the base's", true, Hash::Known, false, [&](BaseFacts& f) { f.hash = hash; }, Copy::None,
         false, Source::File, From::File, false, ""},
        {"touched, its hash the base's: its bytes decide", true, Hash::Known, false,
         [&](BaseFacts& f) {
             f.before = f.after = touched;
             f.hash = hash;
         },
         Copy::None, false, Source::File, From::File, false, ""},
        {"touched, no hash: its identity decides", true, Hash::Unknown, true, changed, Copy::None, false,
         Source::JournalCopy, From::FileChangedCopy, true, changedCopy},
        {"same identity, another hash", true, Hash::Known, true,
         [&](BaseFacts& f) {
             f.hash = otherHash;
             f.whyChanged = shown + QStringLiteral(" changed on disk since");
         },
         Copy::None, false, Source::JournalCopy, From::FileChangedCopy, true, changedCopy},
        {"its hash could not be taken", true, Hash::Known, true,
         [&](BaseFacts& f) {
             f.read = false;
             f.hashProblem = QStringLiteral("Permission denied");
         },
         Copy::None, false, Source::JournalCopy, From::FileChangedCopy, true,
         "/notes/a.txt could not be read (Permission denied): the page is restored from its own copy and the file "
         "is left as it is."},
        {"it holds the base but its read failed", true, Hash::Unknown, true,
         [&](BaseFacts& f) {
             f.read = false;
             f.readProblem = QStringLiteral("Input/output error");
         },
         Copy::Read, false, Source::BaseCopy, From::FileChangedCopy, true,
         "/notes/a.txt could not be read (Input/output error): the page is restored from its own copy and the file "
         "is left as it is."},
        {"replaced while it was read", true, Hash::Unknown, true,
         [&](BaseFacts& f) {
             f.after = touched;
             f.whyChanged = shown + QStringLiteral(" changed on disk since");
         },
         Copy::None, false, Source::JournalCopy, From::FileChangedCopy, true, changedCopy},
        {"decodes to another length", true, Hash::Unknown, false,
         [&](BaseFacts& f) {
             f.textBytes = 9;
             f.whyChanged = shown + QStringLiteral(" changed on disk since");
         },
         Copy::Read, false, Source::BaseCopy, From::FileChangedCopy, true, changedCopy},
        {"changed, its base copy read", true, Hash::Known, true, changed, Copy::Read, true, Source::BaseCopy,
         From::FileChangedCopy, true, changedCopy},
        {"changed, its base copy damaged, the journal's copy", true, Hash::Known, true, changed, Copy::Damaged, true,
         Source::JournalCopy, From::FileChangedCopy, true, changedCopy},
        {"changed, its base copy damaged, typed inserts only", true, Hash::Known, false, changed, Copy::Damaged, true,
         Source::Typed, From::Inserts, false,
         "/notes/a.txt changed on disk since and its copy is damaged: the text typed in it comes back in the order it "
         "was typed, on a new untitled page, and the file is left as it is."},
        {"changed, no copy of any kind, typed inserts only", true, Hash::Unknown, false, changed, Copy::None, true,
         Source::Typed, From::Inserts, false,
         "/notes/a.txt changed on disk since and the journal keeps no copy of a file this large: the text typed in it "
         "comes back in the order it was typed, on a new untitled page, and the file is left as it is."},
        {"changed, nothing typed either", true, Hash::Known, false, changed, Copy::Damaged, false, Source::None,
         From::Nothing, false,
         "/notes/a.txt changed on disk since and its copy is damaged; nothing was typed in it that can come back "
         "without it."},
        {"its name lost", true, Hash::Known, true,
         [&](BaseFacts& f) {
             f = BaseFacts{};
             f.shown.clear();
         },
         Copy::None, false, Source::JournalCopy, From::FileChangedCopy, true,
         "Its file's name was lost with the window's list of pages: the page is restored from its own copy and the "
         "file is left as it is."},
        {"untitled, from the journal's copy", false, Hash::Unknown, true, [](BaseFacts& f) { f = BaseFacts{}; },
         Copy::None, true, Source::JournalCopy, From::Copy, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Base base;
        base.file = c.fileNamed ? id : FileIdentity{};
        base.textBytes = 10;
        base.hasCopy = c.journalCopy;
        if (c.journalCopy) base.copy = QByteArray(10, 'x');
        base.hashKnown = c.baseHash == Hash::Known;
        base.hash = hash;
        BaseFacts f;
        f.shown = shown;
        f.checked = true;
        f.before = f.after = id;
        f.read = true;
        f.textBytes = 10;
        c.found(f);
        f.baseCopyRead = c.baseCopy == Copy::Read;
        if (c.baseCopy == Copy::Damaged) f.noBaseCopy = QStringLiteral("its copy is damaged");
        f.typed = c.typed;
        const BaseChoice got = chooseBase(base, f);
        EXPECT_EQ(got.source, c.source);
        EXPECT_EQ(got.from, c.from);
        EXPECT_EQ(got.fileChangedSince, c.changedSince);
        EXPECT_EQ(got.note.toStdString(), std::string(c.note));
        EXPECT_EQ(fileTakenAsBase(base, f), c.source == Source::File);
    }
}
