// The writer and the page journal on a simulated disk and on the real one: a kill keeps
// every write, a power cut keeps the synced prefix, a failing disk is reported once.
#include "recovery/core/pagejournal.h"
#include "recovery/core/session.h"
#include "recovery/simdisk.h"
#include "text/document.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace recovery;

namespace {

// Types `text` into a page journal as single-character inserts at the end of `page`.
void type(PageJournal& j, QByteArray& page, const QByteArray& text) {
    for (char c : text) {
        text::Edit e;
        e.bytePos = page.size();
        e.insertedBytes = 1;
        page.append(c);
        j.edited(e, QByteArrayView(&c, 1));
    }
}

void backspace(PageJournal& j, QByteArray& page) {
    text::Edit e;
    e.bytePos = page.size() - 1;
    e.removedBytes = 1;
    page.chop(1);
    j.edited(e, {});
}

QByteArray restored(const QByteArray& journal) {
    const Replay r = readJournal(journal);
    if (!r.hasBase) return "<none>";
    QByteArray t = r.base.copy;
    QString problem;
    return applyEdits(t, r.edits, problem) ? t : QByteArray("<bad edit>");
}

// Waits (without a deadline that matters: 20 s) until `done` holds.
template <class F>
bool eventually(F done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

const QByteArray pagePath = "/state/s/page1";

}  // namespace

TEST(JournalWriter, AKillKeepsEveryWriteAndAPowerCutTheSyncedPrefix) {
    SimulatedDisk disk;
    // A sync delay longer than the test: only flush() syncs.
    Writer w(QStringLiteral("/state/s"), disk, 600000);
    PageJournal j(w, QStringLiteral("page1"), [] { return QByteArray(); });
    QByteArray page;
    j.setBase(makeBase(FileIdentity{}, page), false);
    type(j, page, "first line\r\n");
    backspace(j, page);
    w.flush();
    const QByteArray synced = page;
    type(j, page, "typed after the sync");
    ASSERT_TRUE(eventually([&] { return restored(disk.afterKill(pagePath)) == page; }))
        << "written: " << restored(disk.afterKill(pagePath)).toStdString();
    EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), synced);
}

TEST(JournalWriter, SyncsOnItsOwnAfterTheDelay) {
    SimulatedDisk disk;
    Writer w(QStringLiteral("/state/s"), disk, 50);
    PageJournal j(w, QStringLiteral("page1"), [] { return QByteArray(); });
    QByteArray page;
    j.setBase(makeBase(FileIdentity{}, page), false);
    type(j, page, "abc");
    EXPECT_TRUE(eventually([&] { return restored(disk.afterPowerCut(pagePath)) == page; }));
}

TEST(JournalWriter, AnEditBeforeAnyBaseStartsFromASnapshot) {
    SimulatedDisk disk;
    Writer w(QStringLiteral("/state/s"), disk, 600000);
    QByteArray page = "loaded as a whole";
    PageJournal j(w, QStringLiteral("page1"), [&] { return page; });
    j.reloaded();
    type(j, page, "!");
    type(j, page, "?");
    w.flush();
    EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), QByteArray("loaded as a whole!?"));
}

// Replace All reaches the journal as one step of many edits: each is recorded as if typed
// (never a copy of the page), its records queued a megabyte at a time, and the replay gives
// the page, after the step, after its Undo, and from a snapshot when the page was loaded.
TEST(JournalWriter, AReplaceAllIsJournalledEditByEdit) {
    SimulatedDisk disk;
    Writer w(QStringLiteral("/state/s"), disk, 600000);
    text::Document doc;
    const QByteArray loaded = QByteArray("ab-cdefghij\r\n").repeated(20000);
    doc.load(loaded);
    auto page = [&] { return doc.bytes(0, doc.byteLength()); };
    PageJournal j(w, QStringLiteral("page1"), page);
    j.setBase(makeBase(FileIdentity{}, loaded), false);
    doc.addListener(&j);
    doc.replaceBytes(5, 0, "T");
    std::vector<text::Replacement> rs;
    for (qsizetype at = 0; at < loaded.size(); at += 13) rs.push_back({at + (at ? 1 : 0), 2, "xyz"});
    doc.replaceAll(rs);
    w.flush();
    const Replay r = readJournal(disk.afterPowerCut(pagePath));
    EXPECT_FALSE(r.damaged) << r.problem.toStdString();
    EXPECT_EQ(r.edits.size(), 1 + 2 * rs.size()) << "an insert typed, a delete and an insert a replacement";
    EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), page());
    doc.undo();
    w.flush();
    EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), page());

    j.reloaded();  // no base for the text as it now is: the step starts from a snapshot
    doc.replaceAll({{0, 2, "AB"}, {40, 1, "!"}});
    w.flush();
    EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), page());
    doc.removeListener(&j);
}

// The new bytes of a Replace All are read from the page's spans in one pass: replacements
// longer than a piece (so cut across spans), removals with nothing put in, at the very start
// and end, and gaps long and short between them all replay to the page.
TEST(JournalWriter, AReplaceAllOfAnyShapeReplaysToThePage) {
    const QByteArray loaded = QByteArray("0123456789abcdef\r\n").repeated(4000);
    const QByteArray longText = QByteArray("L").repeated(40000);
    const struct {
        const char* what;
        std::vector<text::Replacement> rs;
    } cases[] = {
        {"long replacements", {{10, 3, longText}, {30000, 1, longText}, {60000, 0, longText}}},
        {"removals only", {{0, 5, {}}, {100, 50, {}}, {loaded.size() - 7, 7, {}}}},
        {"mixed, at both ends", {{0, 1, "<"}, {17, 2, {}}, {5000, 0, longText}, {loaded.size() - 1, 1, ">"}}},
        {"neighbours", {{1, 1, "x"}, {3, 1, "y"}, {5, 1, {}}, {7, 1, longText}, {9, 1, "z"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDisk disk;
        Writer w(QStringLiteral("/state/s"), disk, 600000);
        text::Document doc;
        doc.load(loaded);
        auto page = [&] { return doc.bytes(0, doc.byteLength()); };
        PageJournal j(w, QStringLiteral("page1"), page);
        j.setBase(makeBase(FileIdentity{}, loaded), false);
        doc.addListener(&j);
        doc.replaceBytes(2, 0, "T");  // the page's pieces cut before the step
        std::vector<text::Replacement> rs = c.rs;
        for (text::Replacement& r : rs)
            if (r.bytePos > 2) ++r.bytePos;
        doc.replaceAll(rs);
        w.flush();
        const Replay r = readJournal(disk.afterPowerCut(pagePath));
        EXPECT_FALSE(r.damaged) << r.problem.toStdString();
        EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), page());
        doc.removeListener(&j);
    }
}

TEST(JournalWriter, ABaseLargerThanAnyRecordIsWrittenInPiecesAReaderTakes) {
    SimulatedDisk disk;
    Writer w(QStringLiteral("/state/s"), disk, 600000);
    QByteArray page(qsizetype(maxPayloadBytes) * 2 + 5, 'p');
    page[3] = 'q';
    page[page.size() - 1] = 'z';
    PageJournal j(w, QStringLiteral("page1"), [&] { return page; });
    j.reloaded();
    type(j, page, "!");  // the first edit after a whole new text: a snapshot of it
    w.flush();
    const Replay r = readJournal(disk.afterPowerCut(pagePath));
    EXPECT_FALSE(r.damaged) << r.problem.toStdString();
    EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), page);
}

TEST(JournalWriter, AFailingDiskIsReportedOnceWithFolderAndReason) {
    SimulatedDisk disk;
    disk.failWritesWith = ENOSPC;
    std::mutex m;
    std::vector<QString> errors;
    Writer w(QStringLiteral("/state/s"), disk, 10);
    w.setErrorHandler([&](const QString& e) {
        std::lock_guard<std::mutex> l(m);
        errors.push_back(e);
    });
    PageJournal j(w, QStringLiteral("page1"), [] { return QByteArray(); });
    QByteArray page;
    j.setBase(makeBase(FileIdentity{}, page), false);
    for (int i = 0; i < 5; ++i) {
        type(j, page, "x");
        w.flush();
    }
    std::lock_guard<std::mutex> l(m);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("/state/s"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << errors[0].toStdString();
}

TEST(JournalWriter, RealFilesArePrivateAndNeverFollowALink) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString folder = tmp.filePath(QStringLiteral("state/scrivlet/sessions/one"));
    QString error;
    ASSERT_TRUE(makePrivateFolder(folder, error)) << error.toStdString();
    QFile::link(tmp.filePath(QStringLiteral("elsewhere")), folder + QStringLiteral("/linked"));
    std::vector<QString> errors;
    std::mutex m;
    {
        Writer w(folder);
        w.setErrorHandler([&](const QString& e) {
            std::lock_guard<std::mutex> l(m);
            errors.push_back(e);
        });
        w.append(QStringLiteral("page1"), "abc");
        w.append(QStringLiteral("linked"), "must not land elsewhere");
        w.flush();
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/page1")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    for (const char* f : {"state", "state/scrivlet", "state/scrivlet/sessions", "state/scrivlet/sessions/one"}) {
        ASSERT_EQ(::stat(QFile::encodeName(tmp.filePath(QString::fromLatin1(f))).constData(), &st), 0) << f;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("elsewhere"))));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("linked"))) << errors[0].toStdString();
}

TEST(JournalWriter, ManifestIsReplacedWhole) {
    SimulatedDisk disk;
    Writer w(QStringLiteral("/state/s"), disk, 600000);
    w.writeAtomically(QStringLiteral("manifest"), "one");
    w.writeAtomically(QStringLiteral("manifest"), "two");
    w.flush();
    EXPECT_EQ(disk.afterPowerCut("/state/s/manifest"), QByteArray("two"));
    EXPECT_EQ(disk.files.count("/state/s/manifest.new"), 0u);
}
