#pragma once
// A folder for a target's files: in memory where there is a tmpfs (a disk's folder
// operations took most of a run's time), named for the process. A folder left by a process
// that is gone (a crash, or a run of single inputs, which ends without destructors) is
// removed when the next one starts.
#include <QDir>
#include <QString>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace fuzzscratch {

// <tmpfs or temp>/<name>-<pid>, made empty.
inline QString folder(const QString& name) {
    QDir base(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath());
    for (const QString& n : base.entryList({name + QStringLiteral("-*")}, QDir::Dirs)) {
        bool ok = false;
        const qint64 pid = n.mid(name.size() + 1).toLongLong(&ok);
        if (ok && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) QDir(base.filePath(n)).removeRecursively();
    }
    const QString mine = base.filePath(QStringLiteral("%1-%2").arg(name).arg(qint64(::getpid())));
    QDir(mine).removeRecursively();
    if (!QDir().mkpath(mine)) return QString();
    return mine;
}

}  // namespace fuzzscratch
