// The window with a real journal in a temporary state folder: what a save, a close, an
// exit leave behind, and a window of a program that died brought back at start-up.
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include "base/executor.h"
#include "files/core/contenthash.h"
#include "recovery/core/basecopy.h"
#include "recovery/core/pagejournal.h"
#include "recovery/core/record.h"
#include "support/applied_edits.h"
#include "recovery/sessionjournal.h"
#include "recovery/startup.h"
#include "support/files.h"
#include "support/harness.h"
#include "support/ordinary_user.h"
#include "orphan.h"
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

qint64 mtimeNs(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// The journal `path` once its base is `file` as it is now and records its hash, or as it is
// after 20 s. The writer thread may not have written a new base yet when the old one's hash
// is already there.
recovery::Replay waitForHash(const QString& path, const QString& file) {
    recovery::Replay r;
    for (int i = 0; i < 400; ++i) {
        QCoreApplication::processEvents();  // the hash's arrival is a queued call
        r = recovery::readJournal(readBytes(path));
        if (r.base.hashKnown && r.base.file == fileIdentityOf(file)) break;
        QTest::qWait(50);
    }
    return r;
}
// The journal `path` once it names a base copy of its base, or as it is after 20 s.
recovery::Replay waitForBaseCopy(const QString& path) {
    recovery::Replay r;
    for (int i = 0; i < 400; ++i) {
        QCoreApplication::processEvents();  // the copy's completion is a queued call
        r = recovery::readJournal(readBytes(path));
        if (r.base.baseCopy.known) break;
        QTest::qWait(50);
    }
    return r;
}
class JournalTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        root = tempPath(QStringLiteral("state/scrivlet"));
    }
    void TearDown() override {
        w->setJournal(nullptr);
        journal.reset();
        WindowTest::TearDown();
    }
    void startJournal() {
        journal = startRecovery(*w, root, QString(), QStringLiteral("/usr/bin/scrivlet"));
        ASSERT_TRUE(journal);
    }
    // An orphan whose page 1 is `file` opened, typed in, its hash in its journal; with
    // `untitledToo` its untitled page 0 is typed in as well (so there is a question whatever
    // the file's fate). Returns the orphan's folder.
    QString leaveOrphanWithHashedFile(const QString& file, bool untitledToo = true) {
        return leaveOrphan([&](frmmain& o) {
            if (untitledToo) type(o, 0, QStringLiteral("never saved"));
            o.openPath(file);
            type(o, 1, QStringLiteral("mine"));
            ASSERT_EQ(sessions().size(), 1);
            const QString page1 = root + QStringLiteral("/sessions/") + sessions()[0] + QStringLiteral("/page1");
            ASSERT_TRUE(waitForHash(page1, file).base.hashKnown);
            // A file too large for the journal's own copy gets a base copy beside it.
            if (QFileInfo(file).size() > recovery::baseCopyLimit)
                ASSERT_TRUE(waitForBaseCopy(page1).base.baseCopy.known);
        });
    }
    // A window of another program that dies after `work`: its journal is written, then
    // let go without a clean end, as a killed process leaves it.
    // `answer`: to the question it is asked at its own start, when one is expected.
    QString leaveOrphan(const std::function<void(frmmain&)>& work, int answer = 0) {
        ScriptedMessageBoxes m;
        if (answer) m.expect(answer);
        RecordingShell s;
        FixedClock c;
        RecordingEnder e;
        frmmain other(Services{&m, &orphanDialogs, &s, &c, &e});
        other.Form_Load();
        other.show();
        // Without an answer to give it asks nothing: a program that never looked for orphans.
        QString error;
        auto j = answer ? startRecovery(other, root, QString(), QStringLiteral("/usr/bin/scrivlet"))
                        : SessionJournal::start(root, &m, error);
        if (j && !answer) other.setJournal(j.get());
        EXPECT_TRUE(j);
        if (!j) return {};
        work(other);
        QCoreApplication::processEvents();
        j->flush();
        other.setJournal(nullptr);
        return j->folder();
    }
    QStringList sessions() const {
        return QDir(root + QStringLiteral("/sessions")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }
    // Runs the event loop until `n` boxes were shown, or 10 s passed (a journal's warning
    // waits for the keyboard to be still first).
    void waitForBoxes(size_t n) {
        for (int i = 0; i < 1000 && msg.shown.size() < n; ++i) QTest::qWait(10);
    }
    // An orphan whose only unsaved page is of `file` (too large for the journal's copy),
    // typed in, its base copy lost, and `file` rewritten behind its old identity since: only
    // the typed text can come back. Returns the orphan's folder; `onDisk` is the file now,
    // `lostCopy` the name of the base copy removed.
    QString leaveOrphanWithoutItsBase(const QString& file, QByteArray& onDisk, QString& lostCopy) {
        const QString orphan = leaveOrphanWithHashedFile(file, false);
        const QStringList copies = QDir(orphan).entryList({QStringLiteral("base-*")}, QDir::Files);
        EXPECT_EQ(copies.size(), 1);
        lostCopy = copies.value(0);
        for (const QString& c : copies) EXPECT_TRUE(QFile::remove(orphan + QLatin1Char('/') + c));
        const qint64 mtime = mtimeNs(file);
        onDisk = readBytes(file);
        onDisk[onDisk.size() / 2] = 'X';
        writeBytes(file, onDisk);
        const struct timespec ts[2] = {{mtime / 1000000000, mtime % 1000000000},
                                       {mtime / 1000000000, mtime % 1000000000}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), ts, 0), 0);
        return orphan;
    }
    static void type(frmmain& win, int page, const QString& text) {
        TextBox* t = win.txtcurrent.at(size_t(page));
        t->setFocus();
        QTest::keyClick(t, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClicks(t, text);
    }
    // Save straight back to the file just opened: a cancelled Open leaves Save on that way.
    void leaveSaveOnTheDirectWay(frmmain& o) {
        orphanDialogs.expectCancel("open");
        o.Open1_Click();
    }
    std::unique_ptr<SessionJournal> journal;
    QString root;
    ScriptedDialogs orphanDialogs;  // the dying window's
};

}  // namespace

TEST_F(JournalTest, NothingToRecoverAsksNothingAndChangesNothing) {
    // An orphan whose only page is a file opened and left as it was.
    const QString file = makeFile(QStringLiteral("kept.txt"), "as on disk\n");
    const QString orphan = leaveOrphan([&](frmmain& o) { o.openPath(file); });
    startJournal();  // a message box here would fail the test
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_EQ(sessions(), QStringList{QFileInfo(journal->folder()).fileName()});
    EXPECT_EQ(w->Caption(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_EQ(page(0).Utf8(), QByteArray());
    EXPECT_TRUE(w->workspace().pageSaved(0));
}

TEST_F(JournalTest, YesBringsTheOrphansPagesBackAsTheyWereAndNeverTouchesTheFile) {
    const QString file = makeFile(QStringLiteral("notes.txt"), "line one\nline two\n");
    const qint64 mtime = mtimeNs(file);
    const QString orphan = leaveOrphan([&](frmmain& o) {
        type(o, 0, QStringLiteral("never saved"));
        o.openPath(file);
        type(o, 1, QStringLiteral("added"));
    });
    msg.expect(vbYes);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_EQ(msg.shown[0].title, QStringLiteral("Scrivlet"));
    EXPECT_EQ(msg.shown[0].buttons, vbYesNoCancel + vbQuestion);
    EXPECT_TRUE(msg.shown[0].prompt.contains(QStringLiteral("found 2 unsaved pages")))
        << msg.shown[0].prompt.toStdString();
    EXPECT_TRUE(msg.shown[0].prompt.contains(QStringLiteral("last changed"))) << msg.shown[0].prompt.toStdString();

    EXPECT_EQ(page(0).Utf8(), QByteArray("never saved"));
    EXPECT_EQ(w->SSTabnew->TabCaption(0), QStringLiteral("Untitled"));
    EXPECT_EQ(page(1).Utf8(), QByteArray("line one\r\nline two\r\nadded"));
    EXPECT_EQ(w->SSTabnew->TabCaption(1), QStringLiteral("notes"));
    EXPECT_EQ(w->Caption(), QDir::toNativeSeparators(file) + QStringLiteral("-Scrivlet"));
    EXPECT_FALSE(w->workspace().pageSaved(0));
    EXPECT_FALSE(w->workspace().pageSaved(1));
    EXPECT_EQ(w->workspace().pageFile(1).path, QDir::toNativeSeparators(file));
    EXPECT_EQ(w->workspace().pageFile(1).format.lineBreaks, LineBreaks::LF);
    EXPECT_EQ(readBytes(file), QByteArray("line one\nline two\n"));
    EXPECT_EQ(mtimeNs(file), mtime);
    EXPECT_FALSE(QFileInfo::exists(orphan));
}

TEST_F(JournalTest, NoDiscardsTheOrphan) {
    const QString orphan = leaveOrphan([&](frmmain& o) { type(o, 0, QStringLiteral("dropped")); });
    msg.expect(vbNo);
    startJournal();
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_EQ(page(0).Utf8(), QByteArray());
    EXPECT_TRUE(w->workspace().pageSaved(0));
}

TEST_F(JournalTest, AFileChangedSinceComesBackFromTheJournalsCopyAndTheRestoreSaysWhich) {
    const QString file = makeFile(QStringLiteral("shared.txt"), "original\n");
    leaveOrphan([&](frmmain& o) {
        o.openPath(file);
        type(o, 1, QStringLiteral("mine"));
    });
    writeBytes(file, "another program wrote this");
    const qint64 mtime = mtimeNs(file);
    msg.expect(vbYes);
    msg.expect(vbOK);
    startJournal();
    // Asked before anything is checked; what the check found is said once it is done.
    ASSERT_EQ(msg.shown.size(), 2u);
    EXPECT_EQ(msg.shown[0].buttons, vbYesNoCancel + vbQuestion);
    EXPECT_FALSE(msg.shown[0].prompt.contains(QStringLiteral("changed on disk"))) << msg.shown[0].prompt.toStdString();
    EXPECT_EQ(msg.shown[1].buttons, vbOKOnly);
    EXPECT_TRUE(msg.shown[1].prompt.contains(QDir::toNativeSeparators(file) + QStringLiteral(" changed on disk")))
        << msg.shown[1].prompt.toStdString();
    // Page 0 was there, empty, when the file was opened: it comes back too, as it was.
    EXPECT_EQ(page(0).Utf8(), QByteArray());
    EXPECT_TRUE(w->workspace().pageSaved(0));
    EXPECT_EQ(page(1).Utf8(), QByteArray("original\r\nmine"));
    EXPECT_FALSE(w->workspace().pageSaved(1));
    EXPECT_EQ(readBytes(file), QByteArray("another program wrote this"));
    EXPECT_EQ(mtimeNs(file), mtime);
}

TEST_F(JournalTest, ARestoredPageKeepsJournalingFromWhereItEnded) {
    leaveOrphan([&](frmmain& o) { type(o, 0, QStringLiteral("first life")); });
    // The next program brings it back, is typed in, and dies too.
    leaveOrphan([&](frmmain& o) { type(o, 0, QStringLiteral(", second life")); }, vbYes);
    msg.expect(vbYes);
    startJournal();
    EXPECT_TRUE(msg.shown.at(0).prompt.contains(QStringLiteral("found 1 unsaved page")))
        << msg.shown[0].prompt.toStdString();
    EXPECT_EQ(page(0).Utf8(), QByteArray("first life, second life"));
    EXPECT_EQ(sessions().size(), 1);
}

TEST_F(JournalTest, EachFurtherOrphanedWindowStartsAProgramOfItsOwn) {
    leaveOrphan([&](frmmain& o) { type(o, 0, QStringLiteral("window one")); });
    const QString second = leaveOrphan([&](frmmain& o) { type(o, 0, QStringLiteral("window two")); });
    msg.expect(vbYes);
    startJournal();
    EXPECT_TRUE(msg.shown.at(0).prompt.contains(QStringLiteral("2 unsaved pages in 2 windows")))
        << msg.shown[0].prompt.toStdString();
    EXPECT_EQ(page(0).Utf8(), QByteArray("window one"));
    ASSERT_EQ(shell.arguments_.size(), 1u);
    EXPECT_EQ(shell.arguments_[0], QStringList{QStringLiteral("--restore-session=") + QFileInfo(second).fileName()});
    // Left for that program, unlocked.
    EXPECT_TRUE(QFileInfo::exists(second));
    recovery::HeldSession s;
    EXPECT_TRUE(recovery::HeldSession::adopt(second, s));
}

TEST_F(JournalTest, SaveCloseAndExitLeaveNothingBehind) {
    startJournal();
    const QString own = journal->folder();
    auto journalOf = [&](int page) { return own + QStringLiteral("/page%1").arg(page); };
    auto replay = [&](int page) {
        journal->flush();
        return recovery::readJournal(readBytes(journalOf(page)));
    };
    const QString file = makeFile(QStringLiteral("doc.txt"), "doc\n");
    dialogs.expectFile("open", file);
    w->Open1_Click();
    type(*w, 1, QStringLiteral(" more"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(replay(1).unsaved());
    // An Open cancelled after a file was opened: Save then writes straight back to it.
    dialogs.expectCancel("open");
    w->Open1_Click();
    w->Save1_Click();
    ASSERT_EQ(readBytes(file), QByteArray("doc\n more"));
    {
        const recovery::Replay r = replay(1);
        EXPECT_TRUE(r.baseSaved);
        EXPECT_TRUE(r.edits.empty());
        EXPECT_FALSE(r.unsaved());
    }
    type(*w, 1, QStringLiteral("!"));
    QCoreApplication::processEvents();
    msg.expect(vbNo);  // close without saving
    w->cmdcancel_Click(1);
    journal->flush();
    EXPECT_FALSE(QFileInfo::exists(journalOf(1)));

    w->newtab1_Click();
    type(*w, 2, QStringLiteral("unsaved"));
    QCoreApplication::processEvents();
    journal->flush();
    EXPECT_TRUE(QFileInfo::exists(journalOf(2)));
    msg.expect(vbYes);  // quit without saving
    w->Exit1_Click();
    EXPECT_EQ(ender.ends, 1);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(sessions().isEmpty());
}

TEST_F(JournalTest, AJournalThatCannotBeWrittenWarnsOnceAndTheWindowGoesOn) {
    startJournal();
    // A folder where the page's journal file would go: every open of it fails.
    ASSERT_TRUE(QDir().mkdir(journal->folder() + QStringLiteral("/page0")));
    msg.expect(vbOK);
    type(*w, 0, QStringLiteral("abc"));
    waitForBoxes(1);
    type(*w, 0, QStringLiteral("def"));
    journal->flush();
    QTest::qWait(SessionJournal::typingPauseMs + 200);
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_EQ(msg.shown[0].title, applicationTitle());
    EXPECT_TRUE(msg.shown[0].prompt.contains(journal->folder())) << msg.shown[0].prompt.toStdString();
    EXPECT_TRUE(msg.shown[0].prompt.contains(QString::fromLocal8Bit(strerror(EISDIR))))
        << msg.shown[0].prompt.toStdString();
    EXPECT_EQ(page(0).Utf8(), QByteArray("abcdef"));
}

TEST_F(JournalTest, AStateFolderThatCannotBeMadeWarnsOnceAndTheProgramGoesOnWithout) {
    writeBytes(tempPath(QStringLiteral("state")), "a file where the folder should be");
    msg.expect(vbOK);
    EXPECT_FALSE(startRecovery(*w, root, QString(), QStringLiteral("/usr/bin/scrivlet")));
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_TRUE(msg.shown[0].prompt.contains(tempPath(QStringLiteral("state")))) << msg.shown[0].prompt.toStdString();
    type(*w, 0, QStringLiteral("still works"));
    EXPECT_EQ(page(0).Utf8(), QByteArray("still works"));
}

TEST_F(JournalTest, AFilesHashJoinsItsJournalAfterOpenAndSave) {
    startJournal();
    const QString page1 = journal->folder() + QStringLiteral("/page1");
    const QString file = makeFile(QStringLiteral("doc.txt"), "doc\nbody\n");
    dialogs.expectFile("open", file);
    w->Open1_Click();
    type(*w, 1, QStringLiteral(" typed"));
    recovery::Replay r = waitForHash(page1, file);
    ASSERT_TRUE(r.base.hashKnown);
    EXPECT_EQ(r.base.hash, ContentHash::of("doc\nbody\n"));
    EXPECT_EQ(r.base.file, fileIdentityOf(file));
    // Typing went on while the file was hashed: none of it is lost.
    QByteArray text = r.base.copy;
    QString problem;
    ASSERT_TRUE(recovery::applyEdits(text, r.edits, problem)) << problem.toStdString();
    EXPECT_EQ(text, QByteArray("doc\r\nbody\r\n typed"));

    // An Open cancelled after a file was opened: Save then writes straight back to it.
    dialogs.expectCancel("open");
    w->Open1_Click();
    w->Save1_Click();
    ASSERT_EQ(readBytes(file), QByteArray("doc\nbody\n typed"));
    r = waitForHash(page1, file);
    ASSERT_TRUE(r.base.hashKnown);
    EXPECT_EQ(r.base.hash, ContentHash::of("doc\nbody\n typed"));
}

TEST_F(JournalTest, AFileOnlyTouchedSinceComesBackFromItselfWithoutSayingItChanged) {
    const QString file = makeFile(QStringLiteral("touched.txt"), "original\n");
    leaveOrphanWithHashedFile(file);
    // Another program rewrote it with the very same bytes: a new mtime, nothing else.
    const qint64 later = mtimeNs(file) + qint64(5) * 1000000000;
    const struct timespec t[2] = {{later / 1000000000, 0}, {later / 1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), t, 0), 0);
    msg.expect(vbYes);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_FALSE(msg.shown[0].prompt.contains(QStringLiteral("changed on disk"))) << msg.shown[0].prompt.toStdString();
    EXPECT_EQ(page(1).Utf8(), QByteArray("original\r\nmine"));
    EXPECT_FALSE(w->workspace().pageSaved(1));
    EXPECT_EQ(readBytes(file), QByteArray("original\n"));
    EXPECT_EQ(mtimeNs(file), later / 1000000000 * 1000000000);
}

namespace {
// A file of `bytes` bytes of numbered lines, over the copy limit or under it.
QByteArray manyLines(qint64 bytes) {
    QByteArray b;
    b.reserve(bytes);
    for (qint64 i = 0; b.size() < bytes; ++i) b += QByteArray::number(i).rightJustified(63, '.') + '\n';
    b.truncate(bytes - 1);
    return b + '\n';
}
}  // namespace

// A large file's bytes are hashed and read at start-up under a progress window: the check
// still tells a file only touched from one rewritten behind the same identity.
struct LargeFileCase {
    const char* what;
    qint64 bytes;
    bool stealthyRewrite;  // else only touched
    bool baseCopyLost;     // the orphan's base copy is gone before the start
    bool changedSaid;      // the report after the restore says the file changed
    bool comesBack;        // the page comes back, typed text and all
    bool fromItsCopy;      // ... from the journal's copy rather than from the file
};
void PrintTo(const LargeFileCase& c, std::ostream* os) { *os << c.what; }

class LargeFileCheck : public JournalTest, public ::testing::WithParamInterface<LargeFileCase> {};

TEST_P(LargeFileCheck, ShowsProgressAndStillDecidesByTheFilesBytes) {
    const LargeFileCase& c = GetParam();
    const QByteArray original = manyLines(c.bytes);
    const QString file = makeFile(QStringLiteral("big.txt"), original);
    const QString orphan = leaveOrphanWithHashedFile(file);
    if (c.baseCopyLost) {
        const QStringList copies = QDir(orphan).entryList({QStringLiteral("base-*")}, QDir::Files);
        ASSERT_EQ(copies.size(), 1) << copies.join(' ').toStdString();
        ASSERT_TRUE(QFile::remove(orphan + QLatin1Char('/') + copies[0]));
    }
    const qint64 mtime = mtimeNs(file);
    QByteArray onDisk = original;
    if (c.stealthyRewrite) {
        onDisk[onDisk.size() / 2] = 'X';
        writeBytes(file, onDisk);
    }
    // Touched: a later mtime. Rewritten: the old one put back, so the identity is as it was.
    const qint64 t = c.stealthyRewrite ? mtime : mtime + qint64(5) * 1000000000;
    const struct timespec ts[2] = {{t / 1000000000, t % 1000000000}, {t / 1000000000, t % 1000000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), ts, 0), 0);
    ASSERT_EQ(fileIdentityOf(file).size, c.bytes);

    msg.expect(vbYes);
    // What did not come back whole is kept only on an answer: here, No discards it.
    if (c.changedSaid) msg.expect(c.comesBack ? vbOK : vbNo);
    startJournal();
    ASSERT_EQ(progress.begun.size(), 1u);
    EXPECT_EQ(progress.begun[0], QStringLiteral("Restoring unsaved pages..."));
    // Heard along the way, not only at the end.
    EXPECT_GE(progress.reports, 2);
    ASSERT_EQ(msg.shown.size(), c.changedSaid ? 2u : 1u);
    const QString said = msg.shown.back().prompt;
    EXPECT_EQ(said.contains(QStringLiteral("changed on disk")), c.changedSaid) << said.toStdString();
    EXPECT_EQ(said.contains(QStringLiteral("its own copy")), c.fromItsCopy) << said.toStdString();
    QByteArray want = original;
    want.replace("\n", "\r\n");
    want += "mine";
    EXPECT_EQ(page(0).Utf8(), QByteArray("never saved"));
    ASSERT_EQ(w->workspace().lastPageIndex(), 1);
    // Without its base only the typed text comes back, on an untitled page.
    EXPECT_EQ(page(1).Utf8(), c.comesBack ? want : QByteArray("mine"));
    EXPECT_EQ(w->workspace().pageFile(1).path.isEmpty(), !c.comesBack);
    EXPECT_EQ(readBytes(file), onDisk);
    EXPECT_EQ(mtimeNs(file), t);
}

INSTANTIATE_TEST_SUITE_P(
    AtStart, LargeFileCheck,
    ::testing::Values(
        LargeFileCase{"over the copy limit, touched", recovery::baseCopyLimit + (4 << 20), false, false, false, true,
                      false},
        LargeFileCase{"over the copy limit, rewritten", recovery::baseCopyLimit + (4 << 20), true, false, true, true,
                      true},
        LargeFileCase{"over the copy limit, rewritten, its base copy lost", recovery::baseCopyLimit + (4 << 20), true,
                      true, true, false, false},
        LargeFileCase{"under the copy limit, rewritten", recovery::baseCopyLimit - (2 << 20), true, false, true, true,
                      true}));

// The only unsaved page is of a file too large for the journal's copy, its base copy is
// gone, and another program rewrote the file behind the same identity: its edits cannot be
// replayed, but what was typed comes back on an untitled page, and the journal goes only on
// an answer that says it discards it. Kept, it is offered again at the next start.
TEST_F(JournalTest, TypedTextWithoutItsBaseComesBackAndGoesOnlyOnAnAnswerThatSaysSo) {
    const QByteArray original = manyLines(recovery::baseCopyLimit + (4 << 20));
    const QString file = makeFile(QStringLiteral("big.txt"), original);
    QByteArray onDisk;
    QString lostCopy;
    const QString orphan = leaveOrphanWithoutItsBase(file, onDisk, lostCopy);

    // Kept: the journal stays, listed alone in its session's manifest.
    msg.expect(vbYes);
    msg.expect(vbYes);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 2u);
    const std::string said = msg.shown[1].prompt.toStdString();
    EXPECT_EQ(msg.shown[1].buttons, vbYesNoCancel + vbQuestion);
    EXPECT_TRUE(msg.shown[1].prompt.contains(QStringLiteral("big.txt changed on disk"))) << said;
    EXPECT_TRUE(msg.shown[1].prompt.contains(QStringLiteral("base copy ") + lostCopy + QStringLiteral(" is missing")))
        << said;
    EXPECT_TRUE(msg.shown[1].prompt.contains(QStringLiteral("new untitled page"))) << said;
    EXPECT_TRUE(msg.shown[1].prompt.contains(QStringLiteral("No discards it"))) << said;
    ASSERT_EQ(w->workspace().lastPageIndex(), 1);
    EXPECT_EQ(page(1).Utf8(), QByteArray("mine"));
    EXPECT_TRUE(w->workspace().pageFile(1).path.isEmpty());
    EXPECT_FALSE(w->workspace().pageSaved(1));
    EXPECT_EQ(readBytes(file), onDisk);
    EXPECT_TRUE(QFileInfo::exists(orphan + QStringLiteral("/page1")));

    // The next start (this one ended cleanly) offers it again; No to the question after the
    // restore discards it.
    w->setJournal(nullptr);
    journal->endClean();
    journal.reset();
    msg.expect(vbYes);
    msg.expect(vbNo);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 4u);
    EXPECT_TRUE(msg.shown[2].prompt.contains(QStringLiteral("found 1 unsaved page")))
        << msg.shown[2].prompt.toStdString();
    EXPECT_TRUE(msg.shown[3].prompt.contains(QStringLiteral("No discards it"))) << msg.shown[3].prompt.toStdString();
    EXPECT_EQ(current().Utf8(), QByteArray("mine"));
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_EQ(readBytes(file), onDisk);
}

// Cancel in the restore at start-up: nothing is restored, the orphan is left as it
// was, and the next start offers it again.
TEST_F(JournalTest, CancelInTheCheckAtStartKeepsTheOrphanForTheNextStart) {
    const QByteArray original = manyLines(recovery::baseCopyLimit + (4 << 20));
    const QString file = makeFile(QStringLiteral("big.txt"), original);
    const QString orphan = leaveOrphanWithHashedFile(file, false);
    const QByteArray journalBefore = readBytes(orphan + QStringLiteral("/page1"));
    ASSERT_FALSE(journalBefore.isEmpty());

    progress.cancelAt(2);
    msg.expect(vbYes);
    msg.expect(vbOK);
    startJournal();
    EXPECT_EQ(progress.cancels, 1);
    ASSERT_EQ(msg.shown.size(), 2u);
    EXPECT_EQ(msg.shown[1].buttons, vbOKOnly);
    EXPECT_TRUE(msg.shown[1].prompt.contains(QStringLiteral("offers it again"))) << msg.shown[1].prompt.toStdString();
    EXPECT_EQ(w->workspace().lastPageIndex(), 0);
    EXPECT_EQ(page(0).Utf8(), QByteArray());
    EXPECT_TRUE(w->workspace().pageSaved(0));
    EXPECT_EQ(readBytes(orphan + QStringLiteral("/page1")), journalBefore);
    EXPECT_EQ(readBytes(file), original);

    // The next start: the question, and Yes brings the page back whole.
    w->setJournal(nullptr);
    journal.reset();
    msg.expect(vbYes);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 3u);
    EXPECT_TRUE(msg.shown[2].prompt.contains(QStringLiteral("found 1 unsaved page")))
        << msg.shown[2].prompt.toStdString();
    QByteArray want = original;
    want.replace("\n", "\r\n");
    ASSERT_EQ(w->workspace().lastPageIndex(), 1);
    EXPECT_EQ(page(1).Utf8(), want + "mine");
    EXPECT_FALSE(QFileInfo::exists(orphan));
}

// A restored page knows its file as Open would have left it: Save writes it back in its
// own encoding, byte-order mark and line breaks, and asks first when another program
// changed the file since the restore; No leaves the other program's file as it is.
TEST_F(JournalTest, SaveAfterARestoreKeepsTheFilesFormatAndAsksWhenItChangedSince) {
    struct Case {
        const char* what;
        QByteArray onDisk;  // the file as it was opened
        QByteArray saved;   // ... and as Save writes it, "mine" typed at the end
        bool otherProgramWrites;
        int answer;  // to the question Save asks then
    };
    const Case cases[] = {
        {"UTF-8 with a mark, LF", "\xEF\xBB\xBFone\ntwo\n", "\xEF\xBB\xBFone\ntwo\nmine", false, 0},
        {"UTF-16LE with a mark, CR LF", QByteArray("\xFF\xFEo\0n\0e\0\r\0\n\0", 12),
         QByteArray("\xFF\xFEo\0n\0e\0\r\0\n\0m\0i\0n\0e\0", 20), false, 0},
        {"Windows-1252, CR", "caf\xE9\rtwo\r", "caf\xE9\rtwo\rmine", false, 0},
        {"changed since, No", "one\n", "", true, vbNo},
        {"changed since, Yes", "one\n", "one\nmine", true, vbYes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = makeFile(QStringLiteral("kept.txt"), c.onDisk);
        leaveOrphan([&](frmmain& o) {
            o.openPath(file);
            leaveSaveOnTheDirectWay(o);
            type(o, 1, QStringLiteral("mine"));
        });
        msg.expect(vbYes);
        startJournal();
        ASSERT_EQ(w->workspace().lastPageIndex(), 1);
        ASSERT_EQ(w->workspace().currentPage(), 1);
        QByteArray other = c.onDisk;
        if (c.otherProgramWrites) {
            other += "a line another program wrote\n";
            writeBytes(file, other);
        }
        if (c.answer) msg.expect(c.answer);
        const size_t before = msg.shown.size();
        w->Save1_Click();
        ASSERT_EQ(msg.shown.size(), before + (c.answer ? 1u : 0u));
        if (c.answer) {
            EXPECT_EQ(msg.shown.back().title, QStringLiteral("Warning"));
            EXPECT_TRUE(msg.shown.back().prompt.contains(QStringLiteral("changed by another program")))
                << msg.shown.back().prompt.toStdString();
        }
        EXPECT_EQ(readBytes(file), c.answer == vbNo ? other : c.saved);
        EXPECT_EQ(w->workspace().pageSaved(1), c.answer != vbNo);

        // A fresh window and state folder for the next case.
        w->setJournal(nullptr);
        journal->endClean();
        journal.reset();
        TearDown();
        QDir(root).removeRecursively();
        QFile::remove(file);
        SetUp();
    }
}

// A journal that outgrew its page was compacted by a checkpoint, which holds the text alone
// and no longer names the file: the restored page still knows the file as the window last
// read it, so Save asks before it replaces what another program wrote since.
TEST_F(JournalTest, SaveAfterTheRestoreOfACompactedJournalAsksWhenTheFileChangedSince) {
    QByteArray lines;
    for (int i = 0; lines.size() < 400 * 1024; ++i) lines += "line " + QByteArray::number(i) + " of the file\n";
    const QString file = makeFile(QStringLiteral("compacted.txt"), lines);
    QString journalAfter;
    const QString orphan = leaveOrphan([&](frmmain& o) {
        o.openPath(file);
        leaveSaveOnTheDirectWay(o);
        // Each conversion is one step holding the page's new text: three outgrow twice the
        // page and the floor of a megabyte.
        for (QRadioButton* kind : {o.opup, o.oplp, o.opup}) {
            kind->setChecked(true);
            o.cmdok_Click();
        }
    });
    ASSERT_FALSE(orphan.isEmpty());
    // The file opened beside the untitled page 0, which was never typed in.
    const recovery::Replay compacted = recovery::readJournal(readBytes(orphan + QStringLiteral("/page1")));
    ASSERT_TRUE(compacted.hasBase);
    ASSERT_FALSE(compacted.base.file.known) << "no checkpoint was written: nothing is tested";
    QByteArray upper = lines.toUpper();
    upper.replace("\n", "\r\n");

    msg.expect(vbYes);
    startJournal();
    ASSERT_EQ(w->workspace().lastPageIndex(), 1);
    ASSERT_EQ(w->workspace().currentPage(), 1);
    EXPECT_TRUE(page(1).Utf8() == upper);
    EXPECT_EQ(w->workspace().pageFile(1).path, QDir::toNativeSeparators(file));
    const QByteArray other = lines + "a line another program wrote\n";
    writeBytes(file, other);
    msg.expect(vbNo);
    w->Save1_Click();
    ASSERT_FALSE(msg.shown.empty());
    EXPECT_EQ(msg.shown.back().title, QStringLiteral("Warning"));
    EXPECT_TRUE(msg.shown.back().prompt.contains(QStringLiteral("changed by another program")))
        << msg.shown.back().prompt.toStdString();
    EXPECT_EQ(readBytes(file), other);
    EXPECT_FALSE(w->workspace().pageSaved(1));
}

// The state folder can no longer be written (a disk remounted read-only after errors, a
// folder made read-only): the warning says new typing is not journalled, and the orphans
// in it are offered and restored all the same, since restoring only reads. They stay
// there, as nothing can remove them, for a later start that can.
TEST_F(JournalTest, OrphansInAFolderThatCannotBeWrittenAreOfferedAndRestored) {
    asOrdinaryUserIn(dir.path(), [&] {
        const QString file = makeFile(QStringLiteral("notes.txt"), "from file\n");
        const QString orphan = leaveOrphan([&](frmmain& o) {
            type(o, 0, QStringLiteral("never saved"));
            o.openPath(file);
            type(o, 1, QStringLiteral(" and typed"));
        });
        ASSERT_FALSE(orphan.isEmpty());
        const QByteArray journalBefore = readBytes(orphan + QStringLiteral("/page1"));
        // Read-only all the way down, the lock file too.
        const auto readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
        ASSERT_TRUE(QFile::setPermissions(orphan + QStringLiteral("/lock"), QFileDevice::ReadOwner));
        for (const QString& f : {orphan, root + QStringLiteral("/sessions"), root})
            ASSERT_TRUE(QFile::setPermissions(f, readOnly)) << f.toStdString();

        msg.expect(vbOK);
        msg.expect(vbYes);
        journal = startRecovery(*w, root, QString(), QStringLiteral("/usr/bin/scrivlet"));
        EXPECT_FALSE(journal);
        ASSERT_EQ(msg.shown.size(), 2u);
        EXPECT_EQ(msg.shown[0].buttons, vbOKOnly);
        EXPECT_TRUE(msg.shown[0].prompt.contains(QStringLiteral("not journalled")))
            << msg.shown[0].prompt.toStdString();
        EXPECT_TRUE(msg.shown[1].prompt.contains(QStringLiteral("found 2 unsaved pages")))
            << msg.shown[1].prompt.toStdString();
        ASSERT_EQ(w->workspace().lastPageIndex(), 1);
        EXPECT_EQ(page(0).Utf8(), QByteArray("never saved"));
        EXPECT_EQ(page(1).Utf8(), QByteArray("from file\r\n and typed"));
        EXPECT_EQ(w->workspace().pageFile(1).path, QDir::toNativeSeparators(file));
        EXPECT_EQ(readBytes(file), QByteArray("from file\n"));
        // Left as it was, for the next start.
        EXPECT_EQ(readBytes(orphan + QStringLiteral("/page1")), journalBefore);
        EXPECT_EQ(sessions(), QStringList{QFileInfo(orphan).fileName()});
        for (const QString& f : {root, root + QStringLiteral("/sessions"), orphan})
            QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    });
}

// A page's journal lost while the program was down (removed by hand, a disk's damage): the
// window's manifest knew the page held unsaved text, so the question says the journal is
// missing instead of passing the page over in silence; the other page comes back.
TEST_F(JournalTest, AMissingJournalOfAnUnsavedPageIsSaid) {
    const QString file = makeFile(QStringLiteral("notes.txt"), "from file\n");
    const QString orphan = leaveOrphan([&](frmmain& o) {
        type(o, 0, QStringLiteral("never saved"));
        o.openPath(file);
        type(o, 1, QStringLiteral(" typed"));
    });
    ASSERT_TRUE(QFile::remove(orphan + QStringLiteral("/page1")));
    msg.expect(vbYes);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 1u);
    const std::string asked = msg.shown[0].prompt.toStdString();
    EXPECT_TRUE(msg.shown[0].prompt.contains(QStringLiteral("found 1 unsaved page"))) << asked;
    EXPECT_TRUE(msg.shown[0].prompt.contains(QStringLiteral("Its journal page1 is missing"))) << asked;
    EXPECT_TRUE(msg.shown[0].prompt.contains(QDir::toNativeSeparators(file))) << asked;
    EXPECT_EQ(page(0).Utf8(), QByteArray("never saved"));
    EXPECT_EQ(readBytes(file), QByteArray("from file\n"));
}

namespace {

// What another program does to the page's file while this one is down.
enum class Fate { Unchanged, Appended, RewrittenInPlace, Truncated, ReplacedByRename, Deleted, FolderInItsPlace };
struct FateCase {
    const char* what;
    Fate fate;
};
void PrintTo(const FateCase& c, std::ostream* os) { *os << c.what; }

void befall(const QString& file, Fate fate) {
    const QByteArray native = QFile::encodeName(file);
    switch (fate) {
    case Fate::Unchanged: return;
    case Fate::Appended: {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("another program's line\n");
        return;
    }
    case Fate::RewrittenInPlace: {
        // One byte changed, the old modification time put back: the identity is as it was.
        const qint64 t = mtimeNs(file);
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            f.seek(f.size() / 2);
            f.write("#");
        }
        const struct timespec ts[2] = {{t / 1000000000, t % 1000000000}, {t / 1000000000, t % 1000000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, native.constData(), ts, 0), 0);
        return;
    }
    case Fate::Truncated: ASSERT_EQ(::truncate(native.constData(), QFileInfo(file).size() / 3), 0); return;
    case Fate::ReplacedByRename:
        writeBytes(file + QStringLiteral(".tmp"), "the other program's own text\n");
        ASSERT_EQ(::rename(QFile::encodeName(file + QStringLiteral(".tmp")).constData(), native.constData()), 0);
        return;
    case Fate::Deleted: ASSERT_TRUE(QFile::remove(file)); return;
    case Fate::FolderInItsPlace:
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QDir().mkdir(file));
        return;
    }
}

// What is at a path, to tell that nothing was written there: kind, bytes, modification time.
struct OnDisk {
    bool exists = false, folder = false;
    QByteArray bytes;
    qint64 mtime = -1;
    bool operator==(const OnDisk& o) const {
        return exists == o.exists && folder == o.folder && bytes == o.bytes && mtime == o.mtime;
    }
};
OnDisk onDisk(const QString& path) {
    OnDisk d;
    const QFileInfo i(path);
    d.exists = i.exists();
    d.folder = i.isDir();
    if (d.exists && !d.folder) d.bytes = readBytes(path);
    d.mtime = d.exists ? mtimeNs(path) : -1;
    return d;
}

class BaseFate : public JournalTest, public ::testing::WithParamInterface<std::tuple<qint64, FateCase>> {};

}  // namespace

// A page of a file, typed in, the program killed; the file's fate while it is down; the next
// start: the typed text comes back every time, from the file when it still holds the base and
// from the base copy (a large file) or the journal's own copy (a small one) when not, and
// the file is left exactly as the other program left it.
TEST_P(BaseFate, TheTypedTextComesBackWhateverBecameOfTheFile) {
    const qint64 bytes = std::get<0>(GetParam());
    const FateCase& c = std::get<1>(GetParam());
    // A large file of CR LF lines (the page's text is its bytes), a small one of LF lines.
    const QByteArray original = bytes > recovery::baseCopyLimit
                                    ? QByteArray("a line of a large file that another program may change\r\n")
                                          .repeated(qsizetype(bytes / 57))
                                    : manyLines(bytes);
    const QString file = makeFile(QStringLiteral("fate.txt"), original);
    const QString orphan = leaveOrphanWithHashedFile(file, false);
    const bool large = original.size() > recovery::baseCopyLimit;
    EXPECT_EQ(QDir(orphan).entryList({QStringLiteral("base-*")}, QDir::Files).size(), large ? 1 : 0);
    if (large) {
        // A clone where the filesystem has them (run with TMPDIR on btrfs or XFS), else the text.
        const recovery::Replay r = recovery::readJournal(readBytes(orphan + QStringLiteral("/page1")));
        EXPECT_EQ(r.base.baseCopy.kind, recovery::folderClones(orphan) ? recovery::BaseCopyRef::Kind::FileBytes
                                                                       : recovery::BaseCopyRef::Kind::PageText);
    }
    befall(file, c.fate);
    const OnDisk left = onDisk(file);

    msg.expect(vbYes);
    // A file no longer as it was is reported after the restore, in a box of its own.
    const bool changed = c.fate != Fate::Unchanged;
    if (changed) msg.expect(vbOK);
    startJournal();
    ASSERT_EQ(msg.shown.size(), changed ? 2u : 1u);
    const std::string prompt = msg.shown.back().prompt.toStdString();
    EXPECT_EQ(msg.shown.back().prompt.contains(QStringLiteral("its own copy")), changed) << prompt;
    QByteArray want = original;
    if (!large) want.replace("\n", "\r\n");
    want += "mine";
    // The orphan's untitled page 0, never typed in, comes back empty beside it.
    ASSERT_EQ(w->workspace().lastPageIndex(), 1) << prompt;
    EXPECT_TRUE(page(1).Utf8() == want) << "the page holds " << page(1).Utf8Length() << " bytes, not " << want.size();
    EXPECT_TRUE(onDisk(file) == left) << "the file was written to";
}

INSTANTIATE_TEST_SUITE_P(
    WhileDown, BaseFate,
    ::testing::Combine(::testing::Values(qint64(64) << 10, qint64(200) << 20),
                       ::testing::Values(FateCase{"unchanged", Fate::Unchanged}, FateCase{"appended", Fate::Appended},
                                         FateCase{"rewritten in place", Fate::RewrittenInPlace},
                                         FateCase{"truncated", Fate::Truncated},
                                         FateCase{"replaced by rename", Fate::ReplacedByRename},
                                         FateCase{"deleted", Fate::Deleted},
                                         FateCase{"a folder in its place", Fate::FolderInItsPlace})));

// A base copy lives as long as its journal's base: Save makes the saved file the base (its
// copy made after the next edit, from the file), closing the page or a clean exit removes
// it, and a restored page's copy moves with its journal into the next session.
TEST_F(JournalTest, ABaseCopyGoesWithItsBaseAndMovesWithItsJournal) {
    const QByteArray original = manyLines(recovery::baseCopyLimit + (1 << 20));
    const QString file = makeFile(QStringLiteral("big.txt"), original);
    startJournal();
    const QString own = journal->folder();
    auto copies = [&] {
        QCoreApplication::processEvents();
        journal->waitForBaseCopies();
        journal->flush();
        return QDir(own).entryList({QStringLiteral("base-*")}, QDir::Files);
    };
    auto replay = [&] { return recovery::readJournal(readBytes(own + QStringLiteral("/page1"))); };
    dialogs.expectFile("open", file);
    w->Open1_Click();
    EXPECT_EQ(copies(), QStringList()) << "none before the first edit";
    // The copy waits for the file's hash after Open (a clone is checked against it), which a
    // pool thread makes: only once it is in does the edit ask for the copy at once.
    ASSERT_TRUE(waitForHash(own + QStringLiteral("/page1"), file).base.hashKnown);
    type(*w, 1, QStringLiteral(" typed"));
    ASSERT_TRUE(waitForBaseCopy(own + QStringLiteral("/page1")).base.baseCopy.known);
    const QStringList first = copies();
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(replay().base.baseCopy.name, first[0]);
    // A clone where the filesystem has them (the hash was in before the edit), else the text.
    EXPECT_EQ(replay().base.baseCopy.kind, recovery::folderClones(own) ? recovery::BaseCopyRef::Kind::FileBytes
                                                                       : recovery::BaseCopyRef::Kind::PageText);

    // An Open cancelled after a file was opened: Save then writes straight back to it.
    dialogs.expectCancel("open");
    w->Open1_Click();
    w->Save1_Click();
    ASSERT_EQ(readBytes(file), original + " typed");
    EXPECT_EQ(copies(), QStringList()) << "the saved file is the base";
    type(*w, 1, QStringLiteral("!"));
    const QStringList second = copies();
    ASSERT_EQ(second.size(), 1);
    EXPECT_NE(second, first);
    {
        // Made from the saved file, its bytes checked against the hash taken as it was written.
        const recovery::Replay r = replay();
        ASSERT_TRUE(r.base.baseCopy.known);
        EXPECT_EQ(r.base.baseCopy.kind, recovery::BaseCopyRef::Kind::FileBytes);
        EXPECT_EQ(readBytes(own + QLatin1Char('/') + second[0]), readBytes(file));
    }

    // Killed now; the next program restores the page, is typed in and killed too; the file
    // is changed meanwhile; the third start still has the base from the copy that moved.
    w->setJournal(nullptr);
    journal.reset();
    // Its untitled page 0 comes back too, empty: the file's page is page 1 again.
    const QString next = leaveOrphan([&](frmmain& o) { type(o, 1, QStringLiteral("?")); }, vbYes);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_EQ(QDir(next).entryList({QStringLiteral("base-*")}, QDir::Files), second);
    const QByteArray saved = readBytes(file);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("appended by another program\n");
    }
    msg.expect(vbYes);
    msg.expect(vbOK);  // the report after the restore: the file changed, its copy was taken
    startJournal();
    QByteArray want = saved;
    want.replace("\n", "\r\n");
    // This window keeps its own two pages; the restored ones follow them, the file's last.
    const int last = w->workspace().lastPageIndex();
    ASSERT_EQ(last, 2);
    EXPECT_TRUE(page(last).Utf8() == want + "!?") << page(last).Utf8Length() << " bytes, not " << want.size() + 2;
    EXPECT_EQ(QDir(journal->folder()).entryList({QStringLiteral("base-*")}, QDir::Files), second);

    // Closing the page without saving takes its copy with its journal.
    msg.expect(vbNo);
    w->cmdcancel_Click(last);
    QCoreApplication::processEvents();
    journal->flush();
    EXPECT_EQ(QDir(journal->folder()).entryList({QStringLiteral("base-*")}, QDir::Files), QStringList());
}

// A base copy that cannot be made (after a Save the copy is read from the saved file, and
// another program changed it before the next edit) gets the journal's one warning, naming
// the file and the reason; typing goes on, and the file is not touched.
TEST_F(JournalTest, ABaseCopyThatCannotBeMadeIsTheJournalsOneWarning) {
    const QByteArray original = manyLines(recovery::baseCopyLimit + (1 << 20));
    const QString file = makeFile(QStringLiteral("big.txt"), original);
    startJournal();
    dialogs.expectFile("open", file);
    w->Open1_Click();
    dialogs.expectCancel("open");
    w->Open1_Click();
    w->Save1_Click();  // straight back to the file: it is the base now
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("another program's line\n");
    }
    const QByteArray changed = readBytes(file);
    msg.expect(vbOK);
    type(*w, 1, QStringLiteral("x"));
    journal->waitForBaseCopies();
    waitForBoxes(1);
    ASSERT_EQ(msg.shown.size(), 1u);
    const std::string prompt = msg.shown[0].prompt.toStdString();
    EXPECT_TRUE(msg.shown[0].prompt.startsWith(QStringLiteral("The copy of ") + QDir::toNativeSeparators(file)))
        << prompt;
    EXPECT_TRUE(msg.shown[0].prompt.contains(QStringLiteral("the file changed before it could be copied"))) << prompt;
    EXPECT_EQ(QDir(journal->folder()).entryList({QStringLiteral("base-*")}, QDir::Files), QStringList());
    // Once: nothing more is shown, and the typing is journalled all the same.
    type(*w, 1, QStringLiteral("y"));
    journal->waitForBaseCopies();
    QCoreApplication::processEvents();
    journal->flush();
    QTest::qWait(SessionJournal::typingPauseMs + 200);
    EXPECT_EQ(msg.shown.size(), 1u);
    EXPECT_EQ(recovery::readJournal(readBytes(journal->folder() + QStringLiteral("/page1"))).edits.size(), 2u);
    EXPECT_EQ(readBytes(file), changed);
}

// A file opened when no more threads can start is not hashed (said in the log): its base
// copy, which waits for the hash, goes on without it, and the journal's end waits for nothing.
TEST_F(JournalTest, AFileOpenedWithNoThreadToHashItStillGetsItsBaseCopy) {
    const QByteArray original = manyLines(recovery::baseCopyLimit + (1 << 20));
    const QString file = makeFile(QStringLiteral("big.txt"), original);
    startJournal();  // its writer and copier threads are under way
    struct Refused {
        Refused() { base::limitThreadStarts(0); }
        ~Refused() { base::limitThreadStarts(-1); }
    } refused;
    dialogs.expectFile("open", file);
    w->Open1_Click();
    type(*w, 1, QStringLiteral(" typed"));
    const recovery::Replay r = waitForBaseCopy(journal->folder() + QStringLiteral("/page1"));
    EXPECT_TRUE(r.base.baseCopy.known) << "the copy waited for a hash that never came";
    EXPECT_FALSE(r.base.hashKnown);
    EXPECT_EQ(r.base.file, fileIdentityOf(file));
    w->setJournal(nullptr);  // the window's side goes before the journal it observes for
    journal.reset();  // nothing left to wait for
}

// Esc or the title bar's close box at the question is no answer that discards: the
// orphans (two windows) stay as they were, nothing of them is restored, moved or handed to
// another program, no other box follows, and the next start asks again, once, and Yes
// brings the text back.
TEST_F(JournalTest, EscapeAtTheQuestionKeepsTheOrphansAndTheNextStartAsksAgain) {
    const QString orphan = leaveOrphan([&](frmmain& o) { type(o, 0, QStringLiteral("kept words")); });
    const QString second = leaveOrphan([&](frmmain& o) { type(o, 0, QStringLiteral("second window")); });
    const QByteArray journalBefore = readBytes(orphan + QStringLiteral("/page0"));
    const QByteArray secondBefore = readBytes(second + QStringLiteral("/page0"));
    ASSERT_FALSE(journalBefore.isEmpty());
    msg.expectEscape();
    startJournal();
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_TRUE(msg.shown[0].prompt.contains(QStringLiteral("Cancel keeps them"))) << msg.shown[0].prompt.toStdString();
    EXPECT_EQ(page(0).Utf8(), QByteArray());
    EXPECT_TRUE(w->workspace().pageSaved(0));
    EXPECT_TRUE(shell.launched.empty());
    EXPECT_EQ(readBytes(orphan + QStringLiteral("/page0")), journalBefore);
    EXPECT_EQ(readBytes(second + QStringLiteral("/page0")), secondBefore);
    EXPECT_EQ(sessions().size(), 3);
    // Let go, not held for the life of this program: a start now may take them.
    for (const QString& f : {orphan, second}) {
        recovery::HeldSession s;
        EXPECT_TRUE(recovery::HeldSession::adopt(f, s)) << f.toStdString();
    }

    // The next start (this one killed: its own session has nothing unsaved).
    w->setJournal(nullptr);
    journal.reset();
    msg.expect(vbYes);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 2u);
    EXPECT_TRUE(msg.shown[1].prompt.contains(QStringLiteral("found 2 unsaved pages in 2 windows")))
        << msg.shown[1].prompt.toStdString();
    EXPECT_EQ(page(0).Utf8(), QByteArray("kept words"));
    EXPECT_FALSE(QFileInfo::exists(orphan));
    ASSERT_EQ(shell.arguments_.size(), 1u);
    EXPECT_EQ(shell.arguments_[0],
              QStringList{QStringLiteral("--restore-session=") + QFileInfo(second).fileName()});
}

// The question after the restore, about the journal of text that came back only as typed:
// Esc keeps that journal too, for the next start.
TEST_F(JournalTest, EscapeAtTheQuestionAfterTheRestoreKeepsWhatDidNotComeBackWhole) {
    const QString file = makeFile(QStringLiteral("big.txt"), manyLines(recovery::baseCopyLimit + (4 << 20)));
    QByteArray onDisk;
    QString lostCopy;
    const QString orphan = leaveOrphanWithoutItsBase(file, onDisk, lostCopy);
    msg.expect(vbYes);
    msg.expectEscape();
    startJournal();
    ASSERT_EQ(msg.shown.size(), 2u);
    EXPECT_TRUE(msg.shown[1].prompt.contains(QStringLiteral("No discards it"))) << msg.shown[1].prompt.toStdString();
    EXPECT_EQ(page(1).Utf8(), QByteArray("mine"));
    EXPECT_TRUE(QFileInfo::exists(orphan + QStringLiteral("/page1")));

    w->setJournal(nullptr);
    journal->endClean();
    journal.reset();
    msg.expect(vbNo);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 3u);
    EXPECT_TRUE(msg.shown[2].prompt.contains(QStringLiteral("found 1 unsaved page")))
        << msg.shown[2].prompt.toStdString();
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_EQ(readBytes(file), onDisk);
}

// A journal's warning that comes while a person types waits until the typing pauses: the
// keys typed after the fault reach the page, none goes into the box.
TEST_F(JournalTest, TheJournalsWarningWaitsForTheTypingToPause) {
    startJournal();
    ASSERT_TRUE(QDir().mkdir(journal->folder() + QStringLiteral("/page0")));  // every open of it fails
    QByteArray heldAtTheBox;
    msg.onShow = [&](const ShownBox&) { heldAtTheBox = page(0).Utf8(); };
    msg.expect(vbOK);
    type(*w, 0, QStringLiteral("T"));
    journal->flush();
    QCoreApplication::processEvents();  // the writer's report is in
    for (QChar c : QStringLiteral("YPEDA")) {
        QTest::keyClicks(&page(0), QString(c));
        QTest::qWait(100);  // a person's pace: the event loop runs between the keys
    }
    EXPECT_TRUE(msg.shown.empty());
    waitForBoxes(1);
    ASSERT_EQ(msg.shown.size(), 1u);
    EXPECT_EQ(heldAtTheBox, QByteArray("TYPEDA"));
    EXPECT_EQ(page(0).Utf8(), QByteArray("TYPEDA"));
    EXPECT_EQ(msg.shown[0].title, applicationTitle());
    EXPECT_TRUE(msg.shown[0].prompt.contains(journal->folder())) << msg.shown[0].prompt.toStdString();
    msg.onShow = nullptr;
}

// What recovery says after a restore carries the application title, as every notice
// without a title of its own does, and its first sentence is true to the case: one page or
// several, and "not as it was" only where the text did not come back whole.
struct SaidCase {
    const char* what;
    bool untitledToo;   // an untitled page typed in as well
    bool fileChanged;   // the file's page: another program rewrote the file since
    bool damagedTail;   // the file's page: bytes after its journal's last record are no record
    const char* first;  // the notice's first line
};
void PrintTo(const SaidCase& c, std::ostream* os) { *os << c.what; }
class RestoreSays : public JournalTest, public ::testing::WithParamInterface<SaidCase> {};

TEST_P(RestoreSays, TheApplicationTitleAndASentenceTrueToTheCase) {
    const SaidCase& c = GetParam();
    const QString file = makeFile(QStringLiteral("shared.txt"), "original\n");
    const QString orphan = leaveOrphan([&](frmmain& o) {
        if (c.untitledToo) type(o, 0, QStringLiteral("untitled words"));
        o.openPath(file);
        type(o, 1, QStringLiteral("mine"));
    });
    if (c.fileChanged) writeBytes(file, "another program wrote this");
    if (c.damagedTail) {
        QFile j(orphan + QStringLiteral("/page1"));
        ASSERT_TRUE(j.open(QIODevice::Append));
        j.write(QByteArray(40, 'Z'));
    }
    msg.expect(vbYes);
    msg.expect(vbOK);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 2u);
    EXPECT_EQ(msg.shown[0].title, programTitle());  // the question, as the program's other questions
    EXPECT_EQ(msg.shown[1].title, applicationTitle());
    EXPECT_EQ(msg.shown[1].buttons, vbOKOnly);
    const QString said = msg.shown[1].prompt;
    EXPECT_EQ(said.section(QStringLiteral("\r\n"), 0, 0), QString::fromUtf8(c.first)) << said.toStdString();
    EXPECT_EQ(said.contains(QStringLiteral("changed on disk")), c.fileChanged) << said.toStdString();
    EXPECT_EQ(said.contains(QStringLiteral("is damaged")), c.damagedTail) << said.toStdString();
    EXPECT_EQ(page(1).Utf8(), QByteArray("original\r\nmine"));
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheRestore, RestoreSays,
    ::testing::Values(
        SaidCase{"one page whole, its file changed", false, true, false, "The unsaved page is restored."},
        SaidCase{"two pages whole, a file changed", true, true, false, "The unsaved pages are restored."},
        SaidCase{"one page, its journal damaged", false, false, true, "The unsaved page is restored, but not as it was."},
        SaidCase{"two pages, one journal damaged", true, false, true,
                 "The unsaved pages are restored, but not all as they were."}));

// An orphan whose journal the writer could not write for a full disk: the start says the
// disk was full, not that the journal is damaged, and what cannot be read goes once the
// notice is answered.
TEST_F(JournalTest, AJournalTheDiskHadNoRoomForIsSaidSoAndGoesAfterTheNotice) {
    const QString orphan = leaveOrphan([&](frmmain& o) { type(o, 0, QStringLiteral("lost")); });
    // As the writer leaves it when its first write fails for want of room: the journal cut
    // back to nothing whole, and its mark.
    writeBytes(orphan + QStringLiteral("/page0"), QByteArray());
    writeBytes(orphan + QLatin1Char('/') + recovery::stopMarkerName(QStringLiteral("page0"), ENOSPC), QByteArray());
    bool thereAtTheNotice = false;
    msg.onShow = [&](const ShownBox&) { thereAtTheNotice = QFileInfo::exists(orphan); };
    msg.expect(vbOK);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 1u);
    const QString said = msg.shown[0].prompt;
    EXPECT_EQ(msg.shown[0].title, applicationTitle());
    EXPECT_TRUE(said.contains(QStringLiteral("as the disk was full"))) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("damaged"))) << said.toStdString();
    EXPECT_TRUE(thereAtTheNotice);
    EXPECT_FALSE(QFileInfo::exists(orphan));
    msg.onShow = nullptr;
}

namespace {
QString replaceQuestion(const QString& path) {
    return QDir::toNativeSeparators(path) + QStringLiteral("\r\nDo you want to replace it");
}
QString changedSince(const QString& path, const QString& since) {
    return QDir::toNativeSeparators(path) +
           QStringLiteral("\r\nThis file was changed by another program since it was ") + since +
           QStringLiteral(" here. Do you want to replace it");
}
}  // namespace

// A restored page takes the way Save took for the page it was: the dialog after a plain
// Open, straight back to the file where the window was in the state a cancelled Open
// leaves; a window's list of pages from before that was kept gives the dialog.
TEST_F(JournalTest, ARestoredPageSavesTheWayThePageItWasSaved) {
    struct Case {
        const char* what;
        bool direct;      // the dying window was on Save's direct way
        bool oldManifest;  // its list of pages written before the way was kept
    };
    const Case cases[] = {
        {"after a plain Open", false, false},
        {"after a cancelled Open", true, false},
        {"after a cancelled Open, an old list of pages", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        msg.shown.clear();
        dialogs.shown.clear();
        const QString file = makeFile(QStringLiteral("way.txt"), "one\n");
        const QString orphan = leaveOrphan([&](frmmain& o) {
            o.openPath(file);
            if (c.direct) leaveSaveOnTheDirectWay(o);
            type(o, 1, QStringLiteral("mine"));
        });
        ASSERT_FALSE(orphan.isEmpty());
        if (c.oldManifest) {
            // As the program before wrote it: none of the keys of Save's way.
            QByteArray m = readBytes(orphan + QStringLiteral("/manifest"));
            for (const char* key : {"openedFromFile", "dialogFileName", "dialogFileTitle"}) {
                const qsizetype at = m.indexOf(QByteArray("\"") + key + "\"");
                ASSERT_GE(at, 0) << key;
                const qsizetype end = m.indexOf('\n', at);
                m.remove(at, end - at + 1);
            }
            QByteArray fixed = m;
            fixed.replace(",\n}", "\n}");  // a key removed last leaves its comma
            writeBytes(orphan + QStringLiteral("/manifest"), fixed);
        }
        msg.expect(vbYes);
        startJournal();
        ASSERT_EQ(w->workspace().currentPage(), 1);
        ASSERT_EQ(page(1).Utf8(), QByteArray("one\r\nmine"));
        const bool direct = c.direct && !c.oldManifest;
        if (!direct) {
            dialogs.expectFile("save", file);
            msg.expect(vbYes, replaceQuestion(file));
        }
        w->Save1_Click();
        EXPECT_EQ(dialogs.shown.empty(), direct) << "the save dialog";
        EXPECT_EQ(readBytes(file), QByteArray("one\nmine"));
        EXPECT_TRUE(w->workspace().pageSaved(1));
        EXPECT_TRUE(msg.allScriptUsed());

        w->setJournal(nullptr);
        journal->endClean();
        journal.reset();
        TearDown();
        QDir(root).removeRecursively();
        QFile::remove(file);
        SetUp();
    }
}

// A restore that found the file changed keeps that finding on the page: Save asks, though
// the identity the journal knew (written before the ctime was kept) matches the file as the
// other program left it, its size and mtime put back. Only the hash told the change.
TEST_F(JournalTest, SaveAsksAfterARestoreThatFoundTheFileChangedWhateverTheIdentitySays) {
    const QString file = makeFile(QStringLiteral("stealth.txt"), "one\n");
    FileIdentity old = fileIdentityOf(file);
    old.ctimeKnown = false;  // as a journal of before knew it
    const QString orphan = orphanedSessionFolder(root);
    recovery::Manifest m;
    m.windowTitle = QDir::toNativeSeparators(file);
    m.currentPage = 0;
    m.pages.push_back({QStringLiteral("page0"), QStringLiteral("stealth"),
                       {QDir::toNativeSeparators(file), {TextEncoding::Utf8, false, LineBreaks::LF}}, true, old});
    writeBytes(orphan + QStringLiteral("/manifest"), recovery::encodeManifest(m));
    writeBytes(orphan + QStringLiteral("/page0"), recovery::encodeBase(1, recovery::makeBase(old, "one\r\n"), true) +
                                                       recovery::encodeFileHash(2, old, ContentHash::of("one\n")) +
                                                       recovery::encodeInsert(3, 5, "mine"));
    QTest::qWait(25);  // the file clock may tick only every few ms
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write("ONE\n"), 4);
    }
    const struct timespec t[2] = {{old.mtimeNs / 1000000000, long(old.mtimeNs % 1000000000)},
                                  {old.mtimeNs / 1000000000, long(old.mtimeNs % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), t, 0), 0);
    ASSERT_EQ(fileIdentityOf(file), old) << "the identity a journal of before knew";

    msg.expect(vbYes);
    msg.expect(vbOK);
    startJournal();
    ASSERT_EQ(msg.shown.size(), 2u);
    EXPECT_TRUE(msg.shown[1].prompt.contains(QDir::toNativeSeparators(file) + QStringLiteral(" changed on disk since")))
        << msg.shown[1].prompt.toStdString();
    ASSERT_EQ(page(0).Utf8(), QByteArray("one\r\nmine"));
    // The old list of pages says nothing of Save's way: the dialog; then both questions.
    dialogs.expectFile("save", file);
    msg.expect(vbYes, replaceQuestion(file));
    msg.expect(vbNo, changedSince(file, QStringLiteral("last loaded or saved")));
    w->Save1_Click();
    EXPECT_TRUE(msg.allScriptUsed());
    EXPECT_EQ(readBytes(file), QByteArray("ONE\n"));
    EXPECT_FALSE(w->workspace().pageSaved(0));
}

// The page's file became a loop of symbolic links while the program was down: the restore
// says so, and Save, either way, refuses with that cause and leaves the links as links.
TEST_F(JournalTest, SaveRefusesAFileThatBecameALoopOfSymbolicLinks) {
    for (const bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "straight back to the file" : "through the dialog");
        msg.shown.clear();
        const QString file = makeFile(QStringLiteral("looped.txt"), "one\n");
        const QString other = tempPath(QStringLiteral("looped-too.txt"));
        leaveOrphan([&](frmmain& o) {
            o.openPath(file);
            if (direct) leaveSaveOnTheDirectWay(o);
            type(o, 1, QStringLiteral("mine"));
        });
        ASSERT_TRUE(QFile::remove(file));
        ASSERT_TRUE(QFile::link(other, file));
        ASSERT_TRUE(QFile::link(file, other));
        msg.expect(vbYes);
        msg.expect(vbOK);
        startJournal();
        ASSERT_EQ(msg.shown.size(), 2u);
        EXPECT_TRUE(msg.shown[1].prompt.contains(QDir::toNativeSeparators(file) +
                                                 QStringLiteral(" is a loop of symbolic links")))
            << msg.shown[1].prompt.toStdString();
        ASSERT_EQ(page(1).Utf8(), QByteArray("one\r\nmine"));
        if (!direct) dialogs.expectFile("save", file);
        msg.expect(vbOK, QStringLiteral("The file ") + QDir::toNativeSeparators(file) +
                             QStringLiteral(" could not be saved.\r\nThe name is a loop of symbolic links, which "
                                            "lead to no file."));
        w->Save1_Click();
        EXPECT_TRUE(msg.allScriptUsed());
        EXPECT_TRUE(QFileInfo(file).isSymLink());
        EXPECT_EQ(QFileInfo(file).symLinkTarget(), other);
        EXPECT_TRUE(QFileInfo(other).isSymLink());
        EXPECT_FALSE(w->workspace().pageSaved(1));

        w->setJournal(nullptr);
        journal->endClean();
        journal.reset();
        TearDown();
        QDir(root).removeRecursively();
        QFile::remove(file);
        QFile::remove(other);
        SetUp();
    }
}

// Each handler that changes a page reaches the journal with no call of its own: the journal
// hears the workspace. After the handler alone, the session's manifest and the page's
// journal show what it did.
TEST_F(JournalTest, HandlersReachTheJournalThroughTheWorkspaceAlone) {
    struct Case {
        const char* name;
        // Runs the handler; the rest is what the manifest and the folder then show.
        std::function<void()> handler;
        int page;                     // the page the handler changed
        int pagesListed;              // open pages the manifest lists
        bool journalThere;            // its journal file is in the session folder (based on its file)
        bool unsaved;                 // the manifest counts it as unsaved
        const char* file;             // its file's name in the manifest ("" for none)
        bool openedFromFile = false;  // the manifest's Open flag
    };
    const Case cases[] = {
        {"typing", [this] { type(*w, 0, QStringLiteral("typed")); }, 0, 1, true, true, ""},
        {"Open",
         [this] {
             dialogs.expectFile("open", makeFile(QStringLiteral("opened.txt"), "read\n"));
             w->Open1_Click();
         },
         1, 2, true, false, "opened.txt"},  // New Tab under Open clears the Open flag
        {"cancelled Open", [this] {
             dialogs.expectCancel("open");
             w->Open1_Click();
         },
         0, 1, false, false, "", true},
        {"Save As",
         [this] {
             type(*w, 0, QStringLiteral("to keep"));
             dialogs.expectFile("save", tempPath(QStringLiteral("kept.txt")));
             w->Saveas1_Click();
         },
         0, 1, true, false, "kept.txt"},
        {"close a page",
         [this] {
             w->newtab1_Click();
             type(*w, 1, QStringLiteral("dropped"));
             QCoreApplication::processEvents();
             journal->flush();
             EXPECT_TRUE(QFileInfo::exists(journal->folder() + QStringLiteral("/page1"))) << "its typing is journalled";
             msg.expect(vbNo);  // close without saving
             w->cmdcancel_Click(1);
         },
         1, 1, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startJournal();
        c.handler();
        QCoreApplication::processEvents();
        journal->flush();
        const QString folder = journal->folder();
        recovery::Manifest m;
        ASSERT_TRUE(recovery::decodeManifest(readBytes(folder + QStringLiteral("/manifest")), m));
        EXPECT_EQ(int(m.pages.size()), c.pagesListed);
        EXPECT_EQ(m.openedFromFile, c.openedFromFile);
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/page%1").arg(c.page)), c.journalThere);
        const QString journalName = QStringLiteral("page%1").arg(c.page);
        const auto listed = std::find_if(m.pages.begin(), m.pages.end(),
                                         [&](const recovery::ManifestPage& p) { return p.journal == journalName; });
        const bool closed = c.pagesListed <= c.page;
        EXPECT_EQ(listed == m.pages.end(), closed) << "a closed page leaves the manifest, an open one is in it";
        if (listed != m.pages.end()) {
            EXPECT_EQ(listed->unsaved, c.unsaved);
            EXPECT_EQ(QFileInfo(listed->file.path).fileName(), QString::fromUtf8(c.file));
            if (*c.file) {
                EXPECT_EQ(m.windowTitle, QDir::toNativeSeparators(tempPath(QString::fromUtf8(c.file))));
                EXPECT_EQ(m.dialogFileTitle, QString::fromUtf8(c.file));
                const FileIdentity id = fileIdentityOf(tempPath(QString::fromUtf8(c.file)));
                EXPECT_EQ(listed->identity, id);
                EXPECT_EQ(recovery::readJournal(readBytes(folder + QLatin1Char('/') + journalName)).base.file, id)
                    << "the page's journal starts from the file it read or wrote";
            }
        }
        EXPECT_TRUE(msg.allScriptUsed());

        w->setJournal(nullptr);
        journal->endClean();
        journal.reset();
        TearDown();
        QDir(root).removeRecursively();
        SetUp();
    }
}
