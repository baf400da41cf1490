#pragma once
// The two calls that make what was written survive a power cut: fdatasync(2) of a file's
// bytes, and fsync(2) of a folder, which makes a rename into it or a new name in it durable.
// Every durable step (a journal's compaction, a base copy, a Save, the manifest) syncs
// through here, so a test can stand in for the disk and know which writes a power cut would
// keep; the program uses the POSIX calls.
//
// Return 0, or -1 with errno set, as the POSIX calls do. Nothing throws.
#include <QByteArray>

namespace durable {

class Syncs {
public:
    virtual ~Syncs() = default;
    virtual int syncData(int fd) = 0;
    virtual int syncFolder(const QByteArray& path) = 0;
};

int syncData(int fd);
// Opens the folder read-only and fsyncs it.
int syncFolder(const QByteArray& path);

// For tests: the calls above go to `s` until it is set back to nullptr (the POSIX calls).
// Set and cleared while nothing else syncs.
void setSyncs(Syncs* s);

}  // namespace durable
