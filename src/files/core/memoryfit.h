#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Whether a file's page fits in the memory the system can still give, asked before a byte
// of the file is read: a read that runs out of memory half way, or a page the kernel's
// out-of-memory killer ends, takes every unsaved page of the window with it.
// All sizes are in bytes.

// Memory a page holds per byte of its file, at the peak of its Open. Measured: bench/RESULTS.md,
// "Progress with Cancel", row "Open's peak, the page text engine" (1.8 to 2.0 bytes a byte at
// 10 and 100 MB), rounded up. The QScintilla page took 3.4 ("open 100 MB" row above it).
constexpr double pageBytesPerFileByte = 2.1;

struct MemoryFit {
    bool fits = true;
    qint64 needed = 0;  // what the page is expected to take
};

// `available` < 0: not known (no /proc/meminfo); the file is then let through, and a
// shortage while reading is reported by the event dispatch guard instead.
MemoryFit pageFitsInMemory(qint64 fileSize, qint64 available);

// MemAvailable of /proc/meminfo's text in bytes, or -1 when the line is missing or odd.
qint64 parseMemAvailable(const QByteArray& meminfo);
// MemAvailable now, or -1 when the system does not say.
qint64 availableMemory();

// A size for people: "512 bytes", "1.5 KB", "30.0 GB" (1 KB = 1024 bytes).
QString readableSize(qint64 bytes);
// The refusal: names the file (as given), its size and the memory available.
QString tooLargeMessage(const QString& shownPath, qint64 fileSize, qint64 available);
