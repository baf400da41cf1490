// The two file routines: a whole file read, a whole file written atomically.
#include "files/core/textfile.h"
#include "base/allocation.h"
#include "base/durable.h"
#include "files/core/contenthash.h"
#include "files/core/parts.h"
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#ifdef Q_OS_UNIX
#include <unistd.h>
#else
#include <mutex>
#endif

namespace commonFunctions {

namespace {

#ifdef Q_OS_UNIX
// Up to `length` bytes at `offset`; fewer only at the end of the file. -1: errno says why.
qint64 readAt(QFile& f, char* to, qint64 length, qint64 offset) {
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pread(f.handle(), to + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}
QString readError(QFile&, int error) { return qt_error_string(error); }
#else
// One file position: the parts take turns.
std::mutex positionLock;
qint64 readAt(QFile& f, char* to, qint64 length, qint64 offset) {
    const std::lock_guard<std::mutex> lock(positionLock);
    if (!f.seek(offset)) return -1;
    qint64 done = 0;
    while (done < length) {
        const qint64 n = f.read(to + done, length - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}
QString readError(QFile& f, int) { return f.errorString(); }
#endif

}  // namespace

bool ReadFileBytes(const QString& path, ReadBytes& read, QString& error, const Progress& progress, bool hash,
                   qint64 room) {
    if (path.isEmpty()) {
        error = QStringLiteral("No file name was given.");
        return false;
    }
    const QFileInfo info(path);  // follows symbolic links
    if (!info.exists()) {
        error = QStringLiteral("The file does not exist.");
        return false;
    }
    if (info.isDir()) {
        error = QStringLiteral("This is a folder, not a file.");
        return false;
    }
    if (!info.isFile()) {
        // Pipes and devices could block the window or never end.
        error = QStringLiteral("This is not a regular file.");
        return false;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        error = f.errorString();
        return false;
    }
    // One buffer of the file's size, read in parts on several threads, each part counted
    // while it is in the cache: a read on one thread was mostly the kernel's copy into
    // fresh pages, and the checks and counts after it were four more passes over the bytes
    // (bench/RESULTS.md, "Open in parts").
    const qint64 size = f.size();
    beforeLargeAllocation(std::max(size, room));
    QByteArray bytes;
    bytes.reserve(qsizetype(std::max(size, room)));
    bytes.resize(qsizetype(size));
    preferLargePages(bytes.data(), bytes.capacity());
    auto census = std::make_shared<text::TextCensus>(size, progressStepBytes);
    const qsizetype parts = census->parts();
    std::vector<qint64> got(size_t(parts), 0);
    std::vector<int> errors(size_t(parts), 0);
    // The hash's parts are the read's: each hashed while it is in the cache.
    static_assert(progressStepBytes == contentHashPartBytes, "the read's parts are the hash's");
    std::vector<quint64> hashes(hash ? size_t(parts) : 0, 0);
    const bool done = runParts(
        parts,
        [&](qsizetype k) {
            const qint64 from = census->partStart(k), length = census->partEnd(k) - from;
            const qint64 n = readAt(f, bytes.data() + from, length, from);
            if (n < 0) {
                errors[size_t(k)] = errno ? errno : EIO;
                return false;
            }
            got[size_t(k)] = n;
            if (n == length) census->countPart(bytes, k);
            if (hash && n == length) hashes[size_t(k)] = Xxh64::of(QByteArrayView(bytes).sliced(from, length));
            return true;
        },
        [&](qsizetype k) { return keepGoing(progress, census->partStart(k), size); });
    if (!done) {
        const auto failed = std::find_if(errors.begin(), errors.end(), [](int e) { return e != 0; });
        error = failed != errors.end() ? readError(f, *failed) : QStringLiteral("Cancelled.");
        return false;
    }
    // A file that shrank while it was read ends where its first short part does; one that
    // grew is taken to its end. Either way its bytes are counted afresh later.
    qint64 length = size;
    for (qsizetype k = 0; k < parts; ++k) {
        if (got[size_t(k)] < census->partEnd(k) - census->partStart(k)) {
            length = census->partStart(k) + got[size_t(k)];
            break;
        }
    }
    bytes.truncate(qsizetype(length));
    char probe;
    if (length < size || readAt(f, &probe, 1, length) != 0) {
        census.reset();
        if (!f.seek(length)) {
            error = f.errorString();
            return false;
        }
        const QByteArray rest = f.readAll();
        if (f.error() != QFileDevice::NoError) {
            error = f.errorString();
            return false;
        }
        bytes += rest;
    } else {
        census->finish(bytes);
        if (hash) read.hash = ContentHash::combine(hashes.data(), qsizetype(hashes.size()), length);
    }
    f.close();
    read.bytes = std::move(bytes);
    read.census = std::move(census);
    return true;
}

bool SampleFileBytes(const QString& path, std::vector<SampledBytes>& samples) {
    samples.clear();
    QFile f(path);
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) return false;
    const qint64 size = f.size();
    const qint64 block = size <= sampleBlocks * sampleBlockBytes ? size : sampleBlockBytes;
    const int blocks = block == size ? 1 : sampleBlocks;
    for (int k = 0; k < blocks; ++k) {
        SampledBytes s;
        // Evenly from 0 to the last block, which ends the file.
        s.offset = k == blocks - 1 ? size - block : (size - block) / (blocks - 1) * k;
        s.bytes.resize(qsizetype(block));
        const qint64 n = readAt(f, s.bytes.data(), block, s.offset);
        if (n < 0) {
            samples.clear();
            return false;
        }
        s.bytes.truncate(qsizetype(n));
        samples.push_back(std::move(s));
    }
    return true;
}

bool ReadTextFile(const QString& path, DecodedFile& file, QString& error, const Progress& progress) {
    return ReadTextFile(path, file, error, progress, nullptr);
}

bool ReadTextFile(const QString& path, DecodedFile& file, QString& error, const Progress& progress,
                  std::optional<quint64>* contentHash, QByteArray* spent, qint64 room) {
    ReadBytes read;
    if (!ReadFileBytes(path, read, error, progress, contentHash != nullptr, spent ? room : 0)) return false;
    if (contentHash) *contentHash = read.hash;
    // The conversion is asked at the read's end: one bar for both, that never goes back.
    const qint64 size = read.bytes.size();
    if (!decodeCountedBytes(std::move(read.bytes), std::move(read.census), file,
                            [&](qint64, qint64) { return keepGoing(progress, size, size); }, spent)) {
        error = QStringLiteral("Cancelled.");
        return false;
    }
    return true;
}

namespace {

// The temporary file written in blocks of 1 MB, each hashed on its way.
class BlockWriter {
public:
    explicit BlockWriter(QSaveFile& out) : out_(out) { block_.reserve(kBlock); }
    bool put(QByteArrayView b) {
        if (block_.size() + b.size() > kBlock && !flush()) return false;
        if (b.size() >= kBlock) return write(b);
        block_.append(b);
        return true;
    }
    bool flush() {
        const bool ok = write(block_);
        block_.resize(0);
        return ok;
    }
    const QString& error() const { return error_; }
    quint64 hash() const { return hash_.value(); }

private:
    static constexpr qsizetype kBlock = qsizetype(1) << 20;
    bool write(QByteArrayView b) {
        if (b.isEmpty()) return true;
        hash_.add(b);
        // A short write (a full disk, a size limit) sets no error; the next write says why.
        for (qsizetype done = 0; done < b.size();) {
            const qint64 n = out_.write(b.data() + done, b.size() - done);
            if (n <= 0) {
                error_ = n < 0 ? out_.errorString() : QStringLiteral("The disk is full.");
                return false;
            }
            done += qsizetype(n);
        }
        return true;
    }
    QSaveFile& out_;
    QByteArray block_;
    QString error_;
    ContentHash hash_;
};

}  // namespace

namespace {
bool isLinkLoop(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ELOOP;
}
}  // namespace

bool WriteTextFile(const QString& path, const text::SpanReader& text, qint64 size, FileFormat& format,
                   QString& error, QString* writtenPath, const Progress& progress, quint64* writtenHash) {
    if (path.isEmpty()) {
        error = QStringLiteral("No file name was given.");
        return false;
    }
    const QString target = withTxtExtension(path);
    // QSaveFile follows a link only to where it ends: a loop of links it would replace by a
    // regular file, the links gone without a word.
    if (isLinkLoop(target)) {
        error = QStringLiteral("The name is a loop of symbolic links, which lead to no file.");
        return false;
    }
    const QFileInfo info(target);  // follows symbolic links
    if (info.isDir()) {
        error = QStringLiteral("A folder of that name is in the way.");
        return false;
    }
    if (info.exists() && !info.isFile()) {
        error = QStringLiteral("This is not a regular file.");
        return false;
    }
    // A rename would replace a read-only file; the file's own protection wins.
    if (info.exists() && !info.isWritable()) {
        error = QStringLiteral("The file is read-only.");
        return false;
    }
    const FileFormat written = FileEncoder::settle(text, format);
    // A temporary file in the same folder, flushed and renamed over the old one. QSaveFile
    // follows symbolic links to their target and gives the new file the old one's
    // permissions.
    QSaveFile out(target);
    // Unbuffered: a short write shows at once, where a buffered flush could let it pass.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = out.errorString();
        return false;
    }
    BlockWriter writer(out);
    FileEncoder encoder(written, [&](QByteArrayView b) { return writer.put(b); });
    bool ok = true, cancelled = false;
    qint64 done = 0, next = 0;
    text([&](QByteArrayView span) {
        for (qsizetype at = 0; ok && at < span.size();) {
            if (done >= next) {
                if (!keepGoing(progress, done, size)) {
                    cancelled = true;
                    return ok = false;
                }
                next = done + progressStepBytes;
            }
            const qsizetype n = qsizetype(std::min<qint64>(span.size() - at, next - done));
            ok = encoder.add(span.sliced(at, n));
            at += n;
            done += n;
        }
        return ok;
    });
    ok = ok && encoder.finish() && writer.flush();
    if (!ok) {
        error = cancelled              ? QStringLiteral("Cancelled.")
                : encoder.lostCharacter() ? QStringLiteral("The text changed while it was saved.")
                                          : writer.error();
        out.cancelWriting();
        return false;
    }
    // The new bytes are on the disk before the rename can be: else a power cut could leave
    // the name on an empty file. QSaveFile syncs too but ignores a failure.
    if (durable::syncData(out.handle()) != 0) {
        error = QStringLiteral("The file could not be written to the disk (%1).").arg(qt_error_string(errno));
        out.cancelWriting();
        return false;
    }
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    // The rename made durable: QSaveFile leaves the folder unsynced, and until it is synced a
    // power cut may bring the old file back after its page was counted as saved.
    const QString landed = QFileInfo(target).canonicalFilePath();
    if (durable::syncFolder(QFile::encodeName(QFileInfo(landed.isEmpty() ? target : landed).absolutePath())) !=
        0) {
        error = QStringLiteral("The file was written, but its folder could not be synced to the disk (%1).")
                    .arg(qt_error_string(errno));
        return false;
    }
    format = written;
    if (writtenPath) *writtenPath = target;
    if (writtenHash) *writtenHash = writer.hash();
    return true;
}

}  // namespace commonFunctions
