// The two file routines: a whole file read, a whole file written atomically.
#include "files/core/textfile.h"
#include "app/core/allocation.h"
#include "files/core/contenthash.h"
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>

namespace commonFunctions {

bool ReadTextFile(const QString& path, DecodedFile& file, QString& error, const Progress& progress) {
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
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    // Read into one buffer of the file's size, in steps, so that a long read can be
    // followed and stopped; readAll would grow its buffer as it goes.
    const qint64 size = f.size();
    beforeLargeAllocation(size);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < size) {
        if (!keepGoing(progress, done, size)) {
            error = QStringLiteral("Cancelled.");
            return false;
        }
        const qint64 n = f.read(bytes.data() + done, std::min(progressStepBytes, size - done));
        if (n < 0) {
            error = f.errorString();
            return false;
        }
        if (n == 0) break;  // the file shrank while it was read
        done += n;
    }
    bytes.truncate(qsizetype(done));
    // A file that grew while it was read is taken to its end.
    const QByteArray rest = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        error = f.errorString();
        return false;
    }
    bytes += rest;
    f.close();
    file = decodeFileBytes(std::move(bytes));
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

bool WriteTextFile(const QString& path, const text::SpanReader& text, qint64 size, FileFormat& format,
                   QString& error, QString* writtenPath, const Progress& progress, quint64* writtenHash) {
    if (path.isEmpty()) {
        error = QStringLiteral("No file name was given.");
        return false;
    }
    const QString target = withTxtExtension(path);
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
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    format = written;
    if (writtenPath) *writtenPath = target;
    if (writtenHash) *writtenHash = writer.hash();
    return true;
}

bool WriteTextFile(const QString& path, const QByteArray& text, FileFormat& format, QString& error,
                   QString* writtenPath, const Progress& progress) {
    return WriteTextFile(path, text::spansOf(text), text.size(), format, error, writtenPath, progress);
}

bool WriteTextFile(const QString& path, const QString& text, QString& error) {
    FileFormat format;
    return WriteTextFile(path, text.toUtf8(), format, error);
}

}  // namespace commonFunctions
