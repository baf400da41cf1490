// The two file routines: a whole file read, a whole file written atomically.
#include "files/core/textfile.h"
#include "app/core/allocation.h"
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

bool WriteTextFile(const QString& path, const QByteArray& text, FileFormat& format, QString& error,
                   QString* writtenPath, const Progress& progress) {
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
    FileFormat written = format;
    const QByteArray bytes = encodeFileBytes(text, written);
    // A temporary file in the same folder, flushed and renamed over the old one. QSaveFile
    // follows symbolic links to their target and gives the new file the old one's
    // permissions.
    QSaveFile out(target);
    // Unbuffered: a short write shows at once, where a buffered flush could let it pass.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        error = out.errorString();
        return false;
    }
    // A short write (a full disk, a size limit) sets no error; the next write says why.
    for (qsizetype done = 0; done < bytes.size();) {
        if (!keepGoing(progress, done, bytes.size())) {
            error = QStringLiteral("Cancelled.");
            out.cancelWriting();
            return false;
        }
        const qint64 n = out.write(bytes.constData() + done, std::min<qint64>(progressStepBytes, bytes.size() - done));
        if (n <= 0) {
            error = n < 0 ? out.errorString() : QStringLiteral("The disk is full.");
            out.cancelWriting();
            return false;
        }
        done += qsizetype(n);
    }
    if (!out.commit()) {
        error = out.errorString();
        return false;
    }
    format = written;
    if (writtenPath) *writtenPath = target;
    return true;
}

bool WriteTextFile(const QString& path, const QString& text, QString& error) {
    FileFormat format;
    return WriteTextFile(path, text.toUtf8(), format, error);
}

}  // namespace commonFunctions
