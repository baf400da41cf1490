#pragma once
// A window's journals: one per page, in this process's session folder, fed by each page's
// document (the journal listens to it where every edit is applied). Owned by the program's
// start (main.cpp); the window is told of it, and its side (window.h) calls it as the
// window's workspace changes: no handler calls it. Without one (tests, --no-recovery) the
// window keeps no journal.
//
// Pages are the window's 0-based page indexes. The UI thread only queues; a writer thread
// writes and syncs (see core/writer.h). A journal that cannot be written gives one warning
// through the message boxes, naming the folder and the reason, and the program goes on. The
// warning waits until the keyboard has been still for typingPauseMs: a box that comes up
// mid-word would take the keys typed after it.
//
// A page read from or saved to a file too large for the journal to copy gets a base copy
// (core/basecopy.h) after its first edit, on a thread of its own; the copy goes when its
// journal goes (a new base, a discard, a clean end) and moves with it when it is adopted.
#include "base/executor.h"
#include "page/page.h"
#include "recovery/core/basecopy.h"
#include "recovery/core/pagejournal.h"
#include "recovery/core/session.h"
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class MessageBoxes;

class SessionJournal : public QObject, private PageWatcher {
    Q_OBJECT
public:
    // How long no key may have been pressed before the journal's warning shows.
    static constexpr int typingPauseMs = 1500;

    // A new session under `root` (stateFolder() in the program). Null, with `error` set,
    // when it cannot be made.
    static std::unique_ptr<SessionJournal> start(const QString& root, MessageBoxes* msg, QString& error);
    // Writes what is queued and keeps the journals: a kill, logout or signal after this
    // finds them as an orphan session.
    ~SessionJournal() override;

    // The window's page `page` is `shown`: its journal follows shown's document from its
    // text as it is now. A page that goes first tells the journal (PageWatcher), which then
    // keeps what it wrote and hears nothing more of it.
    void attach(int page, Page& shown);
    // The page now holds the file at `path` just read (identity taken before the read).
    // The file's bytes are hashed on a background thread and the hash joins the journal when
    // ready, if the file is still as it was read; the UI thread never waits for it. When no
    // thread can start, the file is not hashed (as when it cannot be read).
    void loaded(int page, const QString& path, const FileIdentity& before, const QByteArray& text);
    // The page was just written to `path`, its bytes hashing to `hash` (as they were
    // written): what the journal held is covered by the file.
    void saved(int page, const QString& path, quint64 hash);
    // The page goes with its text (closed, or the program quits without saving).
    void discard(int page);
    // The page is about to go (its Open was cancelled): its journal goes and the index may
    // be handed out again.
    void forget(int page);
    // The page's journal is the adopted file `journalPath`, sound up to `lastSequence`
    // (`validBytes` long); it moves into this session and goes on from there.
    bool adopt(int page, const QString& journalPath, qint64 validBytes, quint64 lastSequence);
    // The page's journal starts again from its whole text as it is now.
    void rebase(int page);
    // What the window shows, for bringing it back.
    void recordWindow(const recovery::Manifest& m);
    QString journalName(int page) const { return QStringLiteral("page%1").arg(page); }

    // Everything queued is written and synced (the ending program's last step), what
    // `beforeFlush` holds back queued first.
    void flush();
    // Called first by every flush: the window's side queues the manifest it holds back.
    void setBeforeFlush(std::function<void()> beforeFlush) { beforeFlush_ = std::move(beforeFlush); }
    // A clean exit: the session folder and all in it go.
    void endClean();
    QString folder() const { return session_.folder(); }
    // Blocks until every base copy asked for is made and recorded (tests, benchmarks).
    void waitForBaseCopies();

private:
    SessionJournal(recovery::HeldSession session, MessageBoxes* msg);
    void warn(const QString& text);
    // Keys pressed anywhere in the program put the waiting warning off again.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showWarning();
    void hashInBackground(int page, const QString& path, const FileIdentity& id);
    void stopHashing();
    void wantBaseCopy(int page, quint64 generation, const recovery::BaseCopySource& source);
    // On the UI thread: the copies made since, recorded in their journals or removed.
    void takeFinishedCopies();
    // The page's base copies go (queued after its journal's new base) and none is under way.
    void dropCopies(int page);
    void pageGone(Page& page) override;

    recovery::HeldSession session_;
    MessageBoxes* msg_;
    std::unique_ptr<recovery::Writer> writer_;
    struct Kept {
        Page* page = nullptr;  // null once the page went before the journal
        std::unique_ptr<recovery::PageJournal> journal;
        std::vector<QString> copies;  // base copies in the folder that its journal names
    };
    // Stops listening to k's page and forgets it; the journal itself stays.
    void detach(Kept& k);
    static QByteArray textOf(const Page& p) { return p.document.bytes(0, p.document.byteLength()); }
    std::map<int, Kept> pages_;
    bool ended_ = false;
    std::function<void()> beforeFlush_;
    // Hashing a large file takes a while: it runs here, stops at `cancel_` within one
    // piece, and is waited for only as the journal goes. One file at a time: never more than
    // one core away from typing.
    base::Serial hashing_;
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    bool warned_ = false;  // the journal warns once, whatever went wrong
    QString waitingWarning_;
    QTimer typingPause_;   // runs while a warning waits; every key starts it again
    std::unique_ptr<recovery::BaseCopier> copier_;
    std::mutex finishedMutex_;
    std::vector<std::pair<recovery::BaseCopier::Job, recovery::BaseCopyOutcome>> finished_;
};
