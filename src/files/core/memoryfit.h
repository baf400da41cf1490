#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Whether a file's page fits in the memory the system can still give, asked before a byte
// of the file is read and again, for a file whose bytes are converted, once the read has
// shown what it is: a read that runs out of memory half way, or a page the kernel's
// out-of-memory killer ends, takes every unsaved page of the window with it.
// All sizes are in bytes.

// Memory a page holds per byte of its file when it takes the bytes as read (UTF-8 with
// CR LF or mixed line breaks): the bytes and their counted pieces. Measured: 1.01-1.03
// (bench/RESULTS.md, "open 100 MB" and "open 1 GB"), rounded up. It is what the read needs
// of any file; which kind a file is shows only once it is read, so a file converted after
// the read (LF or CR breaks, 2.0-2.1 measured; other encodings) is asked about its
// conversion then (conversionFitsInMemory with decodingBytes).
constexpr double pageBytesPerFileByte = 1.1;

struct MemoryFit {
    bool fits = true;
    qint64 needed = 0;  // what the page is expected to take
};

// `available` < 0: not known (no /proc/meminfo); the file is then let through, and a
// shortage while reading is reported by the event dispatch guard instead.
MemoryFit pageFitsInMemory(qint64 fileSize, qint64 available);
// After the read: whether a conversion's `extraBytes` fit in what is `available` now.
MemoryFit conversionFitsInMemory(qint64 extraBytes, qint64 available);

// MemAvailable of /proc/meminfo's text in bytes, or -1 when the line is missing or odd.
qint64 parseMemAvailable(const QByteArray& meminfo);
// MemAvailable now, or -1 when the system does not say.
qint64 availableMemory();

// A size for people: "512 bytes", "1.5 KB", "30.0 GB" (1 KB = 1024 bytes).
QString readableSize(qint64 bytes);
// The refusal: names the file (as given), its size and the memory available.
QString tooLargeMessage(const QString& shownPath, qint64 fileSize, qint64 available);
// The same with what the page needs and what there is, as the caller found them.
QString tooLargeMessage(const QString& shownPath, qint64 fileSize, qint64 needed, qint64 available);
