#include "files/core/memoryfit.h"
#include <QFile>
#include <algorithm>
#include <limits>
#include <optional>

MemoryFit pageFitsInMemory(qint64 fileSize, qint64 available) {
    MemoryFit r;
    // 1.1 bytes a byte in whole bytes, rounded up, counted in integers: the product in
    // double overshoots (100 MB would need 115,343,361 bytes, not 115,343,360).
    static_assert(pageBytesPerFileByte == 1.1, "the integer form below is 11/10");
    const qint64 size = std::max<qint64>(fileSize, 0);
    // A size beyond what qint64 holds cannot fit anywhere.
    r.needed = size > std::numeric_limits<qint64>::max() / 11 * 10 ? std::numeric_limits<qint64>::max()
                                                                   : size + size / 10 + (size % 10 != 0);
    r.fits = available < 0 || r.needed <= available;
    return r;
}

MemoryFit openFitsInMemory(qint64 fileSize, qint64 foretoldExtra, qint64 available) {
    MemoryFit r = pageFitsInMemory(fileSize, available);
    const qint64 size = std::max<qint64>(fileSize, 0), extra = std::max<qint64>(foretoldExtra, 0);
    const qint64 withConversion =
        extra > std::numeric_limits<qint64>::max() - size ? std::numeric_limits<qint64>::max() : size + extra;
    r.needed = std::max(r.needed, withConversion);
    r.fits = available < 0 || r.needed <= available;
    return r;
}

// The caller has already worked out the extra bytes, so no tenth is added here.
MemoryFit conversionFitsInMemory(qint64 extraBytes, qint64 available) {
    MemoryFit r;
    r.needed = std::max<qint64>(extraBytes, 0);
    r.fits = available < 0 || r.needed <= available;
    return r;
}

// The kernel's kB is 1024 bytes, so "MemAvailable: 2048 kB" gives 2097152. Another unit or a
// malformed number gives -1 rather than a guess.
qint64 parseMemAvailable(const QByteArray& meminfo) {
    for (const QByteArray& line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:")) continue;
        const QList<QByteArray> parts = line.mid(13).simplified().split(' ');
        bool ok = false;
        const qint64 kb = parts.value(0).toLongLong(&ok);
        if (!ok || kb < 0 || parts.value(1) != "kB") return -1;
        return kb * 1024;
    }
    return -1;
}

namespace {

// A file of the proc or cgroup file system reports size 0: read what it gives.
QByteArray readSmall(const QString& path) {
    // A file that cannot be opened reads as empty, which the parsers below take as a missing
    // figure. At most 65536 bytes are read.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.read(1 << 16);
}

// A count of bytes ("12345" with nothing after it but blanks), or -1.
qint64 parseBytes(const QByteArray& text) {
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok && v >= 0 ? v : -1;
}

// The soft limit of "Max address space" in /proc/self/limits, -1 when unlimited or odd.
qint64 parseAddressLimit(const QByteArray& limits) {
    for (const QByteArray& line : limits.split('\n')) {
        if (!line.startsWith("Max address space")) continue;
        // The first column after the label is the soft limit; the word "unlimited" is no number
        // and so becomes -1.
        return parseBytes(line.mid(17).simplified().split(' ').value(0));
    }
    return -1;
}

// VmSize of /proc/self/status in bytes, or -1.
qint64 parseVmSize(const QByteArray& status) {
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("VmSize:")) continue;
        const QList<QByteArray> parts = line.mid(7).simplified().split(' ');
        const qint64 kb = parseBytes(parts.value(0));
        return kb >= 0 && parts.value(1) == "kB" ? kb * 1024 : -1;
    }
    return -1;
}

// The cgroup path of /proc/self/cgroup's line for v2 ("0::/user.slice/...") or, with
// `controller`, for the v1 hierarchy that lists it ("4:memory:/..." or "5:cpu,memory:/...");
// empty when there is none.
QByteArray cgroupPath(const QByteArray& cgroup, const QByteArray& controller = {}) {
    for (const QByteArray& line : cgroup.split('\n')) {
        const qsizetype a = line.indexOf(':'), b = line.indexOf(':', a + 1);
        if (a < 0 || b < 0 || !line.mid(b + 1).trimmed().startsWith('/')) continue;
        const QByteArray controllers = line.mid(a + 1, b - a - 1);
        const bool wanted = controller.isEmpty() ? line.left(a) == "0" && controllers.isEmpty()
                                                 : controllers.split(',').contains(controller);
        if (wanted) return line.mid(b + 1).trimmed();
    }
    return {};
}

// A number of memory.stat's "name value" lines, 0 when missing or odd.
qint64 statValue(const QByteArray& stat, const QByteArray& name) {
    for (const QByteArray& line : stat.split('\n'))
        if (line.startsWith(name + ' ')) return std::max<qint64>(parseBytes(line.mid(name.size() + 1)), 0);
    return 0;
}

// v1's page cache the kernel can drop at once (see CgroupMemory::reclaimable).
qint64 v1Reclaimable(const QByteArray& stat) {
    const qint64 file = statValue(stat, "total_inactive_file") + statValue(stat, "total_active_file");
    const qint64 held =
        statValue(stat, "total_dirty") + statValue(stat, "total_writeback") + statValue(stat, "total_mapped_file");
    return std::max<qint64>(file - held, 0);
}

// One level of a cgroup hierarchy, or nothing when its folder has no limit file.
std::optional<CgroupMemory> v2Level(const QString& dir) {
    const QByteArray max = readSmall(dir + QStringLiteral("memory.max")).trimmed();
    if (max.isEmpty()) return std::nullopt;
    CgroupMemory c;
    c.max = max == "max" ? -1 : parseBytes(max);
    c.current = std::max<qint64>(parseBytes(readSmall(dir + QStringLiteral("memory.current"))), 0);
    c.reclaimable = statValue(readSmall(dir + QStringLiteral("memory.stat")), "file");
    return c;
}
std::optional<CgroupMemory> v1Level(const QString& dir) {
    const qint64 limit = parseBytes(readSmall(dir + QStringLiteral("memory.limit_in_bytes")));
    if (limit < 0) return std::nullopt;
    CgroupMemory c;
    c.max = limit >= cgroupV1NoLimit ? -1 : limit;
    c.current = std::max<qint64>(parseBytes(readSmall(dir + QStringLiteral("memory.usage_in_bytes"))), 0);
    c.reclaimable = v1Reclaimable(readSmall(dir + QStringLiteral("memory.stat")));
    return c;
}

// From the cgroup at `path` below `root` up to the root of its hierarchy.
template <typename Level>
void readHierarchy(const QString& root, QByteArray path, Level level, std::vector<CgroupMemory>& out) {
    while (!path.isEmpty()) {
        if (std::optional<CgroupMemory> c = level(root + QString::fromUtf8(path) + QLatin1Char('/'))) out.push_back(*c);
        if (path == "/") break;
        const qsizetype slash = path.lastIndexOf('/');
        path = slash <= 0 ? QByteArray("/") : path.left(slash);
    }
}

// Built on first use and returned by reference, so that an assignment through it lasts.
MemorySources& sourcesInForce() {
    static MemorySources sources;
    return sources;
}

}  // namespace

// With 8000 available, an address space of 5000 with 1000 used, and a cgroup limit of 3000 with
// 2500 used, 500 of it cache, the headrooms are 8000, 4000 and 1000, and the result is 1000.
qint64 leastAvailable(const MemoryFigures& f) {
    qint64 least = -1;
    auto take = [&](qint64 headroom) {
        // Usage above a limit must count as no room: a negative value would be read as unknown,
        // and so as fitting.
        headroom = std::max<qint64>(headroom, 0);
        least = least < 0 ? headroom : std::min(least, headroom);
    };
    if (f.memAvailable >= 0) take(f.memAvailable);
    if (f.addressSpaceLimit >= 0 && f.addressSpaceUsed >= 0) take(f.addressSpaceLimit - f.addressSpaceUsed);
    for (const CgroupMemory& c : f.cgroups)
        if (c.max >= 0) take(c.max - std::max<qint64>(c.current - c.reclaimable, 0));
    return least;
}

MemoryFigures readMemoryFigures(const MemorySources& sources) {
    MemoryFigures f;
    const QString proc = sources.proc + QLatin1Char('/');
    f.memAvailable = parseMemAvailable(readSmall(proc + QStringLiteral("meminfo")));
    f.addressSpaceLimit = parseAddressLimit(readSmall(proc + QStringLiteral("self/limits")));
    f.addressSpaceUsed = parseVmSize(readSmall(proc + QStringLiteral("self/status")));
    const QByteArray cgroup = readSmall(proc + QStringLiteral("self/cgroup"));
    // v2 at the top of the folder, or beside the v1 hierarchies in unified/; the root of
    // either has no memory.max of its own.
    const QByteArray unified = cgroupPath(cgroup);
    readHierarchy(sources.cgroups, unified, v2Level, f.cgroups);
    readHierarchy(sources.cgroups + QStringLiteral("/unified"), unified, v2Level, f.cgroups);
    readHierarchy(sources.cgroups + QStringLiteral("/memory"), cgroupPath(cgroup, "memory"), v1Level, f.cgroups);
    return f;
}

qint64 availableMemory() { return leastAvailable(readMemoryFigures(sourcesInForce())); }

void setMemorySources(const MemorySources& sources) { sourcesInForce() = sources; }

// Divides by 1024 until the value is below it, so 1536 gives "1.5 KB". Stopping at index 5 keeps
// within the table of units.
QString readableSize(qint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double v = double(bytes);
    int u = -1;
    while (v >= 1024 && u < 5) {
        v /= 1024;
        ++u;
    }
    return QStringLiteral("%1 %2").arg(v, 0, 'f', 1).arg(QLatin1String(units[u]));
}

QString tooLargeMessage(const QString& shownPath, qint64 fileSize, qint64 available) {
    return tooLargeMessage(shownPath, fileSize, pageFitsInMemory(fileSize, available).needed, available);
}

// The path is joined with + and not passed through arg, so a "%1" in a file name stays as it is.
QString tooLargeMessage(const QString& shownPath, qint64 fileSize, qint64 needed, qint64 available) {
    return QStringLiteral("The file ") + shownPath + QStringLiteral(" is too large to open.\r\nIt has ") +
           readableSize(fileSize) + QStringLiteral(", and a page of it needs about ") + readableSize(needed) +
           QStringLiteral(" of memory; ") + readableSize(available) + QStringLiteral(" are available.");
}
