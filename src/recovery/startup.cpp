#include "recovery/startup.h"
#include "app/frmmain.h"
#include "platform/progress.h"
#include "recovery/core/restore.h"
#include "recovery/sessionjournal.h"
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

using namespace recovery;

namespace {

// What the user is told of an orphan's pages: changed files, damage, a page that cannot
// come back.
void addNotes(const OrphanWindow& w, QStringList& notes) {
    for (const OrphanPage& p : w.pages)
        if (!p.page.note.isEmpty()) notes << p.entry.caption + QStringLiteral(": ") + p.page.note;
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
    text += pages == 1 ? QStringLiteral("\r\nDo you want to restore it?")
                       : QStringLiteral("\r\nDo you want to restore them?");
    return text;
}

}  // namespace

std::unique_ptr<SessionJournal> startRecovery(frmmain& w, const QString& root, const QString& adopt,
                                              const QString& program) {
    QString error;
    std::unique_ptr<SessionJournal> journal;
    if (makePrivateFolder(root, error)) journal = SessionJournal::start(root, &w.msg(), error);
    if (!journal) {
        w.msg().MsgBox(
            QStringLiteral("Unsaved text cannot be kept for recovery: %1.\r\nScrivlet goes on without it.").arg(error),
            vbOKOnly, QStringLiteral("Scrivlet"));
        return nullptr;
    }
    w.setJournal(journal.get());

    // Every orphan is taken (its lock held) before it is read: a second program starting
    // now finds it held and leaves it alone.
    std::vector<OrphanWindow> windows;
    const QString sessions = root + QStringLiteral("/sessions/");
    const std::vector<QString> folders =
        adopt.isEmpty() ? sessionFolders(root) : std::vector<QString>{sessions + adopt};
    // Their files are hashed and read (seconds for a file of a gigabyte): a progress window
    // with Cancel, begun with the first orphan. Cancel lets every orphan go as it is, for
    // the next start to offer again.
    std::unique_ptr<ProgressWindow> progress;
    QStringList lost;
    for (const QString& f : folders) {
        if (f == journal->folder()) continue;
        HeldSession s;
        if (!HeldSession::adopt(f, s)) continue;
        if (!progress) progress = w.progressWindows().begin(QStringLiteral("Checking the files of unsaved pages..."));
        OrphanWindow o =
            readOrphan(std::move(s), [&](qint64 done, qint64 total) { return progress->step(done, total); });
        if (o.cancelled) {
            progress.reset();
            w.msg().MsgBox(QStringLiteral("The unsaved pages were not restored. They are kept, and Scrivlet offers "
                                          "them again when it next starts."),
                           vbOKOnly, QStringLiteral("Scrivlet"));
            return journal;  // every orphan let go untouched
        }
        if (o.unsavedPages() == 0) {
            // Nothing in it that is not in a file, or nothing that can come back; the latter
            // is said, never dropped without a word.
            addNotes(o, lost);
            o.session.removeAll();
        } else {
            windows.push_back(std::move(o));
        }
    }
    progress.reset();
    if (!lost.isEmpty())
        w.msg().MsgBox(QStringLiteral("Scrivlet found unsaved text from a session that did not end, but cannot "
                                      "restore it.\r\n\r\n") +
                           lost.join(QStringLiteral("\r\n")),
                       vbOKOnly, QStringLiteral("Scrivlet"));
    if (windows.empty()) return journal;

    const bool yes = !adopt.isEmpty() ||
                     w.msg().MsgBox(question(windows), vbYesNo + vbQuestion, QStringLiteral("Scrivlet")) == vbYes;
    if (!yes) {
        for (OrphanWindow& o : windows) o.session.removeAll();
        return journal;
    }
    w.restorePages(windows.front());
    windows.front().session.removeAll();  // its journals now live in this session
    for (size_t i = 1; i < windows.size(); ++i) {
        const QString name = windows[i].session.name();
        windows[i].session = HeldSession();  // let go: the new process takes it
        if (w.services().shell) w.services().shell->launchWith(program, {QStringLiteral("--restore-session=") + name});
    }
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
