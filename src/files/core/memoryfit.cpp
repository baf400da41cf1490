#include "files/core/memoryfit.h"
#include <QFile>
#include <algorithm>
#include <limits>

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

MemoryFit conversionFitsInMemory(qint64 extraBytes, qint64 available) {
    MemoryFit r;
    r.needed = std::max<qint64>(extraBytes, 0);
    r.fits = available < 0 || r.needed <= available;
    return r;
}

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

qint64 availableMemory() {
    QFile f(QStringLiteral("/proc/meminfo"));
    // A file of the proc file system reports size 0: read what it gives.
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return parseMemAvailable(f.read(1 << 16));
}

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

QString tooLargeMessage(const QString& shownPath, qint64 fileSize, qint64 needed, qint64 available) {
    return QStringLiteral("The file ") + shownPath + QStringLiteral(" is too large to open.\r\nIt has ") +
           readableSize(fileSize) + QStringLiteral(", and a page of it needs about ") + readableSize(needed) +
           QStringLiteral(" of memory; ") + readableSize(available) + QStringLiteral(" are available.");
}
