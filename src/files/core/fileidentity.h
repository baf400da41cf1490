#pragma once
// Which file, in which state: what a page remembers of the file it last read or wrote, to
// tell whether another program has changed or replaced it since.
#include <QString>
#include <QtGlobal>

struct FileIdentity {
    bool known = false;  // false: no file, or it could not be examined
    quint64 device = 0, inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;  // nanoseconds since the epoch
    bool operator==(const FileIdentity& o) const {
        return known == o.known && device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs;
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// The identity of the file a path names now, following symbolic links (the file a save
// writes to). `known` is false when it does not exist or cannot be examined.
FileIdentity fileIdentityOf(const QString& path);
