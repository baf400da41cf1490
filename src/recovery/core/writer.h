#pragma once
// The journal writer: a thread that appends what the UI thread hands it to the journal
// files and makes it durable. Pure: Qt6::Core plus POSIX.
//
// Timing: a handed buffer is written (write(2), so the kernel has it and it survives the
// process being killed) as soon as the thread wakes, well under 100 ms; fdatasync follows
// within syncDelayMs of the last write. Syncs, and the manifest's replace (temporary file,
// sync, rename, folder sync), run on a second thread in the order they were asked for, so
// a sync that takes seconds (a disk busy with a large copy) never holds back the writes
// behind it. The UI thread only takes a mutex to queue a buffer: it never writes, syncs or
// waits for the disk (flush() excepted, which the ending program uses).
//
// Failure: a failed open, write, sync or rename is reported once through the error handler
// (on one of the writer's two threads), naming the folder and the reason; the buffers of
// that file are dropped and writing goes on with the next. A file whose append or replace failed is cut
// back to its last whole record (a full disk gets its room back, and a reader finds a
// sound journal, not a record cut short), is marked (stopMarkerName) with the reason, and
// takes no more appends until it is replaced whole, compacted or removed, which also
// removes the mark. Nothing throws, save the constructor when its thread cannot start
// (std::system_error, base/executor.h).
#include "base/executor.h"
#include "text/document.h"
#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>

namespace recovery {

// The file operations the writer uses, so a test can stand in for the disk (a power cut
// loses what no fdatasync covered). Return values and errno as the POSIX calls.
class FileOps {
public:
    virtual ~FileOps() = default;
    // Opens for appending, created 0600 when missing, never through a symbolic link.
    virtual int openAppend(const QByteArray& path) = 0;
    virtual qint64 write(int fd, const char* p, qint64 n) = 0;
    virtual int fdatasync(int fd) = 0;
    virtual int truncate(int fd, qint64 size) = 0;  // to `size` bytes
    virtual qint64 size(int fd) = 0;               // -1 on failure
    virtual int close(int fd) = 0;
    virtual int unlink(const QByteArray& path) = 0;
    virtual int rename(const QByteArray& from, const QByteArray& to) = 0;
    virtual int syncFolder(const QByteArray& path) = 0;
};
FileOps& posixFileOps();

// The mark beside a file `name` whose writing failed with `err`: an empty file (a full disk
// still has room for a name) whose name carries the errno, so the next start can say why
// the journal ends where it does.
QString stopMarkerName(const QString& name, int err);
// The errno the mark beside `name` in `folder` records; 0 when there is none.
int stoppedWith(const QString& folder, const QString& name);

class Writer {
public:
    // Files are named relative to `folder`.
    Writer(const QString& folder, FileOps& ops = posixFileOps(), int syncDelayMs = 200);
    ~Writer();  // writes and syncs what is queued, then stops
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    void append(const QString& name, QByteArray bytes);
    // The file's contents become `bytes` (truncated, then written).
    void replace(const QString& name, QByteArray bytes);
    void remove(const QString& name);
    // Written to a temporary name, synced, renamed over `name`: readers see the old or
    // the new whole file.
    void writeAtomically(const QString& name, QByteArray bytes);
    // Compacts `name` in the background: a checkpoint of `text` (the page's text once the
    // records up to `lastSequence` are applied: an empty base and inserts of at most
    // checkpointPieceBytes, numbered to end at lastSequence) written to name.new, then what
    // is appended to `name` meanwhile, synced, and renamed over `name`. Until the rename the
    // old file takes every append as before (written between the checkpoint's records, so
    // within one record's write) and stays whole: a kill at any moment leaves one of the two
    // whole. Dropped when the file is replaced or removed meanwhile, when another checkpoint
    // comes while one is written, or when the text needs more records than lastSequence.
    void checkpoint(const QString& name, quint64 lastSequence, text::TextSnapshot text);
    void setCheckpointPieceBytes(qsizetype n) { checkpointPieceBytes_ = n; }  // before any checkpoint
    // A checkpoint is queued or under way (ask for the next one once it is done).
    bool compacting() const { return compacting_.load(); }
    // Blocks until everything queued is written and synced (a checkpoint under way included).
    void flush();

    // Called on one of the writer's two threads with a sentence naming the folder and the
    // reason.
    void setErrorHandler(std::function<void(const QString&)> handler);
    QString folder() const { return folder_; }

private:
    enum class Op { Append, Replace, Remove, Atomic, Checkpoint };
    struct Job {
        Op op;
        QString name;
        QByteArray bytes;
        quint64 sequence = 0;          // Checkpoint: the last record the text holds
        text::TextSnapshot text = {};  // Checkpoint
    };
    void run();
    void perform(const Job& job);
    void compact(const Job& job);
    bool performDuring(const QString& name, QByteArray& tail);
    int fdFor(const QString& name);
    // Hands what dirty_ names to the sync thread.
    void syncDirty();
    // Syncs a checkpoint's file `fd` on the sync thread while the writes of `name` and every
    // other go on (those of `name` into both files); again when more came meanwhile. Failed
    // sets errno; GivenUp: the file was replaced or removed meanwhile, or the writer stops.
    enum class Synced { Yes, Failed, GivenUp };
    Synced syncWhileWriting(const QString& name, int fd);
    // On the sync thread: syncs what syncDirty handed over.
    void syncHanded();
    void replaceAtomically(const QString& name, const QByteArray& bytes);
    // `task` runs on the sync thread after what was handed to it before (here, when that
    // thread cannot start).
    void toSyncThread(std::function<void()> task);
    // `fd` is closed after the syncs handed over before, none of which may name it later.
    void closeAfterSyncs(int fd);
    void fail(const QString& name, const char* what, int err);
    // `name`'s write of `bytes` failed with `err` after `written` of them, the file having
    // held `before`: cut back to its last whole record, marked, and no more appends.
    void stop(const QString& name, int fd, qint64 before, const QByteArray& bytes, qint64 written, int err);
    // `name` is whole again (replaced, compacted) or gone: its mark goes.
    void unstop(const QString& name);
    bool writeAll(int fd, const QByteArray& bytes);

    const QString folder_;
    FileOps& ops_;
    const int syncDelayMs_;
    qsizetype checkpointPieceBytes_;
    std::atomic<bool> compacting_{false};
    std::mutex m_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool busy_ = false;
    quint64 flushWanted_ = 0, flushDone_ = 0;
    std::function<void(const QString&)> onError_;
    // Writer thread only:
    std::map<QString, int> fds_;
    std::map<QString, bool> dirty_;
    std::map<QString, int> stopped_;  // file -> errno of its failed write, while marked
    std::set<QString> removing_;      // files whose unlink waits on the sync thread
    bool reported_ = false;
    // Handed to the sync thread, under syncM_:
    std::mutex syncM_;
    std::map<int, QString> unsynced_;  // fd -> its file's name
    bool folderUnsynced_ = false;
    base::Serial syncs_;   // the sync thread
    base::Thread thread_;  // the one long-lived thread of this client (base/executor.h)
};

}  // namespace recovery
