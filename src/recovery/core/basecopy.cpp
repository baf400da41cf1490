#include "recovery/core/basecopy.h"
#include "base/durable.h"
#include "files/core/contenthash.h"
#include "files/core/textfile.h"
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace recovery {

namespace {

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
QByteArray pathOf(const QString& folder, const QString& name) {
    return QFile::encodeName(folder + QLatin1Char('/') + name);
}
bool cancelled(const std::atomic<bool>* c) { return c && c->load(std::memory_order_relaxed); }

// Closes on every way out.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Returns true only when all n bytes are written; a short write goes on from where it stopped, and
// on false errno holds the reason for the caller's message.
bool writeAll(int fd, const char* p, qint64 n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, size_t(std::min<qint64>(n, qint64(1) << 30)));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // A write of 0 sets no errno, so one is put here; otherwise reason() would describe
            // some earlier error.
            if (w == 0) errno = ENOSPC;
            return false;
        }
        p += w;
        n -= w;
    }
    return true;
}

// The file open at the source is the one the base was taken from, in the same state.
bool sameFile(const struct stat& st, const FileIdentity& id) { return fileIdentityOf(st) == id; }

// Pieces a copy is written and hashed in: a cancel is heard within one.
constexpr qint64 piece = qint64(32) << 20;

// The part file made whole: synced, renamed to its name, the folder synced. A copy whose
// name the folder's sync did not make durable is removed: a power cut could take it from
// under the record that names it.
bool finish(int fd, const QByteArray& part, const QByteArray& whole, const QByteArray& folder, QString& error) {
    if (durable::syncData(fd) != 0) {
        error = QStringLiteral("it could not be synced (%1)").arg(reason(errno));
        return false;
    }
    if (::rename(part.constData(), whole.constData()) != 0) {
        error = QStringLiteral("it could not be renamed (%1)").arg(reason(errno));
        return false;
    }
    if (durable::syncFolder(folder) != 0) {
        error = QStringLiteral("its folder could not be synced (%1)").arg(reason(errno));
        ::unlink(whole.constData());
        return false;
    }
    return true;
}

// The hash of an open file's bytes from its start.
bool hashFd(int fd, quint64& hash, const std::atomic<bool>* cancel, QString& error) {
    QByteArray buf(contentHashReadBytes, Qt::Uninitialized);
    ContentHash h;
    for (qint64 at = 0;;) {
        if (cancelled(cancel)) return false;
        const ssize_t got = ::pread(fd, buf.data(), size_t(buf.size()), at);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = QStringLiteral("it could not be read back (%1)").arg(reason(errno));
            return false;
        }
        if (got == 0) break;
        h.add(QByteArrayView(buf.constData(), got));
        at += got;
    }
    hash = h.value();
    return true;
}

// Where the part file is written: past the page cache (O_DIRECT) in whole aligned pieces
// where the filesystem lets it, so a gigabyte copied neither evicts what the user works with
// nor leaves a gigabyte of dirty pages for a journal record's fdatasync to wait behind.
// Elsewhere (tmpfs, say) written as usual, each piece's writeback started and the piece before
// it waited for, which bounds the dirty pages the same way.
class Sink {
public:
    // `bytes`: about what will be written, so a small copy takes no whole piece of memory.
    Sink(const QByteArray& path, bool direct, qint64 bytes) {
        // Rounded up to the alignment, then held between 4096 bytes and one piece: 10000 bytes
        // give 12288, 0 gives 4096 and 100 MiB gives 32 MiB.
        span_ = std::clamp<qint64>((bytes + align - 1) / align * align, align, piece);
        if (direct)
            fd_ = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_DIRECT, 0600);
        void* p = nullptr;
        if (fd_ >= 0 && ::posix_memalign(&p, align, size_t(span_)) == 0) {
            buf_ = static_cast<char*>(p);
        } else {
            // Reached when O_DIRECT was not wanted or was refused, or when no aligned memory was
            // to be had. buf_ stays null, which tells put() and finish() that the bytes go through
            // the cache.
            if (fd_ >= 0) ::close(fd_);
            fd_ = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
    }
    ~Sink() {
        if (fd_ >= 0) ::close(fd_);
        std::free(buf_);
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    int fd() const { return fd_; }
    bool put(QByteArrayView v) {
        if (!buf_) {
            if (!writeAll(fd_, v.data(), v.size())) return false;
            behind(v.size());
            return true;
        }
        // O_DIRECT wants aligned addresses, offsets and lengths, so bytes of any length are
        // gathered in buf_ and written when a whole span_ is full.
        while (!v.isEmpty()) {
            const qint64 n = std::min<qint64>(v.size(), span_ - filled_);
            std::memcpy(buf_ + filled_, v.data(), size_t(n));
            filled_ += n;
            v = v.sliced(n);
            if (filled_ == span_ && !flushPiece()) return false;
        }
        return true;
    }
    // The last piece, padded to the alignment and cut back to its length.
    bool finish() {
        if (!buf_ || filled_ == 0) return true;
        // Say written_ is 33554432 and 5000 bytes are left: 8192 are written, then the file is cut
        // to 33559432. end is worked out before flushPiece(), which adds the padded length to
        // written_.
        const qint64 real = filled_;
        const qint64 padded = (filled_ + align - 1) / align * align;
        std::memset(buf_ + filled_, 0, size_t(padded - filled_));
        filled_ = padded;
        const qint64 end = written_ + real;
        return flushPiece() && ::ftruncate(fd_, end) == 0;
    }

private:
    static constexpr qint64 align = 4096;
    bool flushPiece() {
        if (!writeAll(fd_, buf_, filled_)) return false;
        written_ += filled_;
        filled_ = 0;
        return true;
    }
    void behind(qint64 n) {
        const qint64 at = written_;
        written_ += n;
        // Acts only when this write crosses a piece boundary; callers pass at most one piece, so
        // it crosses one at the most. Going from 32 to 64 MiB starts writeback of the second 32
        // MiB and waits for the first.
        if (written_ / piece == at / piece) return;
        const qint64 whole = written_ / piece * piece;
        ::sync_file_range(fd_, whole - piece, piece, SYNC_FILE_RANGE_WRITE);
        if (whole >= 2 * piece)
            ::sync_file_range(fd_, whole - 2 * piece, piece,
                              SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    }
    int fd_ = -1;
    qint64 span_ = piece;  // the aligned buffer's size
    char* buf_ = nullptr;  // O_DIRECT's aligned piece; null when writing through the cache
    qint64 filled_ = 0, written_ = 0;
};

// NotHere lets makeBaseCopy go on to another way; Failed ends the attempt, with the reason in
// out.error unless it was cancelled.
enum class Step { Done, NotHere, Failed };

// A reflink clone of the source, kept only when its bytes are the base's.
Step cloneFile(const BaseCopySource& s, const QByteArray& part, BaseCopyOutcome& out,
               const std::atomic<bool>* cancel) {
    // Without a known hash a clone could not be checked, so none is made.
    if (s.path.isEmpty() || !s.hashKnown) return Step::NotHere;
    Fd src(::open(QFile::encodeName(s.path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (src.fd < 0 || ::fstat(src.fd, &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(st, s.file))
        return Step::NotHere;
    // Read and write: the clone's bytes are hashed through it.
    Fd dst(::open(part.constData(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (dst.fd < 0) return Step::NotHere;
    if (::ioctl(dst.fd, FICLONE, src.fd) != 0) {
        ::unlink(part.constData());
        return Step::NotHere;
    }
    // The file may have changed between the hash and the clone: the clone's own bytes decide.
    quint64 h = 0;
    QString ignored;
    if (!hashFd(dst.fd, h, cancel, ignored) || h != s.hash) {
        ::unlink(part.constData());
        // A cancel must not look like a missing way, or makeBaseCopy would go on to a full copy
        // after it.
        return cancelled(cancel) ? Step::Failed : Step::NotHere;
    }
    out.ref.kind = BaseCopyRef::Kind::FileBytes;
    out.ref.size = qint64(st.st_size);
    out.ref.hash = h;
    return Step::Done;
}

bool enoughSpace(const QByteArray& folder, qint64 bytes, qint64 headroom, BaseCopyOutcome& out) {
    struct statvfs v {};
    if (::statvfs(folder.constData(), &v) != 0) {
        out.error = QStringLiteral("the folder's free space could not be read (%1)").arg(reason(errno));
        return false;
    }
    const qint64 free = qint64(v.f_bavail) * qint64(v.f_frsize);
    if (free >= bytes + headroom) return true;
    out.noSpace = true;
    // Free space is rounded down and the need up, so the first number is always the smaller:
    // 10000000 bytes with 64 MiB of headroom are shown as needing 74 MB.
    out.error = QStringLiteral("%1 MB are free and the copy needs %2 MB")
                    .arg(free >> 20)
                    .arg((bytes + headroom + (1 << 20) - 1) >> 20);
    return false;
}

// The page's loaded text written out, hashed as it goes.
Step writeText(const BaseCopySource& s, const QByteArray& part, BaseCopyOutcome& out,
               const std::atomic<bool>* cancel, bool direct) {
    // A null text was not kept; an empty one that is not null is a real page and gives a copy of 0
    // bytes.
    if (s.text.isNull()) return Step::NotHere;
    Sink dst(part, direct, s.text.size());
    if (dst.fd() < 0) {
        out.error = QStringLiteral("it could not be made (%1)").arg(reason(errno));
        return Step::Failed;
    }
    ContentHash h;
    for (qint64 at = 0; at < s.text.size(); at += piece) {
        if (cancelled(cancel)) return Step::Failed;
        const QByteArrayView v = QByteArrayView(s.text).sliced(at, std::min(piece, s.text.size() - at));
        if (!dst.put(v)) {
            out.error = QStringLiteral("it could not be written (%1)").arg(reason(errno));
            return Step::Failed;
        }
        h.add(v);
    }
    if (!dst.finish()) {
        out.error = QStringLiteral("it could not be written (%1)").arg(reason(errno));
        return Step::Failed;
    }
    out.ref.kind = BaseCopyRef::Kind::PageText;
    out.ref.size = s.text.size();
    out.ref.hash = h.value();
    return Step::Done;
}

// The status fields any write to the file moves (ctime, which no program can put back).
bool untouchedSince(int fd, const struct stat& then) {
    struct stat now {};
    return ::fstat(fd, &now) == 0 && now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec &&
           now.st_mtim.tv_nsec == then.st_mtim.tv_nsec && now.st_ctim.tv_sec == then.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

// The file read and written, kept only when what was read is the base's bytes: the hash
// decides, since a file rewritten within the clock's tick keeps its ctime too; the status
// only says when the change came.
Step copyFile(const BaseCopySource& s, const QByteArray& part, BaseCopyOutcome& out,
              const std::atomic<bool>* cancel, bool direct, const BaseCopyReadProbe& probe) {
    if (s.path.isEmpty() || !s.hashKnown) return Step::NotHere;
    Fd src(::open(QFile::encodeName(s.path).constData(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (src.fd < 0 || ::fstat(src.fd, &st) != 0 || !S_ISREG(st.st_mode) || !sameFile(st, s.file)) {
        out.error = QStringLiteral("the file changed before it could be copied");
        return Step::Failed;
    }
    Sink dst(part, direct, qint64(st.st_size));
    if (dst.fd() < 0) {
        out.error = QStringLiteral("it could not be made (%1)").arg(reason(errno));
        return Step::Failed;
    }
    QByteArray buf(qsizetype(std::clamp<qint64>(qint64(st.st_size) + 1, 4096, piece)), Qt::Uninitialized);
    ContentHash h;
    qint64 total = 0;
    for (;;) {
        if (cancelled(cancel)) return Step::Failed;
        if (probe) probe(total);
        const ssize_t got = ::read(src.fd, buf.data(), size_t(buf.size()));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            out.error = QStringLiteral("the file could not be read (%1)").arg(reason(errno));
            return Step::Failed;
        }
        if (got == 0) break;
        const QByteArrayView v(buf.constData(), got);
        if (!dst.put(v)) {
            out.error = QStringLiteral("it could not be written (%1)").arg(reason(errno));
            return Step::Failed;
        }
        h.add(v);
        total += got;
    }
    if (!dst.finish()) {
        out.error = QStringLiteral("it could not be written (%1)").arg(reason(errno));
        return Step::Failed;
    }
    if (h.value() != s.hash) {
        out.error = untouchedSince(src.fd, st) ? QStringLiteral("the file changed before it could be copied")
                                               : QStringLiteral("the file changed while it was copied");
        return Step::Failed;
    }
    out.ref.kind = BaseCopyRef::Kind::FileBytes;
    out.ref.size = total;
    out.ref.hash = h.value();
    return Step::Done;
}

}  // namespace

BaseCopyOutcome makeBaseCopy(const QString& folder, const QString& name, const BaseCopySource& source,
                             const std::atomic<bool>* cancel, BaseCopyWays ways, qint64 headroom,
                             const BaseCopyReadProbe& probe) {
    BaseCopyOutcome out;
    const QByteArray dir = QFile::encodeName(folder);
    const QByteArray whole = pathOf(folder, name), part = pathOf(folder, name + QStringLiteral(".part"));
    Step step = ways != BaseCopyWays::Any ? Step::NotHere : cloneFile(source, part, out, cancel);
    const bool direct = ways != BaseCopyWays::CachedOnly;
    if (step == Step::NotHere) {
        const qint64 bytes = !source.text.isNull() ? source.text.size() : source.file.size;
        if (!source.text.isNull() || (!source.path.isEmpty() && source.hashKnown)) {
            if (!enoughSpace(dir, bytes, headroom, out)) return out;
            step = writeText(source, part, out, cancel, direct);
            if (step == Step::NotHere) step = copyFile(source, part, out, cancel, direct, probe);
        } else {
            out.error = QStringLiteral("there is nothing to copy it from");
            return out;
        }
    }
    if (step == Step::Done) {
        Fd fd(::open(part.constData(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
        if (fd.fd < 0)
            out.error = QStringLiteral("it could not be synced (%1)").arg(reason(errno));
        else if (!cancelled(cancel) && finish(fd.fd, part, whole, dir, out.error)) {
            out.ok = true;
            out.ref.known = true;
            out.ref.name = name;
            return out;
        }
    }
    ::unlink(part.constData());
    out.cancelled = cancelled(cancel);
    if (out.cancelled) out.error.clear();
    return out;
}

bool folderClones(const QString& folder) {
    const QByteArray a = pathOf(folder, QStringLiteral(".clone-probe")), b = pathOf(folder, QStringLiteral(".clone-probe2"));
    bool ok = false;
    {
        Fd src(::open(a.constData(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        Fd dst(::open(b.constData(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (src.fd >= 0 && dst.fd >= 0 && writeAll(src.fd, "clone", 5) && ::fsync(src.fd) == 0)
            ok = ::ioctl(dst.fd, FICLONE, src.fd) == 0;
    }
    ::unlink(a.constData());
    ::unlink(b.constData());
    return ok;
}

QString newBaseCopyName() {
    return QStringLiteral("base-%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

bool readBaseCopy(const QString& sessionFolder, const Replay& r, QByteArray& text, QString& why,
                  const Progress& progress) {
    const BaseCopyRef& c = r.base.baseCopy;
    if (!r.hasBase || !c.known || sessionFolder.isEmpty()) {
        why = QStringLiteral("there is no base copy");
        return false;
    }
    const QString path = sessionFolder + QLatin1Char('/') + c.name;
    const FileIdentity id = fileIdentityOf(path);
    if (!id.known) {
        why = QStringLiteral("its base copy %1 is missing").arg(c.name);
        return false;
    }
    if (id.size != c.size) {
        why = QStringLiteral("its base copy %1 is %2 bytes, not %3").arg(c.name).arg(id.size).arg(c.size);
        return false;
    }
    commonFunctions::ReadBytes read;
    QString error;
    if (!commonFunctions::ReadFileBytes(path, read, error, progress)) {
        why = error.isEmpty() ? QStringLiteral("the read of its base copy was stopped")
                              : QStringLiteral("its base copy %1 could not be read (%2)").arg(c.name, error);
        return false;
    }
    if (read.bytes.size() != c.size || contentHashOf(read.bytes, c.hashKind) != c.hash) {
        why = QStringLiteral("its base copy %1 does not hold what it held when it was made").arg(c.name);
        return false;
    }
    QByteArray got;
    // PageText was written already decoded, so it is taken as it is; FileBytes are the file's raw
    // bytes and still need decoding.
    if (c.kind == BaseCopyRef::Kind::PageText) {
        got = std::move(read.bytes);
    } else {
        DecodedFile d;
        if (!decodeCountedBytes(std::move(read.bytes), std::move(read.census), d)) {
            why = QStringLiteral("its base copy %1 could not be decoded").arg(c.name);
            return false;
        }
        got = std::move(d.text);
    }
    // Checks what the decoding made, which the hash of the raw bytes does not cover.
    if (got.size() != r.base.textBytes) {
        why = QStringLiteral("its base copy %1 holds %2 bytes of text, not %3")
                  .arg(c.name)
                  .arg(got.size())
                  .arg(r.base.textBytes);
        return false;
    }
    text = std::move(got);
    return true;
}

QStringList baseCopyNames(QByteArrayView journal) {
    // Only names are wanted: the whole reader would copy every insert's bytes.
    QStringList names;
    const char* p = journal.data();
    qsizetype at = 0;
    auto get = [](const char* q, int n) {
        quint64 v = 0;
        for (int i = 0; i < n; ++i) v |= quint64(quint8(q[i])) << (8 * i);
        return v;
    };
    while (journal.size() - at >= recordHeaderBytes + recordTrailerBytes) {
        const char* h = p + at;
        if (quint32(get(h, 4)) != recordMagic) break;
        const qsizetype length = qsizetype(get(h + 4, 4));
        const qsizetype whole = recordHeaderBytes + length + recordTrailerBytes;
        if (length > maxPayloadBytes || whole > journal.size() - at) break;
        const qsizetype nameAt = quint8(h[16]) == quint8(RecordType::BaseCopy)
                                     ? baseCopyNameAt(QByteArrayView(h + recordHeaderBytes, length))
                                     : -1;
        if (nameAt > 0) {
            const QString name = QString::fromUtf8(h + recordHeaderBytes + nameAt, length - nameAt);
            if (!name.contains(QLatin1Char('/')) && !name.startsWith(QLatin1Char('.')) && !names.contains(name))
                names.push_back(name);
        }
        at += whole;
    }
    return names;
}

// thread_ is declared last in the class, so run() starts only when the mutex, queue and flags
// exist. Moving it up would let the thread use them before they are made.
BaseCopier::BaseCopier(Done done) : done_(std::move(done)), thread_([this] { run(); }) {}

BaseCopier::~BaseCopier() {
    {
        std::lock_guard<std::mutex> l(m_);
        // Set under the lock, so run() cannot miss the wake between testing stopping_ and going to
        // sleep. The other flag ends a copy under way; run() then tells the waiting jobs, and
        // join() returns after that.
        stopping_ = true;
        cancelRunning_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void BaseCopier::start(Job job) {
    {
        std::lock_guard<std::mutex> l(m_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

// Waiting jobs are taken out under the lock but told after it is released, so done_ may call
// start() or cancel() without a deadlock.
void BaseCopier::cancel(const QString& key) {
    std::deque<Job> dropped;
    {
        std::lock_guard<std::mutex> l(m_);
        for (auto it = jobs_.begin(); it != jobs_.end();) {
            if (it->key == key) {
                dropped.push_back(std::move(*it));
                it = jobs_.erase(it);
            } else {
                ++it;
            }
        }
        // run() changes running_ and the flag together under m_, so this cannot stop the next job
        // by mistake. The outcome of the stopped job comes from run(), not from here.
        if (running_ == key) cancelRunning_ = true;
    }
    BaseCopyOutcome c;
    c.cancelled = true;
    for (const Job& j : dropped) done_(j, c);
    idle_.notify_all();
}

// Must not be called from done_ on the copier's thread: running_ is cleared only after done_
// returns, so it would wait for itself.
void BaseCopier::waitIdle() {
    std::unique_lock<std::mutex> l(m_);
    idle_.wait(l, [&] { return jobs_.empty() && running_.isEmpty(); });
}

void BaseCopier::run() {
    // Behind typing and the journal's own writes, for the processor and the disk alike: a
    // lower nice value and the lowest best-effort I/O priority, for this thread only (where
    // either is refused the defaults stay: only the order of work would change).
    const int tid = int(::syscall(SYS_gettid));
    ::setpriority(PRIO_PROCESS, id_t(tid), 10);
    constexpr int ioprioClassBestEffort = 2, ioprioClassShift = 13, ioprioWhoProcess = 1;
    ::syscall(SYS_ioprio_set, ioprioWhoProcess, tid, (ioprioClassBestEffort << ioprioClassShift) | 7);
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        wake_.wait(l, [&] { return stopping_ || !jobs_.empty(); });
        // Tested before a job is taken, so no waiting job is started once the destructor has set
        // the flag.
        if (stopping_) break;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Keys must not be empty: an empty running_ reads as idle in waitIdle().
        running_ = job.key;
        cancelRunning_ = false;
        // The copy and done_ run unlocked, so start() and cancel() do not wait for them.
        l.unlock();
        const BaseCopyOutcome out = makeBaseCopy(job.folder, job.name, job.source, &cancelRunning_);
        done_(job, out);
        l.lock();
        running_.clear();
        idle_.notify_all();
    }
    // What never ran is told as cancelled.
    BaseCopyOutcome c;
    c.cancelled = true;
    std::deque<Job> left;
    left.swap(jobs_);
    running_.clear();
    l.unlock();
    for (const Job& j : left) done_(j, c);
    idle_.notify_all();
}

}  // namespace recovery
