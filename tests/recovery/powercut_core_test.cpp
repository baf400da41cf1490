// A power cut after every durable step, and at every moment of one: a journal's compaction
// and the manifest's rewrite on the simulated disk, a base copy and a Save on real files
// watched by the shadow disk. Each step reports itself done (flush() returns, the call
// returns true); a restore after a cut then finds what the step made, and a cut in the
// middle finds the page as the last finished step left it or later, never older. Both kinds
// of cut are taken: the folder's names as its last sync left them, and every change of
// names on the disk but only the synced bytes.
#include "files/core/contenthash.h"
#include "files/core/fileidentity.h"
#include "recovery/core/basecopy.h"
#include "recovery/core/pagejournal.h"
#include "recovery/core/replay.h"
#include "recovery/core/restore.h"
#include "recovery/core/session.h"
#include "recovery/replayed_text.h"
#include "recovery/simdisk.h"
#include "support/files.h"
#include "support/shadow_disk.h"
#include "support/textfile_whole.h"
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <string>

using namespace recovery;

namespace {

// The texts a step's page has had, and the last one a finished step reported: what a
// restore after a power cut may give at any moment.
class Steps {
public:
    // What a restore after a cut gives now; `namesKept` picks the kind of cut.
    std::function<QByteArray(bool namesKept)> restore;

    explicit Steps(QByteArray first) : history_{std::move(first)} {}
    // Told before the step that makes `text` starts (its writes may come at once).
    void about(const QByteArray& text) {
        std::lock_guard<std::mutex> l(m_);
        history_.push_back(text);
    }
    // At a moment in the middle of a step: a cut finds the last done text or a later one.
    void anyMoment() {
        std::lock_guard<std::mutex> l(m_);
        ++moments_;
        for (const bool namesKept : {false, true}) {
            const QByteArray t = restore(namesKept);
            const auto from = history_.begin() + qsizetype(done_);
            if (wrong_.empty() && std::find(from, history_.end(), t) == history_.end())
                wrong_ = describe("a cut in the middle of a step", namesKept, t);
        }
    }
    // The step reported itself done: a cut finds its text exactly.
    void reportedDone() {
        std::lock_guard<std::mutex> l(m_);
        done_ = history_.size() - 1;
        for (const bool namesKept : {false, true}) {
            const QByteArray t = restore(namesKept);
            if (wrong_.empty() && t != history_.back())
                wrong_ = describe("a cut after the step reported itself done", namesKept, t);
        }
    }
    std::string wrong() {
        std::lock_guard<std::mutex> l(m_);
        return wrong_;
    }
    int moments() {
        std::lock_guard<std::mutex> l(m_);
        return moments_;
    }

private:
    std::string describe(const char* when, bool namesKept, const QByteArray& t) const {
        const auto at = std::find(history_.begin(), history_.end(), t);
        return std::string(when) + (namesKept ? " (names on the disk)" : " (names as last synced)") + " finds " +
               (at == history_.end() ? "a text the page never had (" + std::to_string(t.size()) + " bytes)"
                                     : "the text of step " + std::to_string(at - history_.begin())) +
               ", the last done is step " + std::to_string(done_);
    }
    std::mutex m_;
    std::vector<QByteArray> history_;
    size_t done_ = 0;
    int moments_ = 0;
    std::string wrong_;
};

QByteArray restored(const QByteArray& journal) {
    const Replay r = readJournal(journal);
    const QByteArray t = textOf(r);
    return replayedOf(r) == t ? t : "<the model's replay differs>";
}

const QByteArray pagePath = "/state/s/page1";

// A journal past twice its page swapped for its checkpoint, then typing into the new one.
void compaction(Steps& s) {
    SimulatedDisk disk;
    Writer w(QStringLiteral("/state/s"), disk, 600000);
    w.setCheckpointPieceBytes(1000);  // a checkpoint of several records, fewer than the journal's
    text::Document doc;
    const QByteArray loaded = QByteArray("Power cut after the checkpoint\r\n").repeated(60);
    doc.load(loaded);
    PageJournal j(w, QStringLiteral("page1"), [&] { return doc.bytes(0, doc.byteLength()); });
    j.setDocument(&doc, 1);
    s.about(loaded);
    j.setBase(makeBase(FileIdentity{}, loaded), false);
    doc.addListener(&j);
    s.restore = [&](bool namesKept) {
        return restored(namesKept ? disk.afterPowerCutWithNamesKept(pagePath) : disk.afterPowerCut(pagePath));
    };
    w.flush();
    s.reportedDone();
    disk.afterEachCall = [&] { s.anyMoment(); };
    // Case conversions, each a step: the journal outgrows its page and is compacted (from
    // the second on: the first's checkpoint would need more records than the journal has).
    for (const bool upper : {true, false, true}) {
        const QByteArray next = upper ? loaded.toUpper() : loaded.toLower();
        s.about(next);
        doc.replaceWhole(next);
        w.flush();
        s.reportedDone();
    }
    // The base and three whole texts, or a checkpoint and what came after it.
    EXPECT_LT(disk.afterKill(pagePath).size(), 3 * loaded.size()) << "no checkpoint was written: nothing was tested";
    // Typed into the journal that took the old one's name.
    const QByteArray typed = doc.bytes(0, doc.byteLength()) + "typed after it";
    s.about(typed);
    doc.replaceBytes(doc.byteLength(), 0, "typed after it");
    w.flush();
    s.reportedDone();
    disk.afterEachCall = nullptr;
    doc.removeListener(&j);
}

// The manifest rewritten twice in its folder.
void manifestRewrite(Steps& s) {
    SimulatedDisk disk;
    Writer w(QStringLiteral("/state/s"), disk, 600000);
    s.restore = [&](bool namesKept) {
        const QByteArray b = namesKept ? disk.afterPowerCutWithNamesKept("/state/s/manifest")
                                       : disk.afterPowerCut("/state/s/manifest");
        Manifest m;
        return decodeManifest(b, m) ? encodeManifest(m) : QByteArray("<no manifest>");
    };
    disk.afterEachCall = [&] { s.anyMoment(); };
    for (const char* title : {"first.txt - Scrivlet", "second.txt - Scrivlet"}) {
        Manifest m;
        m.windowTitle = QString::fromLatin1(title);
        ManifestPage p;
        p.journal = QStringLiteral("page0");
        p.caption = QString::fromLatin1(title).section(QLatin1Char(' '), 0, 0);
        p.unsaved = true;
        m.pages.push_back(p);
        const QByteArray bytes = encodeManifest(m);
        s.about(bytes);
        w.writeAtomically(QStringLiteral("manifest"), bytes);
        w.flush();
        s.reportedDone();
    }
    disk.afterEachCall = nullptr;
}

// A base copy made one way or the other, then the file it was made from deleted: after a
// cut the copy's name holds the whole copy or nothing, and once it reported itself made
// the restore takes the page from it.
void baseCopy(Steps& s, bool fromText) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString session = dir.filePath(QStringLiteral("session"));
    ASSERT_TRUE(QDir().mkpath(session));
    const QByteArray bytes = QByteArray("a line of the base\r\n").repeated(5000);
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    writeBytes(file, bytes);
    BaseCopySource src;
    src.path = file;
    src.file = fileIdentityOf(file);
    QString error;
    ASSERT_TRUE(hashFile(file, src.hash, error)) << error.toStdString();
    src.hashKnown = true;
    if (fromText) src.text = bytes;
    const QString copy = session + QStringLiteral("/base-cut");
    ShadowDisk disk({session});
    s.restore = [&](bool namesKept) {
        return namesKept ? disk.afterPowerCutWithNamesKept(copy) : disk.afterPowerCut(copy);
    };
    disk.beforeEachSync = [&] { s.anyMoment(); };
    s.about(bytes);
    const BaseCopyOutcome out = makeBaseCopy(session, QStringLiteral("base-cut"), src, nullptr, BaseCopyWays::NoClone);
    ASSERT_TRUE(out.ok) << out.error.toStdString();
    s.reportedDone();
    disk.beforeEachSync = nullptr;
    EXPECT_GE(disk.syncs, 2) << "the copy's bytes and its name";
    // The journal names the copy now; the file goes; a cut: the page comes from the copy.
    ASSERT_TRUE(QFile::remove(file));
    for (const bool namesKept : {false, true}) {
        QTemporaryDir after;
        writeBytes(after.filePath(QStringLiteral("base-cut")), s.restore(namesKept));
        const Base b = [&] {
            Base base;
            base.file = src.file;
            base.textBytes = bytes.size();
            return base;
        }();
        const Replay r = readJournal(encodeBase(1, b, true) + encodeInsert(2, bytes.size(), "typed") +
                                     encodeBaseCopy(3, src.file, out.ref));
        const RestoredPage p = restorePage(r, PageFile{file, {}}, {}, {}, after.path());
        EXPECT_EQ(p.from, RestoredPage::From::FileChangedCopy) << namesKept << ": " << p.note.toStdString();
        EXPECT_TRUE(p.text() == bytes + "typed") << namesKept;
    }
}

void baseCopyOfText(Steps& s) { baseCopy(s, true); }
void baseCopyOfFile(Steps& s) { baseCopy(s, false); }

// The file saved over twice: after each Save the file holds what it wrote.
void save(Steps& s) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    writeBytes(file, "the file as it was\n");
    ShadowDisk disk({dir.path()});
    s.restore = [&](bool namesKept) {
        return namesKept ? disk.afterPowerCutWithNamesKept(file) : disk.afterPowerCut(file);
    };
    ASSERT_EQ(s.restore(false), QByteArray("the file as it was\n"));
    disk.beforeEachSync = [&] { s.anyMoment(); };
    for (const QByteArray& text : {QByteArray("saved once\n"), QByteArray("saved twice, and longer\n")}) {
        s.about(text);
        FileFormat format;
        format.lineBreaks = LineBreaks::AsIs;  // the bytes as given
        QString error;
        ASSERT_TRUE(commonFunctions::WriteTextFile(file, text, format, error)) << error.toStdString();
        ASSERT_EQ(readBytes(file), text);
        s.reportedDone();
    }
    disk.beforeEachSync = nullptr;
}

struct DurableStep {
    const char* name;  // the test's
    const char* what;
    QByteArray before;  // what a restore finds before the first step
    std::function<void(Steps&)> run;
};
void PrintTo(const DurableStep& c, std::ostream* os) { *os << c.what; }
std::string nameOfStep(const ::testing::TestParamInfo<DurableStep>& i) { return i.param.name; }
class PowerCut : public ::testing::TestWithParam<DurableStep> {};

}  // namespace

TEST_P(PowerCut, NeverFindsAPageOlderThanTheLastStepDone) {
    const DurableStep& c = GetParam();
    Steps s(c.before);
    c.run(s);
    EXPECT_EQ(s.wrong(), "");
    EXPECT_GT(s.moments(), 0) << "no moment of the step was looked at";
}

INSTANTIATE_TEST_SUITE_P(
    EachDurableStep, PowerCut,
    ::testing::Values(DurableStep{"Compaction", "a checkpoint's compaction", "<none>", compaction},
                      DurableStep{"ManifestRewrite", "the manifest's rewrite", "<no manifest>", manifestRewrite},
                      DurableStep{"BaseCopyOfText", "a base copy of the page's text", QByteArray(), baseCopyOfText},
                      DurableStep{"BaseCopyOfFile", "a base copy read from the file", QByteArray(), baseCopyOfFile},
                      DurableStep{"Save", "a save's rename", "the file as it was\n", save}),
    nameOfStep);

// A sync the disk refuses fails its step with the reason: a Save stays unsaved (the old file
// kept when the new one's bytes could not be synced), a base copy leaves no file the journal
// could name.
namespace {

class RefusingSyncs : public durable::Syncs {
public:
    bool refuseData = false, refuseFolder = false;
    RefusingSyncs() { durable::setSyncs(this); }
    ~RefusingSyncs() override { durable::setSyncs(nullptr); }
    int syncData(int) override { return refused(refuseData); }
    int syncFolder(const QByteArray&) override { return refused(refuseFolder); }

private:
    static int refused(bool refuse) {
        if (!refuse) return 0;
        errno = EIO;
        return -1;
    }
};

struct RefusedCase {
    const char* what;
    bool data;  // the file's sync refused, else its folder's
    bool save;  // a Save, else a base copy
    const char* error;
};
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.what; }
class ARefusedSync : public ::testing::TestWithParam<RefusedCase> {};

}  // namespace

TEST_P(ARefusedSync, FailsItsStepWithTheReason) {
    const RefusedCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.txt"));
    writeBytes(file, "the file as it was\n");
    const QString reason = QString::fromLocal8Bit(strerror(EIO));
    RefusingSyncs syncs;
    syncs.refuseData = c.data;
    syncs.refuseFolder = !c.data;
    if (c.save) {
        FileFormat format;
        format.lineBreaks = LineBreaks::AsIs;
        QString error;
        EXPECT_FALSE(commonFunctions::WriteTextFile(file, QByteArray("saved\n"), format, error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error)) && error.contains(reason)) << error.toStdString();
        if (c.data) EXPECT_EQ(readBytes(file), QByteArray("the file as it was\n"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.txt")});
        return;
    }
    BaseCopySource src;
    src.text = QByteArray("the page's text\r\n").repeated(100);
    const QString session = dir.filePath(QStringLiteral("session"));
    ASSERT_TRUE(QDir().mkpath(session));
    const BaseCopyOutcome out = makeBaseCopy(session, QStringLiteral("base-1"), src, nullptr, BaseCopyWays::NoClone);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.error.contains(QLatin1String(c.error)) && out.error.contains(reason)) << out.error.toStdString();
    EXPECT_EQ(QDir(session).entryList(QDir::Files | QDir::Hidden), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Each, ARefusedSync,
    ::testing::Values(RefusedCase{"a Save's file", true, true, "could not be written to the disk"},
                      RefusedCase{"a Save's folder", false, true, "its folder could not be synced"},
                      RefusedCase{"a base copy's file", true, false, "it could not be synced"},
                      RefusedCase{"a base copy's folder", false, false, "its folder could not be synced"}));
