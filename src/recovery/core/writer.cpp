/*
 * Writes journals on a thread of its own, so that append, replace, remove, writeAtomically and
 * checkpoint merely queue a job under m_. run() performs the jobs in order and passes syncs,
 * closes, unlinks and whole-file rewrites on to a second queue, syncs_, whose order other steps
 * rely on. compact() rewrites one journal beside the old one and meanwhile serves the queue
 * through performDuring(). flush() waits for both queues. The writer thread works on fds_, dirty_,
 * stopped_ and removing_ without a lock; syncM_ guards what it hands over for syncing.
 */
#include "recovery/core/writer.h"
#include "base/durable.h"
#include "recovery/core/record.h"
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>
#include <QDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recovery {

namespace {

class PosixFileOps : public FileOps {
public:
    int openAppend(const QByteArray& path) override {
        return ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    qint64 write(int fd, const char* p, qint64 n) override { return ::write(fd, p, size_t(n)); }
    int fdatasync(int fd) override { return durable::syncData(fd); }
    int truncate(int fd, qint64 size) override { return ::ftruncate(fd, off_t(size)); }
    qint64 size(int fd) override {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? qint64(st.st_size) : -1;
    }
    int close(int fd) override { return ::close(fd); }
    int unlink(const QByteArray& path) override { return ::unlink(path.constData()); }
    int rename(const QByteArray& from, const QByteArray& to) override {
        return ::rename(from.constData(), to.constData());
    }
    int syncFolder(const QByteArray& path) override { return durable::syncFolder(path); }
};

}  // namespace

FileOps& posixFileOps() {
    static PosixFileOps ops;
    return ops;
}

namespace {
const QString stopMark = QStringLiteral(".stopped-");

// The bytes of whole records at the start of the first `written` of `bytes` (a run of
// records, as the journals hand them).
qint64 wholeRecords(const QByteArray& bytes, qint64 written) {
    // Bytes 4 to 7 of a header hold the payload length, lowest byte first: 2C 01 00 00 is 300.
    // With three records of 100 bytes and 250 written, the walk passes 100 and 200, finds the
    // third record cut short and returns 200.
    qint64 at = 0;
    while (at + recordHeaderBytes <= written) {
        quint64 length = 0;
        for (int i = 0; i < 4; ++i) length |= quint64(quint8(bytes[qsizetype(at) + 4 + i])) << (8 * i);
        const qint64 whole = recordHeaderBytes + qint64(length) + recordTrailerBytes;
        if (at + whole > written) break;
        at += whole;
    }
    return at;
}
}  // namespace

QString stopMarkerName(const QString& name, int err) { return name + stopMark + QString::number(err); }

// Reads the error number back from the mark's file name: for page1, a mark page1.stopped-28 gives
// 28. Endings that are not a positive number are passed over, and 0 means no mark.
int stoppedWith(const QString& folder, const QString& name) {
    const QStringList marks = QDir(folder).entryList({name + stopMark + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
    for (const QString& m : marks) {
        bool ok = false;
        const int err = m.mid(name.size() + stopMark.size()).toInt(&ok);
        if (ok && err > 0) return err;
    }
    return 0;
}

Writer::Writer(const QString& folder, FileOps& ops, int syncDelayMs)
    : folder_(folder),
      ops_(ops),
      syncDelayMs_(syncDelayMs),
      checkpointPieceBytes_(maxPayloadBytes - 8),
      thread_([this] { run(); }) {}

// The order is needed: join() lets run() write and sync what is still queued, waitIdle() lets
// posted tasks finish with their descriptors, and after that these can be closed.
Writer::~Writer() {
    {
        std::lock_guard<std::mutex> l(m_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    syncs_.waitIdle();
    for (auto& [name, fd] : fds_) ops_.close(fd);
}

// fail() calls the handler on the writer thread or the sync thread, not the caller's. Set it
// before queuing jobs: one failure is reported, and with no handler set that one report is used
// up.
void Writer::setErrorHandler(std::function<void(const QString&)> handler) {
    std::lock_guard<std::mutex> l(m_);
    onError_ = std::move(handler);
}

// Merges with the last queued job alone, so an append does not move ahead of another job.
void Writer::append(const QString& name, QByteArray bytes) {
    {
        std::lock_guard<std::mutex> l(m_);
        // Typing queues many small buffers: one write for a run of them.
        if (!jobs_.empty() && jobs_.back().op == Op::Append && jobs_.back().name == name)
            jobs_.back().bytes.append(bytes);
        else
            jobs_.push_back({Op::Append, name, std::move(bytes)});
    }
    wake_.notify_one();
}

void Writer::replace(const QString& name, QByteArray bytes) {
    {
        std::lock_guard<std::mutex> l(m_);
        jobs_.push_back({Op::Replace, name, std::move(bytes)});
    }
    wake_.notify_one();
}

void Writer::remove(const QString& name) {
    {
        std::lock_guard<std::mutex> l(m_);
        jobs_.push_back({Op::Remove, name, {}});
    }
    wake_.notify_one();
}

void Writer::writeAtomically(const QString& name, QByteArray bytes) {
    {
        std::lock_guard<std::mutex> l(m_);
        jobs_.push_back({Op::Atomic, name, std::move(bytes)});
    }
    wake_.notify_one();
}

// The text must be the page's text as of record lastSequence, because appends queued later are put
// behind it in the new journal. compacting_ is set here so that it covers the wait in the queue
// too.
void Writer::checkpoint(const QString& name, quint64 lastSequence, text::TextSnapshot text) {
    {
        std::lock_guard<std::mutex> l(m_);
        compacting_ = true;
        Job j{Op::Checkpoint, name, {}};
        j.sequence = lastSequence;
        j.text = std::move(text);
        jobs_.push_back(std::move(j));
    }
    wake_.notify_one();
}

// Takes a number and waits until run() has reached it: with flushWanted_ at 4 the ticket is 5. It
// returns after failed writes as well. Calling it from the error handler would block for good,
// since that runs on a thread this wait depends on.
void Writer::flush() {
    std::unique_lock<std::mutex> l(m_);
    const quint64 ticket = ++flushWanted_;
    wake_.notify_one();
    idle_.wait(l, [&] { return flushDone_ >= ticket; });
}

void Writer::run() {
    using clock = std::chrono::steady_clock;
    bool pendingSync = false;
    clock::time_point syncAt{};
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        auto ready = [&] { return stopping_ || !jobs_.empty() || flushWanted_ > flushDone_; };
        if (pendingSync)
            wake_.wait_until(l, syncAt, ready);
        else
            wake_.wait(l, ready);
        std::deque<Job> batch;
        batch.swap(jobs_);
        const quint64 flushTicket = flushWanted_;
        const bool stop = stopping_;
        l.unlock();
        for (size_t k = 0; k < batch.size(); ++k) {
            if (batch[k].op == Op::Checkpoint) {
                // What came after it goes back to the queue, to be written while it runs.
                {
                    // They go in front of jobs queued since the swap. With [A, checkpoint, B]
                    // taken and C newly queued, the queue becomes [B, C].
                    std::lock_guard<std::mutex> g(m_);
                    jobs_.insert(jobs_.begin(), std::make_move_iterator(batch.begin() + qsizetype(k) + 1),
                                 std::make_move_iterator(batch.end()));
                }
                compact(batch[k]);
                break;
            }
            perform(batch[k]);
        }
        // The deadline counts from the first write not yet synced, so steady typing cannot put the
        // sync off. With a delay of 1000 ms, writes at 0, 400 and 900 ms are synced at about 1000
        // ms.
        if (!batch.empty() && !pendingSync) {
            pendingSync = true;
            syncAt = clock::now() + std::chrono::milliseconds(syncDelayMs_);
        }
        const bool flushing = stop || flushTicket > flushDone_;
        const bool syncNow = flushing || (pendingSync && clock::now() >= syncAt);
        if (syncNow) {
            syncDirty();
            pendingSync = false;
        }
        // Written and synced means the sync thread is through too.
        if (flushing) syncs_.waitIdle();
        l.lock();
        // Jobs put back behind a checkpoint, or queued since, keep a flush waiting: flushDone_
        // stays behind and the loop goes round again until the queue is empty.
        if (syncNow || !pendingSync) {
            // Everything taken so far is written and synced.
            if (flushTicket > flushDone_ && jobs_.empty()) {
                flushDone_ = flushTicket;
                idle_.notify_all();
            }
        }
        if (stop && jobs_.empty()) break;
    }
    flushDone_ = flushWanted_;
    idle_.notify_all();
}

int Writer::fdFor(const QString& name) {
    auto it = fds_.find(name);
    if (it != fds_.end()) return it->second;
    if (removing_.count(name)) {
        // The old file of this name must be gone before a new one opens (rare: names are
        // not reused soon).
        syncs_.waitIdle();
        removing_.clear();
    }
    const int fd = ops_.openAppend(QFile::encodeName(folder_ + QLatin1Char('/') + name));
    if (fd < 0) {
        fail(name, "could not be opened", errno);
        return -1;
    }
    fds_[name] = fd;
    return fd;
}

void Writer::perform(const Job& j) {
    switch (j.op) {
    case Op::Checkpoint: return compact(j);
    case Op::Remove: {
        auto it = fds_.find(j.name);
        if (it != fds_.end()) {
            closeAfterSyncs(it->second);
            fds_.erase(it);
        }
        dirty_.erase(j.name);
        // After a manifest rewrite asked for before it (which may no longer name the file).
        removing_.insert(j.name);
        toSyncThread([this, name = j.name] {
            if (ops_.unlink(QFile::encodeName(folder_ + QLatin1Char('/') + name)) != 0 && errno != ENOENT)
                fail(name, "could not be removed", errno);
        });
        unstop(j.name);
        return;
    }
    case Op::Atomic:
        toSyncThread([this, name = j.name, bytes = j.bytes] { replaceAtomically(name, bytes); });
        return;
    case Op::Replace:
    case Op::Append: {
        // After a failed write the file ends at its last whole record: what follows would
        // be records with one missing before them.
        if (j.op == Op::Append && stopped_.count(j.name)) return;
        const bool fresh = fds_.find(j.name) == fds_.end();
        const int fd = fdFor(j.name);
        if (fd < 0) return;
        if (j.op == Op::Replace && ops_.truncate(fd, 0) != 0) return fail(j.name, "could not be emptied", errno);
        const qint64 before = j.op == Op::Replace ? 0 : ops_.size(fd);
        for (qsizetype at = 0; at < j.bytes.size();) {
            const qint64 n = ops_.write(fd, j.bytes.constData() + at, j.bytes.size() - at);
            if (n < 0 && errno == EINTR) continue;
            // A write of 0 bytes sets no errno, so it is reported as a full disk.
            if (n <= 0) return stop(j.name, fd, before, j.bytes, at, n == 0 ? ENOSPC : errno);
            at += qsizetype(n);
        }
        dirty_[j.name] = true;
        // A new file's name must survive a power cut too.
        if (fresh) dirty_[QString()] = true;
        if (j.op == Op::Replace) unstop(j.name);
        return;
    }
    }
}

// A reader finds either the old file or the whole new one. The .new file is synced before the
// rename; the other way round, a power cut could leave the real name on a file without its
// contents.
void Writer::replaceAtomically(const QString& name, const QByteArray& bytes) {
    const QString tmp = name + QStringLiteral(".new");
    const QByteArray tmpPath = QFile::encodeName(folder_ + QLatin1Char('/') + tmp);
    ops_.unlink(tmpPath);
    const int fd = ops_.openAppend(tmpPath);
    if (fd < 0) return fail(name, "could not be written", errno);
    bool ok = true;
    for (qsizetype at = 0; ok && at < bytes.size();) {
        const qint64 n = ops_.write(fd, bytes.constData() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            at += qsizetype(n);
    }
    const int err = errno;
    ok = ok && ops_.fdatasync(fd) == 0;
    ops_.close(fd);
    if (!ok) {
        ops_.unlink(tmpPath);
        return fail(name, "could not be written", err ? err : errno);
    }
    if (ops_.rename(tmpPath, QFile::encodeName(folder_ + QLatin1Char('/') + name)) != 0)
        return fail(name, "could not be replaced", errno);
    ops_.syncFolder(QFile::encodeName(folder_));
}

bool Writer::writeAll(int fd, const QByteArray& bytes) {
    for (qsizetype at = 0; at < bytes.size();) {
        const qint64 n = ops_.write(fd, bytes.constData() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        at += qsizetype(n);
    }
    return true;
}

// Serves the queue in the middle of a compaction. Appends for the page go to the old journal
// through perform() and to tail for the new one, even when the old one is stopped. False means the
// compaction should be dropped, as the writer is stopping or the journal was replaced or removed.
bool Writer::performDuring(const QString& name, QByteArray& tail) {
    std::deque<Job> batch;
    bool keep;
    {
        std::lock_guard<std::mutex> l(m_);
        batch.swap(jobs_);
        keep = !stopping_;
    }
    for (const Job& j : batch) {
        // One checkpoint at a time; the page asks again once its journal has grown again.
        if (j.op == Op::Checkpoint) continue;
        if (j.name == name && j.op != Op::Append) keep = false;
        perform(j);
        if (keep && j.name == name) tail.append(j.bytes);
    }
    if (!batch.empty()) syncDirty();
    return keep;
}

// Builds the new journal in a .new file and renames it over the old one at the end. The old one
// goes on being written until then, so giving up earlier costs nothing but the work.
void Writer::compact(const Job& j) {
    struct Done {
        std::atomic<bool>& flag;
        ~Done() { flag = false; }
    } done{compacting_};
    const qsizetype piece = std::max<qsizetype>(1, checkpointPieceBytes_);
    const qint64 size = j.text.size();
    // The last insert is to carry j.sequence. With pieces of 1000 bytes, a text of 2500 needs 1 +
    // 3 = 4 records, numbered 47 to 50 for sequence 50. A sequence below the count would wrap
    // below zero, so nothing is compacted then.
    const quint64 records = 1 + quint64((size + piece - 1) / piece);
    if (j.sequence < records || fds_.find(j.name) == fds_.end()) return;
    const QByteArray path = QFile::encodeName(folder_ + QLatin1Char('/') + j.name);
    const QByteArray tmpPath = path + ".new";
    ops_.unlink(tmpPath);
    const int fd = ops_.openAppend(tmpPath);
    if (fd < 0) return fail(j.name, "could not be compacted", errno);
    auto drop = [&](bool failed) {
        const int err = errno;
        ops_.close(fd);
        ops_.unlink(tmpPath);
        if (failed) fail(j.name, "could not be compacted", err);
    };
    quint64 seq = j.sequence - records + 1;
    Base empty;
    empty.hasCopy = true;
    if (!writeAll(fd, encodeBase(seq++, empty, false))) return drop(true);
    QByteArray tail, payload, record;
    for (qint64 at = 0; at < size; at += piece) {
        const qint64 n = std::min<qint64>(piece, size - at);
        payload.resize(0);
        payload.reserve(qsizetype(n));
        j.text.forEachChunk(at, at + n, [&](QByteArrayView v) {
            payload.append(v);
            return true;
        });
        // Both buffers are reused: a fresh piece's worth each time is a map and an unmap,
        // which stall the other threads' page faults.
        record.resize(0);
        appendInsert(record, seq++, at, payload);
        if (!writeAll(fd, record)) return drop(true);
        // The queue gets its turn between pieces, so typing reaches the old journal without
        // waiting for the whole text to be copied.
        if (!performDuring(j.name, tail)) return drop(false);
    }
    payload = record = QByteArray();
    if (!performDuring(j.name, tail)) return drop(false);
    // The tail goes behind the last insert, as its records follow the snapshot and change the
    // finished text.
    if (!writeAll(fd, tail)) return drop(true);
    switch (syncWhileWriting(j.name, fd)) {
    case Synced::Yes: break;
    case Synced::Failed: return drop(true);
    case Synced::GivenUp: return drop(false);
    }
    if (ops_.rename(tmpPath, path) != 0) return drop(true);
    // The entry is still there, since a removal would have ended the compaction above. The old
    // descriptor leads to the replaced file, so later appends need the new one.
    auto it = fds_.find(j.name);
    closeAfterSyncs(it->second);
    it->second = fd;
    dirty_.erase(j.name);
    dirty_[QString()] = true;  // the rename, for a power cut
    unstop(j.name);  // the checkpoint holds the whole text
}

// Syncs the new file on the sync thread while this one goes on serving the queue. Records added
// meanwhile may miss that sync, so rounds repeat until one passes with nothing added.
Writer::Synced Writer::syncWhileWriting(const QString& name, int fd) {
    for (;;) {
        auto state = std::make_shared<std::pair<bool, int>>(false, 0);  // done, errno
        toSyncThread([this, fd, state] {
            const int r = ops_.fdatasync(fd) == 0 ? 0 : (errno ? errno : EIO);
            {
                std::lock_guard<std::mutex> l(m_);
                *state = {true, r};
            }
            wake_.notify_all();
        });
        bool grew = false, kept = true;
        int writeErr = 0;
        // m_ is taken after the task was handed over, because toSyncThread() may run it on this
        // very thread and the task locks m_ itself.
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            // Given up (dropped, or a write failed): only the sync's end is awaited, as the
            // descriptor is in use till then.
            const bool going = kept && !writeErr;
            wake_.wait(l, [&] { return state->first || (going && (!jobs_.empty() || stopping_)); });
            if (state->first) break;
            l.unlock();
            QByteArray tail;
            kept = performDuring(name, tail);
            if (kept && !writeAll(fd, tail)) writeErr = errno;
            grew = grew || !tail.isEmpty();
            l.lock();
        }
        const int syncErr = state->second;
        l.unlock();
        if (!kept) return Synced::GivenUp;
        if (writeErr || syncErr) {
            errno = writeErr ? writeErr : syncErr;
            return Synced::Failed;
        }
        // What came meanwhile is in the new file but maybe not yet synced: once more.
        if (!grew) return Synced::Yes;
    }
}

// Moves the writer thread's own list to the shared one. unsynced_ is keyed by descriptor, so
// several writes to a file before its sync come down to one fdatasync. An entry with an empty name
// stands for the folder.
void Writer::syncDirty() {
    {
        std::lock_guard<std::mutex> l(syncM_);
        for (auto& [name, d] : dirty_) {
            if (!d) continue;
            if (name.isEmpty()) {
                folderUnsynced_ = true;
                continue;
            }
            auto it = fds_.find(name);
            if (it != fds_.end()) unsynced_[it->second] = name;
        }
    }
    dirty_.clear();
    toSyncThread([this] { syncHanded(); });
}

void Writer::syncHanded() {
    std::map<int, QString> files;
    bool folder;
    {
        std::lock_guard<std::mutex> l(syncM_);
        files.swap(unsynced_);
        folder = std::exchange(folderUnsynced_, false);
    }
    // A descriptor here stays open till this is done: its close is queued behind.
    for (const auto& [fd, name] : files)
        if (ops_.fdatasync(fd) != 0) fail(name, "could not be synced", errno);
    if (folder) ops_.syncFolder(QFile::encodeName(folder_));
}

void Writer::toSyncThread(std::function<void()> task) {
    // No thread to be had: the work is done here, late rather than never.
    if (!syncs_.post(task)) task();
}

// A sync still waiting in unsynced_ is dropped, or it would run on a closed descriptor, or on
// another file that was given the same number.
void Writer::closeAfterSyncs(int fd) {
    {
        std::lock_guard<std::mutex> l(syncM_);
        unsynced_.erase(fd);
    }
    toSyncThread([this, fd] { ops_.close(fd); });
}

// Cuts the journal back to its last whole record and leaves a mark for stoppedWith() to find. With
// 1000 bytes before, records of 100 bytes and 250 written, the file is cut to 1200.
void Writer::stop(const QString& name, int fd, qint64 before, const QByteArray& bytes, qint64 written, int err) {
    // Unknown size: nothing is cut, and the reader finds the record cut short.
    if (before >= 0) ops_.truncate(fd, before + wholeRecords(bytes, written));
    if (!stopped_.count(name)) {
        const int mark = ops_.openAppend(QFile::encodeName(folder_ + QLatin1Char('/') + stopMarkerName(name, err)));
        if (mark >= 0) ops_.close(mark);
        stopped_[name] = err;
    }
    dirty_[name] = true;
    dirty_[QString()] = true;  // the mark's name, for a power cut
    fail(name, "could not be written", err);
}

// Called once the journal is whole again or gone: after a replace, a checkpoint or a removal. The
// stored error number is needed to rebuild the mark's name.
void Writer::unstop(const QString& name) {
    auto it = stopped_.find(name);
    if (it == stopped_.end()) return;
    ops_.unlink(QFile::encodeName(folder_ + QLatin1Char('/') + stopMarkerName(name, it->second)));
    stopped_.erase(it);
    dirty_[QString()] = true;
}

// Reports the first failure of this Writer and stays silent after it. The handler is called with
// m_ released, so it may queue jobs itself.
void Writer::fail(const QString& name, const char* what, int err) {
    std::function<void(const QString&)> handler;
    {
        std::lock_guard<std::mutex> l(m_);
        if (reported_) return;
        reported_ = true;
        handler = onError_;
    }
    // The wording doubles as the switch between the two messages, so the text passed by compact()
    // and this one must change together.
    if (handler && std::strcmp(what, "could not be compacted") == 0)
        handler(QStringLiteral("The journal of unsaved text in %1 %2 (%3: %4). It is kept as it was and grows "
                               "until the page is saved.")
                    .arg(folder_, QString::fromLatin1(what), name, QString::fromLocal8Bit(std::strerror(err))));
    else if (handler)
        handler(QStringLiteral("The journal of unsaved text in %1 %2 (%3: %4). Scrivlet goes on without it; save "
                               "your work to keep it.")
                    .arg(folder_, QString::fromLatin1(what), name, QString::fromLocal8Bit(std::strerror(err))));
}

}  // namespace recovery
