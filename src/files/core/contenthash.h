#pragma once
// A fast hash of a file's bytes (XXH64, seed 0), to tell whether a file whose stat
// changed still holds the same bytes, or one whose stat did not changed anyway. Not a
// defence against anyone crafting a collision: it guards against accidents only.
// Pure: Qt6::Core plus reading files. Measured: see bench/RESULTS.md (content hash row).
#include "base/progress.h"
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <atomic>

class ContentHash {
public:
    void add(QByteArrayView bytes);
    quint64 value() const;  // of everything added so far; adding may go on
    static quint64 of(QByteArrayView bytes) {
        ContentHash h;
        h.add(bytes);
        return h.value();
    }

private:
    quint64 v_[4] = {0x9E3779B185EBCA87ull + 0xC2B2AE3D27D4EB4Full, 0xC2B2AE3D27D4EB4Full, 0,
                     0 - 0x9E3779B185EBCA87ull};
    quint64 total_ = 0;
    unsigned char pending_[32];
    int pendingBytes_ = 0;
};

// The hash of the file's bytes, read in pieces (memory stays small whatever its size).
// `progress` hears the bytes hashed of the file's size about every 4 MB. False with `error`
// set when it cannot be read, or when `cancel` became true or `progress` said stop (error
// empty); `hash` is then left as it was.
bool hashFile(const QString& path, quint64& hash, QString& error, const std::atomic<bool>* cancel = nullptr,
              const Progress& progress = {});
