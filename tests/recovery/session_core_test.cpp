// Session folders and their locks, with real processes: an orphan is adopted exactly
// once, a live session never; the manifest reads back.
#include "recovery/core/session.h"
#include <QDir>
#include <QFile>
#include "orphan.h"
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace recovery;

namespace {

// A child process that makes a session, writes a file into it and is killed; the folder.
QString orphanLeftByAKilledProcess(const QString& root) {
    // The folder's name comes back through this pipe, because the child picks it after the fork
    // and shares no memory with the parent.
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Still in scope when SIGKILL strikes, so its destructor does not run and the folder stays
        // as a crash would leave it.
        HeldSession s;
        QString error;
        // Failures leave through _exit, which keeps the forked copy from returning into the test
        // runner. The parent then sees a normal exit instead of SIGKILL, and the EXPECT below
        // fails.
        if (!HeldSession::create(root, s, error)) ::_exit(1);
        QFile f(s.folder() + QStringLiteral("/page1"));
        if (!f.open(QIODevice::WriteOnly)) ::_exit(1);
        f.write("unsaved");
        f.close();
        const QByteArray name = QFile::encodeName(s.folder());
        // No terminator is sent; the reader takes the length from the byte count.
        if (::write(fds[1], name.constData(), size_t(name.size())) < 0) ::_exit(1);
        ::close(fds[1]);
        ::raise(SIGKILL);
    }
    ::close(fds[1]);
    char buf[4096];
    // The parent has closed its own write end by now, so a child that dies before writing gives 0
    // here instead of blocking forever.
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    ::close(fds[0]);
    // Waiting for the death before returning matters: until then the child could still hold the
    // session, and the caller would not have an orphan.
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // End of file (0) and a read error (-1) both become an empty string, which the caller asserts
    // against.
    return n > 0 ? QFile::decodeName(QByteArray(buf, int(n))) : QString();
}

// Children that wait on a pipe, then all try to adopt `folder` at once; how many did.
int adoptersOf(const QString& folder, int children) {
    int go[2];
    // -1 matches none of the expected counts, so a failed pipe fails the test.
    if (::pipe(go) != 0) return -1;
    std::vector<pid_t> pids;
    for (int i = 0; i < children; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            char c;
            // Nothing is ever written: the read blocks until the last write end closes, then
            // returns 0. Each child must first close its inherited copy of that end, or the
            // children would keep one another waiting. Only a negative result is an error.
            if (::read(go[0], &c, 1) < 0) ::_exit(2);
            HeldSession s;
            // The result travels in the exit code: 0 for adopted, 1 for refused. The winner's
            // pause keeps the session held while slower siblings try; if it left at once, a late
            // one could adopt the folder again and the count would be 2.
            const bool took = HeldSession::adopt(folder, s);
            // Hold it a moment, as a start-up reading the journals would.
            if (took) ::usleep(200000);
            ::_exit(took ? 0 : 1);
        }
        pids.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);  // end of file: every child goes at once
    int took = 0;
    for (pid_t p : pids) {
        int status = 0;
        ::waitpid(p, &status, 0);
        // A child that failed its read (code 2) or was killed by a signal counts as not having
        // adopted.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) ++took;
    }
    return took;
}

}  // namespace

TEST(Sessions, AnOrphanIsAdoptedExactlyOnceByProcessesStartingTogether) {
    QTemporaryDir tmp;
    const QString folder = orphanLeftByAKilledProcess(tmp.path());
    ASSERT_FALSE(folder.isEmpty());
    // The dead process's folder must be listed, and nothing else under this root.
    EXPECT_EQ(sessionFolders(tmp.path()), std::vector<QString>{folder});
    EXPECT_EQ(adoptersOf(folder, 4), 1);
}

TEST(Sessions, ALiveSessionIsNeverAdopted) {
    QTemporaryDir tmp;
    HeldSession mine;
    QString error;
    ASSERT_TRUE(HeldSession::create(tmp.path(), mine, error)) << error.toStdString();
    EXPECT_EQ(adoptersOf(mine.folder(), 3), 0);
    HeldSession again;
    EXPECT_FALSE(HeldSession::adopt(mine.folder(), again));  // nor from this process
}

TEST(Sessions, ALockLetGoMakesTheFolderAnOrphanAndRemoveAllLeavesNothing) {
    QTemporaryDir tmp;
    const QString folder = orphanedSessionFolder(tmp.path());
    ASSERT_FALSE(folder.isEmpty());
    HeldSession adopted;
    ASSERT_TRUE(HeldSession::adopt(folder, adopted));
    // Gives removeAll a file to delete, so the folder is not already empty.
    QFile f(folder + QStringLiteral("/page1"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    adopted.removeAll();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // Checks the parent folder too, so a visible entry left beside the session's own folder also
    // fails.
    EXPECT_TRUE(QDir(tmp.filePath(QStringLiteral("sessions"))).isEmpty());
    HeldSession none;
    EXPECT_FALSE(HeldSession::adopt(folder, none));
}

TEST(Sessions, StateFolderFollowsXdgStateHome) {
    // The environment belongs to the whole process, so the value is kept and put back for later
    // tests.
    const QByteArray old = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/somewhere/state");
    EXPECT_EQ(stateFolder(), QStringLiteral("/somewhere/state/scrivlet"));
    // A relative path is passed over and the default below the home folder is used.
    qputenv("XDG_STATE_HOME", "relative/ignored");
    EXPECT_EQ(stateFolder(), QDir::homePath() + QStringLiteral("/.local/state/scrivlet"));
    qputenv("XDG_STATE_HOME", old);
}

TEST(Manifest, ReadsBackAndRefusesWhatItDidNotWrite) {
    Manifest m;
    m.windowTitle = QStringLiteral("/home/a/notes.txt-Scrivlet");
    m.currentPage = 1;
    // Everything left out here keeps its default; the checks below expect this page back as not
    // unsaved and with no known identity.
    m.pages.push_back({QStringLiteral("page0"), QStringLiteral("Untitled"), {}});
    m.pages.push_back({QStringLiteral("page3"),
                       QStringLiteral("notes"),
                       {QStringLiteral("/home/a/notes.txt"), {TextEncoding::Utf16BE, true, LineBreaks::CR}},
                       true,
                       // Beyond what a JSON number holds exactly.
                       {true, 0x8000000000000005ull, 0x1000000000000007ull, 12, 1734567890123456789}});
    Manifest back;
    ASSERT_TRUE(decodeManifest(encodeManifest(m), back));
    EXPECT_EQ(back.windowTitle, m.windowTitle);
    EXPECT_EQ(back.currentPage, 1);
    ASSERT_EQ(back.pages.size(), 2u);
    EXPECT_EQ(back.pages[1].journal, QStringLiteral("page3"));
    EXPECT_EQ(back.pages[1].caption, QStringLiteral("notes"));
    EXPECT_EQ(back.pages[1].file.path, m.pages[1].file.path);
    EXPECT_TRUE(back.pages[1].file.format == m.pages[1].file.format);
    EXPECT_FALSE(back.pages[0].unsaved);
    EXPECT_TRUE(back.pages[1].unsaved);
    EXPECT_FALSE(back.pages[0].identity.known);
    // Through a double, 0x8000000000000005 would come back as 0x8000000000000000, since doubles of
    // that size lie 2048 apart.
    EXPECT_TRUE(back.pages[1].identity == m.pages[1].identity);

    // An identity with an odd field is not believed, and the rest of the page still reads.
    for (const char* odd : {"\"inode\":\"x\"", "\"inode\":7", "\"size\":\"-1\"", "\"mtimeNs\":\"\""}) {
        // The cases are text that is no number, a bare number where a string belongs, a negative
        // size and an empty string.
        QByteArray text = encodeManifest(m);
        const QByteArray field = QByteArray(odd).split(':')[0];
        // Takes the first match, which must belong to page 1, as that is the page checked below.
        const qsizetype at = text.indexOf(field);
        ASSERT_GE(at, 0) << odd;
        const qsizetype end = text.indexOf('\n', at);
        // Replaces the rest of the line, relying on the encoder putting one field on each. A
        // trailing comma is put back, since without it the text would no longer be JSON and the
        // whole decode would fail.
        text.replace(at, end - at, QByteArray(odd) + (text[end - 1] == ',' ? "," : ""));
        Manifest oddBack;
        ASSERT_TRUE(decodeManifest(text, oddBack)) << text.constData();
        EXPECT_FALSE(oddBack.pages[1].identity.known) << odd;
        EXPECT_EQ(oddBack.pages[1].file.path, m.pages[1].file.path) << odd;
    }

    // In order: no text, a top level that is no object, another format number, a journal name that
    // climbs out of its folder, a hidden one, and a page that is no object.
    const QByteArray bad[] = {
        "",
        "[]",
        "{\"format\":2,\"pages\":[]}",
        "{\"format\":1,\"pages\":[{\"journal\":\"../../etc/passwd\"}]}",
        "{\"format\":1,\"pages\":[{\"journal\":\".hidden\"}]}",
        "{\"format\":1,\"pages\":[1]}",
    };
    for (const QByteArray& b : bad) {
        // Starts with two pages, so a decoder that cleared or partly filled its output before
        // refusing would show in the count.
        Manifest untouched = back;
        EXPECT_FALSE(decodeManifest(b, untouched)) << b.constData();
        EXPECT_EQ(untouched.pages.size(), 2u);
    }
}

// What Save's way and question need: the window's Open flag and dialog name, each page's
// ctime, what it last did with its file and a restore's finding. A manifest of before
// lacks them all: Save then takes the dialog, and the identity has no ctime.
TEST(Manifest, SavesWayAndTheFilesStateReadBackAndAnOldManifestGivesTheDialog) {
    Manifest m;
    m.openedFromFile = true;
    m.dialogFileName = QStringLiteral("/home/a/notes.txt");
    m.dialogFileTitle = QStringLiteral("notes.txt");
    // The same 1, 2, 3, 4 as in the old manifest's identity below, so the two can be compared.
    FileIdentity id{true, 1, 2, 3, 4};
    id.ctimeKnown = true;
    id.ctimeNs = 0x7000000000000009ll;
    // Yields page0 to page2, one for each contact; only the Saved one has changedSince set.
    for (const FileContact contact : {FileContact::Loaded, FileContact::Saved, FileContact::Unknown})
        m.pages.push_back({QStringLiteral("page%1").arg(m.pages.size()), QStringLiteral("notes"),
                           {QStringLiteral("/home/a/notes.txt"), {}}, true, id, contact,
                           contact == FileContact::Saved});
    Manifest back;
    ASSERT_TRUE(decodeManifest(encodeManifest(m), back));
    EXPECT_TRUE(back.openedFromFile);
    EXPECT_EQ(back.dialogFileName, m.dialogFileName);
    EXPECT_EQ(back.dialogFileTitle, m.dialogFileTitle);
    ASSERT_EQ(back.pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(back.pages[i].identity.ctimeKnown);
        EXPECT_EQ(back.pages[i].identity.ctimeNs, id.ctimeNs);
        EXPECT_EQ(int(back.pages[i].contact), int(m.pages[i].contact));
        EXPECT_EQ(back.pages[i].changedSince, m.pages[i].changedSince);
    }
    // back still holds true from the first round, so the decoder has to write the false and not
    // just skip it.
    m.openedFromFile = false;
    ASSERT_TRUE(decodeManifest(encodeManifest(m), back));
    EXPECT_FALSE(back.openedFromFile);

    const QByteArray old = R"({"format": 1, "windowTitle": "/home/a/notes.txt-Scrivlet", "currentPage": 0,
        "pages": [{"journal": "page1", "caption": "notes", "path": "/home/a/notes.txt", "encoding": "utf-8",
                   "bom": false, "lineBreaks": "lf", "unsaved": true,
                   "identity": {"device": "1", "inode": "2", "size": "3", "mtimeNs": "4"}}]})";
    Manifest before;
    ASSERT_TRUE(decodeManifest(old, before));
    EXPECT_FALSE(before.openedFromFile);
    EXPECT_TRUE(before.dialogFileName.isEmpty());
    ASSERT_EQ(before.pages.size(), 1u);
    EXPECT_TRUE(before.pages[0].identity.known);
    EXPECT_FALSE(before.pages[0].identity.ctimeKnown);
    // Only id has a ctime; equality must then rest on device, inode, size and mtime.
    EXPECT_EQ(before.pages[0].identity, id) << "the rest of the identity decides";
    EXPECT_EQ(int(before.pages[0].contact), int(FileContact::Unknown));
    EXPECT_FALSE(before.pages[0].changedSince);

    // An odd ctime is not believed, nor the identity it is part of.
    QByteArray odd = encodeManifest(m);
    const qsizetype at = odd.indexOf("\"ctimeNs\"");
    ASSERT_GE(at, 0);
    const qsizetype end = odd.indexOf('\n', at);
    odd.replace(at, end - at, QByteArray("\"ctimeNs\": \"soon\"") + (odd[end - 1] == ',' ? "," : ""));
    // before held a known identity from the old manifest, so the decoder must also clear what was
    // there.
    ASSERT_TRUE(decodeManifest(odd, before)) << odd.constData();
    EXPECT_FALSE(before.pages[0].identity.known);
}
