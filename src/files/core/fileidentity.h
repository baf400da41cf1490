#pragma once
// Which file, in which state: what a page remembers of the file it last read or wrote, to
// tell whether another program has changed or replaced it since. The one rule for that
// (operator==) serves Save, the journal's restore and the files handed to a running window.
#include <QString>
#include <QtGlobal>

struct stat;

struct FileIdentity {
    bool known = false;  // false: no file, or it could not be examined
    quint64 device = 0, inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;  // nanoseconds since the epoch
    // The inode's status change time, in nanoseconds since the epoch. The kernel sets it on
    // every write, rename or utimensat and no program can set it back, so a file rewritten
    // in place at its old size with its mtime put back still shows. Unknown in journals
    // written before it was kept.
    bool ctimeKnown = false;
    qint64 ctimeNs = 0;

    // The same file in the same state: both unknown, or both known with the same device,
    // inode, size, mtime and, where both sides know it, ctime. A ctime one side lacks (an
    // old journal's record) is not held against it: the rest decides, and the journal's
    // content hash where it has one.
    bool operator==(const FileIdentity& o) const {
        if (known != o.known) return false;
        if (!known) return true;
        return device == o.device && inode == o.inode && size == o.size && mtimeNs == o.mtimeNs &&
               (!ctimeKnown || !o.ctimeKnown || ctimeNs == o.ctimeNs);
    }
    bool operator!=(const FileIdentity& o) const { return !(*this == o); }
};

// What a page last did with the file its identity names: read it (Open, a file handed to
// the window, a restore that read it) or wrote it (Save). Unknown: a journal from before
// this was kept. The changed-file question says which.
enum class FileContact : quint8 { Unknown, Loaded, Saved };

// The identity of the file a path names now, following symbolic links (the file a save
// writes to). `known` is false when it does not exist or cannot be examined.
FileIdentity fileIdentityOf(const QString& path);
// The identity of what `st` describes (fstat of an open file): known, ctime included.
FileIdentity fileIdentityOf(const struct stat& st);
