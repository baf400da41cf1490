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
// of any file.
constexpr double pageBytesPerFileByte = 1.1;

// Which kind a file is (LF or CR breaks, which are converted: 2.0-2.1 bytes a byte at the
// peak, the bytes read and their converted copy; another encoding: up to 3) shows for sure
// only once it is read, but Open must refuse a page that cannot fit before it reads a byte,
// or the read itself (a 20 GB file on a 23 GB machine) pushes the rest of the desktop out
// of memory first. So the check before the read charges what a few blocks sampled across
// the file foretell (decodingBytesForetold, filebytes.h): a CR and an LF anywhere in
// them, paired or not, prove that the breaks are not converted; LFs alone (or CRs alone)
// charge the copy (the file's size, which any conversion needs whatever the line lengths)
// and the breaks at the samples' density; a UTF-16 mark or bytes that are not UTF-8 charge
// twice the size. The exact check after the read (conversionFitsInMemory with
// decodingBytes) stays, for what the samples cannot see: a file whose sampled blocks have
// no break, or are UTF-8 where the rest is not, but that is converted after all, is read
// (its read fits) and then refused. A sampled density off the file's own only moves the breaks' share, a
// small part beside the copy; a file whose samples show LFs alone that mixes kinds
// elsewhere is charged a conversion it does not need (such files are rare).
struct MemoryFit {
    bool fits = true;
    qint64 needed = 0;  // what the page is expected to take
};

// `available` < 0: not known (no /proc/meminfo); the file is then let through, and a
// shortage while reading is reported by the event dispatch guard instead.
MemoryFit pageFitsInMemory(qint64 fileSize, qint64 available);
// Before the read, with what its conversion is foretold to take beyond the bytes
// (decodingBytesForetold): the page's 1.1 bytes a byte, or the bytes and the conversion's
// `foretoldExtra`, whichever is more.
MemoryFit openFitsInMemory(qint64 fileSize, qint64 foretoldExtra, qint64 available);
// After the read: whether a conversion's `extraBytes` fit in what is `available` now.
MemoryFit conversionFitsInMemory(qint64 extraBytes, qint64 available);

// MemAvailable of /proc/meminfo's text in bytes, or -1 when the line is missing or odd.
qint64 parseMemAvailable(const QByteArray& meminfo);

// What the process may still take is the least of three figures: the machine's
// MemAvailable; the headroom of its address-space limit (RLIMIT_AS, `prlimit --as`, where
// an allocation past it fails however much memory is free); and the headroom of its
// memory cgroup and of every cgroup above it (past their limit the kernel's out-of-memory
// killer ends the process). Each figure is -1 where the system does not say, and a missing
// figure limits nothing.
struct CgroupMemory {
    qint64 max = -1;         // v2 memory.max, v1 memory.limit_in_bytes; -1: no limit
    qint64 current = 0;      // v2 memory.current, v1 memory.usage_in_bytes: what the cgroup is
                             // charged now, its page cache too
    qint64 reclaimable = 0;  // page cache the kernel gives back before it kills (a file just
                             // read sits in it, and must not count against its own page):
                             // v2 memory.stat's "file"; v1's file pages (total_inactive_file
                             // and total_active_file, a file read twice is active) less those
                             // dirty, under writeback or mapped, which are not dropped at once.
                             // Not v1's "cache": it holds tmpfs and shared memory, which
                             // without swap stay.
};
struct MemoryFigures {
    qint64 memAvailable = -1;           // /proc/meminfo
    qint64 addressSpaceLimit = -1;      // /proc/self/limits "Max address space"; -1: unlimited
    qint64 addressSpaceUsed = -1;       // /proc/self/status VmSize
    std::vector<CgroupMemory> cgroups;  // per hierarchy, the process's own cgroup first, then its parents
};
// The least of the figures' headrooms in bytes, never below 0; -1 when none is known.
qint64 leastAvailable(const MemoryFigures& figures);

// Where the figures are read from: a test gives folders of its own, laid out as the real
// ones (proc/meminfo, proc/self/{limits,status,cgroup}; below `cgroups` the hierarchies as
// systemd mounts them: cgroup v2 at the top (unified) or in unified/ (hybrid), the cgroup v1
// memory controller in memory/).
struct MemorySources {
    QString proc = QStringLiteral("/proc");
    QString cgroups = QStringLiteral("/sys/fs/cgroup");
};
// A file or line that is missing or odd leaves its figure unknown (-1, or no cgroup level).
// Both versions are read: v2 from the "0::/path" line of proc/self/cgroup, v1 from the line
// naming the memory controller ("4:memory:/path"); each from the process's cgroup up to the
// root. A level whose folder is missing is passed over: where the cgroup's mount begins
// below the root (a container's own view), the path's upper part is not in it and its limit
// is the mount's own, at the top. A v1 limit at or above cgroupV1NoLimit is none.
MemoryFigures readMemoryFigures(const MemorySources& sources);
// v1 writes "no limit" as the largest page-aligned count (9223372036854771712 with 4 KB
// pages); anything this large is beyond every machine.
constexpr qint64 cgroupV1NoLimit = qint64(1) << 62;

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
