/*
 * Takes the identity from one stat call, so device, inode, size and time describe the same moment;
 * an empty path or a failed call leaves the defaults.
 */
#include "files/core/fileidentity.h"
#include <QFile>
#include <sys/stat.h>

FileIdentity fileIdentityOf(const QString& path) {
    FileIdentity id;
    struct stat st {};
    const QByteArray native = QFile::encodeName(path);
    if (path.isEmpty() || ::stat(native.constData(), &st) != 0) return id;
    id.known = true;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}
