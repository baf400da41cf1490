#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <vector>

// Whether a file's page fits in the memory the system can still give, asked before a byte
// of the file is read and again, for a file whose bytes are converted, once the read has
// shown what it is: a read that runs out of memory half way, or a page the kernel's
// out-of-memory killer ends, takes every unsaved page of the window with it.
// All sizes are in bytes.

// Memory a page holds per byte of its file when it takes the bytes as read (UTF-8 with
// CR LF or mixed line breaks): the bytes and their counted pieces, as measured
// (bench/RESULTS.md, "open 100 MB" and "open 1 GB"), rounded up. It is what the read needs
// of any file; which kind a file is shows only once it is read, so a file converted after
// the read (LF or CR breaks, about twice as much; other encodings) is asked about its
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

// What the process may still take is the least of three figures: the machine's
// MemAvailable; the headroom of its address-space limit (RLIMIT_AS, `prlimit --as`, where
// an allocation past it fails however much memory is free); and the headroom of its
// cgroup and of every cgroup above it (cgroup v2's memory.max; past it the kernel's
// out-of-memory killer ends the process). Each figure is -1 where the system does not say,
// and a missing figure limits nothing.
struct CgroupMemory {
    qint64 max = -1;      // memory.max; -1: "max", no limit
    qint64 current = 0;   // memory.current: what the cgroup is charged now, its page cache too
    qint64 reclaimable = 0;  // memory.stat's "file": page cache the kernel gives back before it
                             // kills (a file just read sits in it, and must not count against
                             // its own page)
};
struct MemoryFigures {
    qint64 memAvailable = -1;       // /proc/meminfo
    qint64 addressSpaceLimit = -1;  // /proc/self/limits "Max address space"; -1: unlimited
    qint64 addressSpaceUsed = -1;   // /proc/self/status VmSize
    std::vector<CgroupMemory> cgroups;  // the process's own cgroup first, then its parents
};
// The least of the figures' headrooms in bytes, never below 0; -1 when none is known.
qint64 leastAvailable(const MemoryFigures& figures);

// Where the figures are read from: a test gives folders of its own, laid out as the real
// ones (proc/meminfo, proc/self/{limits,status,cgroup}; the cgroup v2 hierarchy).
struct MemorySources {
    QString proc = QStringLiteral("/proc");
    QString cgroups = QStringLiteral("/sys/fs/cgroup");
};
// A file or line that is missing or odd leaves its figure unknown (-1, or no cgroup level).
// Only cgroup v2 is read: the v1 memory controller's limits are not looked at.
MemoryFigures readMemoryFigures(const MemorySources& sources);

// What the process may still take now (leastAvailable of readMemoryFigures of the sources
// in force), or -1 when the system does not say.
qint64 availableMemory();
// For tests: the sources availableMemory reads from, until set again.
void setMemorySources(const MemorySources& sources);

// A size for people: "512 bytes", "1.5 KB", "30.0 GB" (1 KB = 1024 bytes).
QString readableSize(qint64 bytes);
// The refusal: names the file (as given), its size and the memory available.
QString tooLargeMessage(const QString& shownPath, qint64 fileSize, qint64 available);
// The same with what the page needs and what there is, as the caller found them.
QString tooLargeMessage(const QString& shownPath, qint64 fileSize, qint64 needed, qint64 available);
