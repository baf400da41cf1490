// The writer and the page journal on a simulated disk and on the real one: a kill keeps
// every write, a power cut keeps the synced prefix, a failing disk is reported once.
#include "recovery/core/pagejournal.h"
#include "recovery/core/replay.h"
#include "recovery/core/restore.h"
#include "recovery/core/session.h"
#include "recovery/replayed_text.h"
#include "recovery/simdisk.h"
#include "support/seeded_random.h"
#include "text/document.h"
#include "support/whole_document.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

// Pastes `text` at the end of `page`: one insert.
void paste(PageJournal& j, QByteArray& page, const QByteArray& text) {
    text::Edit e;
    e.bytePos = page.size();
    e.insertedBytes = text.size();
    page.append(text);
    j.edited(e, text);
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
    const QByteArray t = textOf(r);
    // The document model's replay must agree with the byte array's.
    return replayedOf(r) == t ? t : "<the model's replay differs>";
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
TEST(JournalWriter, AReplaceAllIsJournalledAsOneStepAndItsUndoPointsBack) {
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
    reference::replaceAll(doc, rs);
    w.flush();
    const QByteArray afterTyping = encodeBase(1, makeBase(FileIdentity{}, loaded), false) + encodeInsert(2, 5, "T");
    const QByteArray journal = disk.afterPowerCut(pagePath);
    const Replay r = readJournal(journal);
    EXPECT_FALSE(r.damaged) << r.problem.toStdString();
    ASSERT_EQ(r.edits.size(), 2u) << "an insert typed, then the Replace All as one step";
    ASSERT_EQ(int(r.edits[1].kind), int(EditRecord::Kind::Batch));
    const Batch& b = *r.edits[1].batch;
    EXPECT_EQ(b.shared, QByteArray("xyz"));
    const std::vector<BatchEdit> edits = b.edits();
    ASSERT_EQ(edits.size(), rs.size());
    // Positions in the text before the step, as the replacements named them.
    for (size_t k = 0; k < rs.size(); ++k) {
        EXPECT_EQ(edits[k].pos, rs[k].bytePos) << k;
        EXPECT_EQ(edits[k].removed, 2) << k;
        EXPECT_EQ(b.insertedOf(edits[k]), QByteArrayView("xyz")) << k;
    }
    EXPECT_LE(journal.size() - afterTyping.size(), qsizetype(16 * rs.size()) + 3);
    EXPECT_EQ(restored(journal), page());
    doc.undo();
    w.flush();
    const QByteArray undone = disk.afterPowerCut(pagePath);
    EXPECT_LE(undone.size() - journal.size(), 1024) << "the Undo names the step, it does not write its text";
    EXPECT_EQ(restored(undone), page());
    doc.undo();  // the second Undo takes the first back
    w.flush();
    const QByteArray redone = disk.afterPowerCut(pagePath);
    EXPECT_LE(redone.size() - undone.size(), 1024);
    EXPECT_EQ(restored(redone), page());

    j.reloaded();  // no base for the text as it now is: the step starts from a snapshot
    reference::replaceAll(doc, {{0, 2, "AB"}, {40, 1, "!"}});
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
        reference::replaceAll(doc, rs);
        w.flush();
        const Replay r = readJournal(disk.afterPowerCut(pagePath));
        EXPECT_FALSE(r.damaged) << r.problem.toStdString();
        EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), page());
        doc.removeListener(&j);
    }
}

// Typing, deletes, Replace Alls (matches side by side, a few bytes apart and far apart, any
// replacement), whole-text steps and Undos in random order on a live page: after each step
// the journal replays to the page, through the byte array and the document model alike.
TEST(JournalWriter, SeededRandomStepsReplayToThePage) {
    const std::vector<QByteArray> tokens = {"a", "b", "ab", "\r\n", "\xC3\xA9", "\xF0\x9F\x98\x80", " ", "\xFF"};
    const seeded::Seeds seeds = seeded::toRun(25);
    for (quint32 seed = seeds.first; seed <= seeds.last; ++seed) {
        SCOPED_TRACE(seeded::trace(seed));
        seeded::Draw draw(seed, tokens);
        SimulatedDisk disk;
        Writer w(QStringLiteral("/state/s"), disk, 600000);
        text::Document doc;
        const QByteArray loaded = draw.text(600);
        doc.load(loaded);
        auto page = [&] { return doc.bytes(0, doc.byteLength()); };
        PageJournal j(w, QStringLiteral("page1"), page);
        j.setBase(makeBase(FileIdentity{}, loaded), false);
        doc.addListener(&j);
        for (int step = 0; step < 40; ++step) {
            const qint64 n = doc.byteLength();
            const int what = draw.pick(6);
            std::string did;
            if (what == 0) {
                did = "typing";
                doc.replaceBytes(draw.pick(int(n) + 1), 0, draw.token(), draw.pick(2) == 1);
            } else if (what == 1) {
                did = "a delete";
                const qint64 at = draw.pick(int(n) + 1);
                doc.replaceBytes(at, draw.pick(int(n - at) + 1), {});
            } else if (what == 2) {
                did = "a Replace All";
                const QByteArray find = tokens[size_t(draw.pick(4))];
                const QByteArray with = draw.pick(4) == 0 ? QByteArray(200, 'L') : draw.text(3);
                const QByteArray text = page();
                std::vector<text::Replacement> rs;
                for (qsizetype at = text.indexOf(find); at >= 0; at = text.indexOf(find, at + find.size()))
                    rs.push_back({at, find.size(), with});
                reference::replaceAll(doc, rs);
            } else if (what == 3) {
                did = "a whole-text step";
                doc.replaceWhole(draw.pick(2) ? page().toUpper() : draw.text(400));
            } else {
                did = "an Undo";
                doc.undo();
            }
            w.flush();
            ASSERT_EQ(restored(disk.afterPowerCut(pagePath)), page()) << "step " << step << ": " << did;
        }
        doc.removeListener(&j);
    }
}

// A journal that outgrows twice its page is compacted to a checkpoint of the page and the
// records after it: after each step it replays to the page, and it stays within a bound of
// the page's size however much was journalled.
TEST(JournalWriter, AJournalPastTwiceItsPageIsCompactedAndStillReplays) {
    const QByteArray loaded = QByteArray("the quick brown fox\r\n").repeated(100);
    const struct {
        const char* what;
        int steps;
        std::function<void(text::Document&, int)> step;
    } cases[] = {
        {"typing and Backspace", 3000,
         [](text::Document& d, int i) {
             if (i % 3 == 2)
                 d.replaceBytes(d.byteLength() / 2, 1, {});
             else
                 d.replaceBytes(d.byteLength() / 2, 0, i % 2 ? "\xC3\xA9" : "x", true);
         }},
        {"Replace Alls and their Undos", 200,
         [](text::Document& d, int i) {
             if (i % 3 == 2) {
                 d.undo();
                 return;
             }
             const QByteArray text = d.bytes(0, d.byteLength());
             std::vector<text::Replacement> rs;
             const QByteArray find = i % 2 ? "o" : "0";
             for (qsizetype at = text.indexOf(find); at >= 0; at = text.indexOf(find, at + 1))
                 rs.push_back({at, 1, i % 2 ? "0" : "o"});
             reference::replaceAll(d, rs);
         }},
        {"case conversions", 40,
         [](text::Document& d, int i) {
             const QByteArray text = d.bytes(0, d.byteLength());
             d.replaceWhole(i % 2 ? text.toLower() : text.toUpper());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDisk disk;
        Writer w(QStringLiteral("/state/s"), disk, 600000);
        w.setCheckpointPieceBytes(700);  // a checkpoint of several records
        text::Document doc;
        doc.load(loaded);
        auto page = [&] { return doc.bytes(0, doc.byteLength()); };
        PageJournal j(w, QStringLiteral("page1"), page);
        j.setDocument(&doc, 4096);
        j.setBase(makeBase(FileIdentity{}, loaded), false);
        doc.addListener(&j);
        qint64 largest = 0;
        bool compacted = false;
        for (int i = 0; i < c.steps; ++i) {
            c.step(doc, i);
            w.flush();
            if (i % 10 != 9 && i != c.steps - 1) continue;
            const QByteArray journal = disk.afterKill(pagePath);
            ASSERT_EQ(restored(journal), page()) << "step " << i;
            // The first record of a compacted journal is its checkpoint's base, numbered on.
            quint64 first = 0;
            for (int k = 7; k >= 0 && journal.size() >= 16; --k) first = (first << 8) | quint8(journal[8 + k]);
            compacted = compacted || first > 1;
            largest = std::max<qint64>(largest, journal.size());
        }
        EXPECT_TRUE(compacted) << "no checkpoint was written";
        // Twice the page or the floor, plus the last step's records and the checkpoint's frames.
        EXPECT_LE(largest, 2 * std::max<qint64>(doc.byteLength(), 4096) + 3 * 1024) << largest;
        EXPECT_FALSE(disk.files.count(pagePath + ".new")) << "the checkpoint's file is left behind";
        doc.removeListener(&j);
    }
}

// A disk that lets a test look at the files at every write to a checkpoint's file, as a kill
// at that moment would leave them, while the writer is still at it.
class WatchedDisk : public SimulatedDisk {
public:
    std::function<void()> atCheckpointWrite;
    qint64 write(int fd, const char* p, qint64 n) override {
        QByteArray path;
        {
            std::lock_guard<std::mutex> l(m);
            path = fds.at(fd);
        }
        const qint64 r = SimulatedDisk::write(fd, p, n);
        if (path.endsWith(".new") && atCheckpointWrite) atCheckpointWrite();
        return r;
    }
};

// Typing goes on while a checkpoint is written: a kill at any of its writes finds the old
// journal whole and holding the typing up to a moment ago; once renamed, the new one holds
// everything.
TEST(JournalWriter, AKillDuringACheckpointLosesNothing) {
    WatchedDisk disk;
    Writer w(QStringLiteral("/state/s"), disk, 600000);
    w.setCheckpointPieceBytes(64);
    text::Document doc;
    const QByteArray loaded = QByteArray("0123456789abcdef\r\n").repeated(400);
    doc.load(loaded);
    auto page = [&] { return doc.bytes(0, doc.byteLength()); };
    PageJournal j(w, QStringLiteral("page1"), page);
    j.setDocument(&doc, 1);
    j.setBase(makeBase(FileIdentity{}, loaded), false);
    doc.addListener(&j);
    std::mutex m;
    std::condition_variable turn;
    std::vector<QByteArray> history{page()};  // the page after each edit
    size_t atCheckpoint = 0, latestSeen = 0, kills = 0, changes = 0;
    bool typed = false;       // a key was typed since the last kill
    bool typingDone = false;  // every key is typed
    bool waited = false;      // a kill waited in vain for a key
    std::string wrong;
    disk.atCheckpointWrite = [&] {
        const QByteArray text = restored(disk.afterKill(pagePath));
        std::unique_lock<std::mutex> l(m);
        ++kills;
        const auto it = std::find(history.begin(), history.end(), text);
        if (it == history.end()) {
            wrong = "a kill finds a text the page never had";
        } else if (size_t(it - history.begin()) < latestSeen) {
            wrong = "a later kill finds an older text";
        } else {
            if (size_t(it - history.begin()) != latestSeen) ++changes;
            latestSeen = size_t(it - history.begin());
        }
        // Kills and keys take turns, whatever the machine's load: a key that had to wait for
        // the checkpoint would never come while it stands here.
        if (!turn.wait_for(l, std::chrono::seconds(10), [&] { return typed || typingDone; })) waited = true;
        typed = false;
        turn.notify_all();
    };
    // A Change Case makes the journal outgrow the page: the checkpoint starts.
    doc.replaceWhole(page().toLower());
    doc.replaceWhole(page().toUpper());
    doc.replaceWhole(page().toLower());
    {
        std::lock_guard<std::mutex> l(m);
        history.push_back(page());
        atCheckpoint = history.size() - 1;
    }
    for (int i = 0; i < 300; ++i) {
        std::unique_lock<std::mutex> l(m);
        doc.replaceBytes(0, 0, "k", true);
        history.push_back(page());
        typed = true;
        turn.notify_all();
        // The next kill takes this key's turn; once the checkpoint is written none comes.
        if (w.compacting()) turn.wait_for(l, std::chrono::milliseconds(50), [&] { return !typed; });
    }
    {
        std::lock_guard<std::mutex> l(m);
        typingDone = true;
        turn.notify_all();
    }
    w.flush();
    EXPECT_EQ(wrong, "");
    EXPECT_FALSE(waited) << "typing during the checkpoint waited for it";
    EXPECT_GT(kills, 10u) << "the checkpoint was not written in records";
    EXPECT_GT(latestSeen, atCheckpoint);
    // Kills between the checkpoint's records find the typing growing.
    EXPECT_GE(changes, 3u) << "the keys typed during the checkpoint were not journalled between its records";
    const QByteArray journal = disk.afterKill(pagePath);
    EXPECT_EQ(restored(journal), page());
    EXPECT_LT(journal.size(), 2 * loaded.size()) << "the journal was not replaced by its checkpoint";
    doc.removeListener(&j);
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

// A write the disk has no room for: the journal is cut back to its last whole record (the
// room comes back, and a reader finds a sound journal), a mark beside it names the reason
// and survives a power cut, later appends are not written after the gap, and a new whole
// base ends it all.
TEST(JournalWriter, AWriteTheDiskHasNoRoomForIsCutBackToItsLastWholeRecordAndMarked) {
    const QByteArray mark = "/state/s/" + QFile::encodeName(stopMarkerName(QStringLiteral("page1"), ENOSPC));
    for (qint64 room : {qint64(0), qint64(25), qint64(1000)}) {
        SCOPED_TRACE(room);
        SimulatedDisk disk;
        std::mutex m;
        std::vector<QString> errors;
        Writer w(QStringLiteral("/state/s"), disk, 600000);
        w.setErrorHandler([&](const QString& e) {
            std::lock_guard<std::mutex> l(m);
            errors.push_back(e);
        });
        PageJournal j(w, QStringLiteral("page1"), [] { return QByteArray(); });
        QByteArray page;
        j.setBase(makeBase(FileIdentity{}, page), false);
        type(j, page, "abc");
        w.flush();
        const QByteArray before = disk.afterKill(pagePath);
        disk.room = room;
        paste(j, page, QByteArray(3000, 'p'));
        w.flush();
        EXPECT_EQ(disk.afterKill(pagePath), before);
        EXPECT_EQ(disk.afterPowerCut(pagePath), before);
        EXPECT_EQ(disk.room, room);  // what the cut record took is given back
        ASSERT_EQ(disk.files.count(mark), 1u);
        EXPECT_TRUE(disk.namedAfterPowerCut(mark));
        {
            std::lock_guard<std::mutex> l(m);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << errors[0].toStdString();
        }

        // Room again: typing is still not appended after the record that is missing.
        disk.room = -1;
        type(j, page, "def");
        w.flush();
        const Replay r = readJournal(disk.afterKill(pagePath));
        EXPECT_FALSE(r.damaged) << r.problem.toStdString();
        EXPECT_EQ(restored(disk.afterKill(pagePath)), QByteArray("abc"));

        // The page's whole text as a new base: the journal is whole again, the mark goes.
        j.setBase(makeBase(FileIdentity{}, page), false);
        type(j, page, "!");
        w.flush();
        EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), page);
        EXPECT_EQ(disk.files.count(mark), 0u);
    }
}

// The same on a real disk that fills: a 2 MB tmpfs as the state folder, 3 MB pasted. The
// next start reads the orphan: its journal sound up to the paste, the reason known.
TEST(JournalWriter, OnAFullTmpfsTheNextStartSaysTheDiskWasFull) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString mount = tmp.filePath(QStringLiteral("state"));
    ASSERT_TRUE(QDir().mkdir(mount));
    if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", 0, "size=2m,mode=0700") != 0)
        GTEST_SKIP() << "no tmpfs could be mounted here (" << strerror(errno) << ")";
    struct Unmount {
        QByteArray at;
        ~Unmount() { ::umount2(at.constData(), MNT_DETACH); }
    } unmount{QFile::encodeName(mount)};
    const QString root = mount + QStringLiteral("/scrivlet");
    QString folder, error;
    std::vector<QString> errors;
    {
        HeldSession s;
        ASSERT_TRUE(HeldSession::create(root, s, error)) << error.toStdString();
        folder = s.folder();
        std::mutex m;
        Writer w(folder, posixFileOps(), 50);
        w.setErrorHandler([&](const QString& e) {
            std::lock_guard<std::mutex> l(m);
            errors.push_back(e);
        });
        Manifest mf;
        mf.windowTitle = QStringLiteral("Untitled");
        mf.pages.push_back({QStringLiteral("page0"), QStringLiteral("Untitled"), {}, true, {}});
        w.writeAtomically(QStringLiteral("manifest"), encodeManifest(mf));
        PageJournal j(w, QStringLiteral("page0"), [] { return QByteArray(); });
        QByteArray page;
        j.setBase(makeBase(FileIdentity{}, page), false);
        type(j, page, "typed first");
        w.flush();
        paste(j, page, QByteArray(3 << 20, 'p'));
        w.flush();
        // Killed here: the lock goes with the process, the folder stays.
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(QString::fromLocal8Bit(strerror(ENOSPC)))) << errors[0].toStdString();
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(QFile::encodeName(mount).constData(), &fs), 0);
    EXPECT_GT(qint64(fs.f_bavail) * qint64(fs.f_frsize), qint64(1) << 20) << "the cut record's room is not back";

    HeldSession orphan;
    ASSERT_TRUE(HeldSession::adopt(folder, orphan));
    OrphanWindow o = readOrphanHead(std::move(orphan));
    ASSERT_EQ(o.pages.size(), 1u);
    EXPECT_EQ(o.pages[0].stoppedBy, ENOSPC);
    EXPECT_TRUE(o.pages[0].stopNote.contains(QStringLiteral("as the disk was full"))) << o.pages[0].stopNote.toStdString();
    EXPECT_FALSE(o.pages[0].head.damaged);
    ASSERT_TRUE(restoreOrphan(o));
    EXPECT_EQ(o.pages[0].page.text(), QByteArray("typed first"));
    EXPECT_FALSE(o.pages[0].page.note.contains(QStringLiteral("cut short"))) << o.pages[0].page.note.toStdString();
    o.session.removeAll();
}

// A sync that takes seconds (the disk busy with a large copy's writes) holds back no edit:
// one typed while it stands is written, so a kill then keeps it. The sync is held until the
// edit shows on the disk (or 20 s pass and the test fails), so the edit is written while
// the sync is still blocked.
TEST(JournalWriter, AnEditIsWrittenWhileASyncStalls) {
    const struct {
        const char* what;
        QByteArray stalls;  // the file whose fdatasync stands still
        bool manifest;      // the stall is the manifest's replace, else the journal's delayed sync
    } cases[] = {
        {"the manifest's replace", "/state/s/manifest.new", true},
        {"the journal's own sync", pagePath, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedDisk disk;
        std::mutex m;
        std::condition_variable cv;
        bool held = false, release = false, left = false;  // left: the stalled sync went on
        disk.duringSync = [&](const QByteArray& path) {
            if (path != c.stalls) return;
            std::unique_lock<std::mutex> l(m);
            held = true;
            cv.notify_all();
            cv.wait_for(l, std::chrono::seconds(30), [&] { return release; });
            left = true;
        };
        auto letGo = [&] {
            std::lock_guard<std::mutex> l(m);
            release = true;
            cv.notify_all();
        };
        {
            Writer w(QStringLiteral("/state/s"), disk, 50);
            PageJournal j(w, QStringLiteral("page1"), [] { return QByteArray(); });
            QByteArray page;
            j.setBase(makeBase(FileIdentity{}, page), false);
            type(j, page, "a");
            if (c.manifest) {
                ASSERT_TRUE(eventually([&] { return restored(disk.afterPowerCut(pagePath)) == "a"; }));
                w.writeAtomically(QStringLiteral("manifest"), "m");
            }
            {
                std::unique_lock<std::mutex> l(m);
                ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return held; })) << "no sync stalled";
            }
            type(j, page, "b");
            bool written = false;
            for (int i = 0; i < 2000 && !written; ++i) {
                const bool shown = restored(disk.afterKill(pagePath)) == "ab";
                std::unique_lock<std::mutex> l(m);
                if (left) break;
                written = shown;
                if (!written) cv.wait_for(l, std::chrono::milliseconds(10));
            }
            letGo();
            EXPECT_TRUE(written) << "the edit was not written while the sync stood still";
            w.flush();
            // Once the sync is through, the order of the durable steps holds as before.
            EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), "ab");
            if (c.manifest) EXPECT_EQ(disk.afterPowerCut("/state/s/manifest"), "m");
        }
        letGo();
    }
}

// The same for a checkpoint's sync before its rename: typing meanwhile goes into the old
// journal, which a kill finds whole, and into the new one, which takes its name once synced.
TEST(JournalWriter, TypingDuringACheckpointsSlowSyncIsWrittenAndKept) {
    SimulatedDisk disk;
    std::mutex m;
    std::condition_variable cv;
    bool held = false, release = false, left = false;
    disk.duringSync = [&](const QByteArray& path) {
        if (path != pagePath + ".new") return;
        std::unique_lock<std::mutex> l(m);
        held = true;
        cv.notify_all();
        cv.wait_for(l, std::chrono::seconds(30), [&] { return release; });
        left = true;
    };
    Writer w(QStringLiteral("/state/s"), disk, 600000);
    text::Document doc;
    const QByteArray loaded = QByteArray("0123456789abcdef\r\n").repeated(400);
    doc.load(loaded);
    auto page = [&] { return doc.bytes(0, doc.byteLength()); };
    PageJournal j(w, QStringLiteral("page1"), page);
    j.setDocument(&doc, 1);
    j.setBase(makeBase(FileIdentity{}, loaded), false);
    doc.addListener(&j);
    // The journal outgrows the page: a checkpoint starts, and its sync stands still.
    for (int i = 0; i < 3; ++i) doc.replaceWhole(i % 2 ? page().toUpper() : page().toLower());
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(20), [&] { return held; })) << "no checkpoint was synced";
    }
    const qint64 grown = disk.afterKill(pagePath).size();
    doc.replaceBytes(0, 0, "k", true);
    bool written = false;
    for (int i = 0; i < 2000 && !written; ++i) {
        const bool shown = restored(disk.afterKill(pagePath)) == page();
        std::unique_lock<std::mutex> l(m);
        if (left) break;
        written = shown;
        if (!written) cv.wait_for(l, std::chrono::milliseconds(10));
    }
    {
        std::lock_guard<std::mutex> l(m);
        release = true;
        cv.notify_all();
    }
    EXPECT_TRUE(written) << "the key was not written while the checkpoint's sync stood still";
    doc.replaceBytes(0, 0, "j", true);
    w.flush();
    const QByteArray journal = disk.afterKill(pagePath);
    EXPECT_EQ(restored(journal), page());
    EXPECT_EQ(restored(disk.afterPowerCut(pagePath)), page());
    EXPECT_LT(journal.size(), grown) << "the journal was not replaced by its checkpoint";
    doc.removeListener(&j);
}
