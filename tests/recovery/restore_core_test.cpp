// Bringing a page back: from its file when the file is as it was, from the journal's own
// copy when it is not, and the file on disk is never touched either way.
#include "recovery/core/pagejournal.h"
#include "recovery/core/restore.h"
#include "support/files.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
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

// A journal of a page read from `path`: the read as its base, then "!" typed at the end.
Replay journalOfFilePage(const QString& path, bool keepCopy) {
    DecodedFile d;
    QString error;
    EXPECT_TRUE(commonFunctions::ReadTextFile(path, d, error)) << error.toStdString();
    Base b = makeBase(fileIdentityOf(path), d.text);
    if (!keepCopy) {
        b.hasCopy = false;
        b.copy.clear();
    }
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
        {"changed, no copy", [](const QString& p) { writeBytes(p, "changed elsewhere"); }, false,
         RestoredPage::From::Nothing, "", true},
        {"deleted", [](const QString& p) { QFile::remove(p); }, true, RestoredPage::From::FileChangedCopy,
         "one\r\ntwo!", true},
        {"replaced by a folder",
         [](const QString& p) {
             QFile::remove(p);
             QDir().mkdir(p);
         },
         true, RestoredPage::From::FileChangedCopy, "one\r\ntwo!", true},
        {"unreadable", [](const QString& p) { QFile(p).setPermissions({}); }, true,
         // Root reads it all the same, and then it is unchanged.
         ::geteuid() == 0 ? RestoredPage::From::File : RestoredPage::From::FileChangedCopy, "one\r\ntwo!",
         ::geteuid() != 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("notes.txt"));
        writeBytes(path, "one\ntwo");
        const Replay r = journalOfFilePage(path, c.keepCopy);
        ASSERT_FALSE(r.damaged) << r.problem.toStdString();
        c.meanwhile(path);
        const Snapshot before = snapshot(path);
        const RestoredPage p = restorePage(r, PageFile{path, {TextEncoding::Utf8, false, LineBreaks::LF}});
        EXPECT_TRUE(snapshot(path) == before);
        EXPECT_EQ(int(p.from), int(c.from));
        EXPECT_EQ(p.text, c.text);
        EXPECT_EQ(p.note.contains(QDir::toNativeSeparators(path)), c.noteNamesTheFile) << p.note.toStdString();
        EXPECT_EQ(p.unsaved, c.from != RestoredPage::From::Nothing);
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST(Restore, AnUntitledPageComesBackFromItsCopy) {
    Base b = makeBase(FileIdentity{}, "draft");
    const QByteArray good = encodeBase(1, b, false) + encodeInsert(2, 5, " two");
    const RestoredPage p = restorePage(readJournal(good), PageFile{});
    EXPECT_EQ(int(p.from), int(RestoredPage::From::Copy));
    EXPECT_EQ(p.text, QByteArray("draft two"));
    EXPECT_TRUE(p.unsaved);
    EXPECT_TRUE(p.complete);
    EXPECT_TRUE(p.note.isEmpty());

    // The last record cut short: the prefix comes back and the note says so.
    const RestoredPage cut = restorePage(readJournal(QByteArrayView(good).chopped(3)), PageFile{});
    EXPECT_EQ(cut.text, QByteArray("draft"));
    EXPECT_FALSE(cut.complete);
    EXPECT_TRUE(cut.note.contains(QStringLiteral("damaged"))) << cut.note.toStdString();

    // A page left empty is nothing to bring back.
    EXPECT_FALSE(restorePage(readJournal(encodeBase(1, makeBase(FileIdentity{}, ""), false)), PageFile{}).unsaved);
    // Nor is a journal without any sound record.
    EXPECT_EQ(int(restorePage(readJournal("garbage"), PageFile{}).from), int(RestoredPage::From::Nothing));
}

TEST(Restore, AnOrphanWithMissingOrDamagedJournalsGivesWhatIsThere) {
    QTemporaryDir tmp;
    QString folder;
    {
        HeldSession s;
        QString error;
        ASSERT_TRUE(HeldSession::create(tmp.path(), s, error)) << error.toStdString();
        folder = s.folder();
    }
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
    EXPECT_EQ(w.pages[1].page.text, QByteArray("kept!"));
    EXPECT_TRUE(w.pages[1].page.unsaved);
    EXPECT_EQ(int(w.pages[2].page.from), int(RestoredPage::From::Nothing));
    EXPECT_FALSE(w.pages[2].page.note.isEmpty());
    EXPECT_EQ(int(w.pages[3].page.from), int(RestoredPage::From::Nothing));
    EXPECT_EQ(w.unsavedPages(), 1);
}

TEST(Restore, AnOrphanKilledBeforeItsFirstManifestGivesEveryJournalAsAnUntitledPage) {
    QTemporaryDir tmp;
    QString folder;
    {
        HeldSession s;
        QString error;
        ASSERT_TRUE(HeldSession::create(tmp.path(), s, error)) << error.toStdString();
        folder = s.folder();
    }
    writeBytes(folder + QStringLiteral("/page0"), encodeBase(1, makeBase(FileIdentity{}, "first"), false));
    writeBytes(folder + QStringLiteral("/page4"), encodeBase(1, makeBase(FileIdentity{}, "second"), false));
    writeBytes(folder + QStringLiteral("/manifest.new"), "half written");
    HeldSession s;
    ASSERT_TRUE(HeldSession::adopt(folder, s));
    const OrphanWindow w = readOrphan(std::move(s));
    ASSERT_EQ(w.pages.size(), 2u);
    EXPECT_EQ(w.pages[0].page.text, QByteArray("first"));
    EXPECT_EQ(w.pages[1].page.text, QByteArray("second"));
    EXPECT_EQ(w.unsavedPages(), 2);
}
