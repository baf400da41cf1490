#include "recovery/startup.h"
#include "platform/progress.h"
#include "platform/services.h"
#include "recovery/core/restore.h"
#include "recovery/sessionjournal.h"
#include "recovery/window.h"
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QGuiApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace recovery;

namespace {

// What the user is told of an orphan's pages: changed files, damage, a page that cannot
// come back, a journal whose writing failed; before the restore what the journals' first
// records say, after it what the restore found.
void addNotes(const OrphanWindow& w, QStringList& notes) {
    for (const QString& n : w.notes) notes << n;
    for (const OrphanPage& p : w.pages) {
        QString note = p.restored ? p.page.note : p.headNote;
        // A journal whose writing failed ends where it failed: its note says why, not "damaged".
        if (!p.restored && p.head.present && p.head.damaged && p.stopNote.isEmpty())
            note = QStringLiteral("Its journal is damaged (%1): nothing in it can be restored.").arg(p.head.problem);
        // Every sentence names its page, and the page's file when the sentence does not.
        const QString file = QDir::toNativeSeparators(p.entry.file.path);
        for (const QString& n : {p.stopNote, note}) {
            if (n.isEmpty()) continue;
            QString page = p.entry.caption;
            if (!file.isEmpty() && !n.contains(file)) page += QStringLiteral(" (") + file + QLatin1Char(')');
            notes << page + QStringLiteral(": ") + n;
        }
    }
}

QString question(const std::vector<OrphanWindow>& windows) {
    int pages = 0;
    QDateTime last;
    QStringList notes;
    for (const OrphanWindow& w : windows) {
        pages += w.unsavedPages();
        const QDateTime t = w.lastChanged();
        if (t.isValid() && (!last.isValid() || t > last)) last = t;
        addNotes(w, notes);
    }
    QString text = pages == 1 ? QStringLiteral("Scrivlet found 1 unsaved page")
                              : QStringLiteral("Scrivlet found %1 unsaved pages").arg(pages);
    if (windows.size() > 1) text += QStringLiteral(" in %1 windows").arg(windows.size());
    text += QStringLiteral(" from a session that did not end");
    if (last.isValid()) text += QStringLiteral(", last changed ") + QLocale().toString(last, QLocale::ShortFormat);
    text += QStringLiteral(".\r\n");
    for (const QString& n : notes) text += QStringLiteral("\r\n") + n;
    if (!notes.isEmpty()) text += QStringLiteral("\r\n");
    text += pages == 1 ? QStringLiteral("\r\nDo you want to restore it? No discards it; Cancel keeps it to be offered "
                                        "again when Scrivlet next starts.")
                       : QStringLiteral("\r\nDo you want to restore them? No discards them; Cancel keeps them to be "
                                        "offered again when Scrivlet next starts.");
    return text;
}

QString keptForNextStart(int unsavedPages) {
    return unsavedPages == 1
               ? QStringLiteral("The unsaved page was not restored. It is kept, and Scrivlet offers it again when it "
                                "next starts.")
               : QStringLiteral("The unsaved pages were not restored. They are kept, and Scrivlet offers them again "
                                "when it next starts.");
}

// The page's text came back whole, as the program had it: from its file, its copy or its
// base copy, every edit replayed. Its file may have changed since; that is said apart.
bool cameBackAsItWas(const OrphanPage& p) {
    using From = RestoredPage::From;
    return p.restored && p.page.from != From::Nothing && p.page.from != From::Inserts && p.page.complete &&
           p.page.editsFit && p.stopNote.isEmpty();
}

// The first sentence after a restore: the pages the question counted, and whether they
// came back as they were.
QString restoredSentence(const OrphanWindow& o) {
    int pages = 0, changed = 0;
    for (const OrphanPage& p : o.pages) {
        if (!p.page.unsaved && !(p.head.present && p.head.unsaved())) continue;
        ++pages;
        if (!cameBackAsItWas(p)) ++changed;
    }
    if (pages <= 1)
        return changed == 0 ? QStringLiteral("The unsaved page is restored.")
                            : QStringLiteral("The unsaved page is restored, but not as it was.");
    if (changed == 0) return QStringLiteral("The unsaved pages are restored.");
    return changed == pages ? QStringLiteral("The unsaved pages are restored, but not as they were.")
                            : QStringLiteral("The unsaved pages are restored, but not all as they were.");
}

const QString cannotRestore = QStringLiteral(
    "Scrivlet found unsaved text from a session that did not end, but cannot restore it.\r\n\r\n");

// After a restore, the pages that came back only as the text typed in them: their journals
// stay in `o`'s folder, listed alone in its manifest, for a later start (a file put back,
// say). Others' journals have moved into this session by now.
bool keepOnly(OrphanWindow& o, const std::vector<size_t>& kept) {
    Manifest m;
    m.windowTitle = o.windowTitle;
    for (size_t k : kept) m.pages.push_back(o.pages[k].entry);
    QSaveFile f(o.session.folder() + QStringLiteral("/manifest"));
    return f.open(QIODevice::WriteOnly) && f.write(encodeManifest(m)) >= 0 && f.commit();
}

// The orphans this start takes (their locks held), read as far as the question needs.
// Those with nothing to restore are told of in one notice, then removed.
std::vector<OrphanWindow> takeOrphans(RestoreTarget& w, const QString& root, const QString& adopt,
                                      const SessionJournal* journal) {
    std::vector<OrphanWindow> windows, empty;
    const QString sessions = root + QStringLiteral("/sessions/");
    const std::vector<QString> folders =
        adopt.isEmpty() ? sessionFolders(root) : std::vector<QString>{sessions + adopt};
    QStringList lost;
    for (const QString& f : folders) {
        if (journal && f == journal->folder()) continue;
        HeldSession s;
        if (!HeldSession::adopt(f, s)) continue;
        OrphanWindow o = readOrphanHead(std::move(s));
        // Nothing in it that is not in a file, or nothing that can come back; the latter
        // is said, never dropped without a word.
        if (o.unsavedPages() == 0) {
            addNotes(o, lost);
            empty.push_back(std::move(o));
        } else {
            windows.push_back(std::move(o));
        }
    }
    if (!lost.isEmpty()) w.msg().MsgBox(cannotRestore + lost.join(QStringLiteral("\r\n")), vbOKOnly);
    // Gone once the user has read what they held.
    for (OrphanWindow& o : empty) o.session.removeAll();
    return windows;
}

// Says what the restore of `o` found (`asked`: what the question said already) and lets
// the orphan go: removed, or, for pages back only as the text typed in them, kept on an
// answer that keeps it (Yes, Cancel, Esc, the close box).
void afterRestore(RestoreTarget& w, OrphanWindow& o, const QStringList& asked, bool haveJournal) {
    QStringList found, notes;
    addNotes(o, found);
    for (const QString& n : found)
        if (!asked.contains(n)) notes << n;
    std::vector<size_t> typedOnly;  // pages back only as their inserts
    for (size_t k = 0; k < o.pages.size(); ++k)
        if (o.pages[k].page.from == RestoredPage::From::Inserts) typedOnly.push_back(k);
    if (o.unsavedPages() == 0) {
        // The first records promised more than there was (an edit cut short, a record that
        // is no edit): what cannot come back is said; nothing at all is nothing to say.
        if (!notes.isEmpty()) w.msg().MsgBox(cannotRestore + notes.join(QStringLiteral("\r\n")), vbOKOnly);
        o.session.removeAll();
        return;
    }
    restorePages(w, o);
    const QString said = restoredSentence(o) + QStringLiteral("\r\n\r\n") + notes.join(QStringLiteral("\r\n"));
    if (!typedOnly.empty()) {
        // Text that did not come back whole goes only on an answer that says so.
        const int a = w.msg().MsgBox(
            said + QStringLiteral("\r\n\r\nKeep the journal of what did not come back whole, to be offered again when "
                                  "Scrivlet next starts? No discards it."),
            vbYesNoCancel + vbQuestion, programTitle());
        if (a != vbNo) {
            // Kept even when its manifest cannot be rewritten: the next start then finds the
            // pages restored here gone from it, and says so, rather than nothing at all.
            keepOnly(o, typedOnly);
            o.session = HeldSession();
            return;
        }
    } else if (!notes.isEmpty()) {
        w.msg().MsgBox(said, vbOKOnly);
    }
    if (haveJournal) o.session.removeAll();  // its journals now live in this session
}

}  // namespace

std::unique_ptr<SessionJournal> startRecovery(RestoreTarget& w, const QString& root, const QString& adopt,
                                              const QString& program) {
    QString error;
    std::unique_ptr<SessionJournal> journal;
    if (makePrivateFolder(root, error)) journal = SessionJournal::start(root, &w.msg(), error);
    if (!journal) {
        // Restoring only reads: the orphans a folder that cannot be written holds are still
        // offered below (and stay there, for nothing can remove them).
        w.msg().MsgBox(QStringLiteral("Unsaved text cannot be kept for recovery: %1.\r\nScrivlet goes on without it: "
                                      "what is typed from now on is not journalled.")
                           .arg(error),
                       vbOKOnly);
        if (!QFileInfo(root + QStringLiteral("/sessions")).isDir()) return nullptr;
    } else {
        w.setJournal(journal.get());
    }

    // Every orphan is taken (its lock held) before it is read: a second program starting
    // now finds it held and leaves it alone. Only the manifests and the journals' first
    // records are read before the question: it comes at once whatever the journals hold.
    std::vector<OrphanWindow> windows = takeOrphans(w, root, adopt, journal.get());
    if (windows.empty()) return journal;

    const int answer =
        adopt.isEmpty() ? w.msg().MsgBox(question(windows), vbYesNoCancel + vbQuestion, programTitle()) : vbYes;
    // Only No discards. Cancel, Esc and the close box let every orphan go as it is: their
    // locks go with `windows`, and the next start asks again.
    if (answer == vbNo) {
        for (OrphanWindow& o : windows) o.session.removeAll();
        return journal;
    }
    if (answer != vbYes) return journal;
    // Further windows are restored by programs of their own.
    for (size_t i = 1; i < windows.size(); ++i) {
        const QString name = windows[i].session.name();
        windows[i].session = HeldSession();  // let go: the new process takes it
        if (w.services().shell) w.services().shell->launchWith(program, {QStringLiteral("--restore-session=") + name});
    }
    OrphanWindow& o = windows.front();
    // What the question said already is not said again after the restore.
    QStringList asked;
    if (adopt.isEmpty()) addNotes(o, asked);
    // Files hashed and read, edits replayed (seconds for a file of a gigabyte): a progress
    // window with Cancel. Cancel lets the orphan go as it is, for the next start to offer.
    {
        const int unsaved = o.unsavedPages();
        std::unique_ptr<ProgressWindow> progress =
            w.progressWindows().begin(QStringLiteral("Restoring unsaved pages..."));
        if (!restoreOrphan(o, [&](qint64 done, qint64 total) { return progress->step(done, total); })) {
            progress.reset();
            o.session = HeldSession();
            w.msg().MsgBox(keptForNextStart(unsaved), vbOKOnly);
            return journal;
        }
    }
    afterRestore(w, o, asked, journal != nullptr);
    return journal;
}

namespace {
int signalPipe[2] = {-1, -1};
void onSignal(int sig) {
    const char c = char(sig);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}
}  // namespace

void flushJournalOnSignals(SessionJournal* journal) {
    if (!journal || signalPipe[0] >= 0) return;
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* n = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, qApp);
    QObject::connect(n, &QSocketNotifier::activated, qApp, [journal] {
        char c = 0;
        if (::read(signalPipe[0], &c, 1) != 1) return;
        journal->flush();
        // Ends as it would have without us: by the signal, journals kept.
        std::signal(int(c), SIG_DFL);
        ::raise(int(c));
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    if (auto* g = qobject_cast<QGuiApplication*>(qApp))
        QObject::connect(g, &QGuiApplication::commitDataRequest, journal, [journal] { journal->flush(); });
}
