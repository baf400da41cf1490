#pragma once
// A fast hash of a file's bytes (XXH64 in parts, see HashKind), to tell whether a file whose stat
// changed still holds the same bytes, or one whose stat did not changed anyway. Not a
// defence against anyone crafting a collision: it guards against accidents only.
// Pure: Qt6::Core plus reading files. Measured: see bench/RESULTS.md (content hash row).
#include "base/progress.h"
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>
#include <atomic>

// Two kinds of file hash. Whole: XXH64 of all the bytes, what journals held before parts.
// Parts: the bytes cut into parts of contentHashPartBytes from the start (the file read's
// own parts), each hashed with XXH64; one part is its XXH64 (the same as Whole), more are
// XXH64 of their hashes (u64 little-endian each, in order) followed by the total size
// (u64). So the parts can be hashed on the threads that read them, while in the cache,
// and the same bytes always give the same value. Any byte changed changes its part's hash.
enum class HashKind : quint8 { Whole = 0, Parts = 1 };
constexpr qint64 contentHashPartBytes = qint64(4) << 20;
// A file is read for hashing in pieces of this many bytes: large enough that the reads cost
// nothing next to the hashing.
constexpr qsizetype contentHashReadBytes = qsizetype(1) << 20;

// XXH64, seed 0, added to in pieces.
class Xxh64 {
public:
    void add(QByteArrayView bytes);
    quint64 value() const;  // of everything added so far; adding may go on
    quint64 total() const { return total_; }
    static quint64 of(QByteArrayView bytes) {
        Xxh64 h;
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

// The Parts kind, added to in pieces (a file written block by block).
class ContentHash {
public:
    void add(QByteArrayView bytes);
    quint64 value() const;
    static quint64 of(QByteArrayView bytes) {
        ContentHash h;
        h.add(bytes);
        return h.value();
    }
    // The value from its parts' XXH64s (`parts` of them, the last maybe shorter), `total` bytes.
    static quint64 combine(const quint64* partHashes, qsizetype parts, qint64 total);

private:
    Xxh64 part_;             // the part being added to
    Xxh64 parts_;            // the hashes of the parts before the last whole one
    quint64 lastWhole_ = 0;  // the last whole part's hash, while nothing followed it
    qint64 wholeParts_ = 0;
    qint64 total_ = 0;
};

// A file's bytes hashed as `kind` says: the Parts kind in new journals, Whole to check one
// written before it.
quint64 contentHashOf(QByteArrayView bytes, HashKind kind);

// The hash of the file's bytes, read in pieces (memory stays small whatever its size).
// `progress` hears the bytes hashed of the file's size about every 4 MB. False with `error`
// set when it cannot be read, or when `cancel` became true or `progress` said stop (error
// empty); `hash` is then left as it was.
bool hashFile(const QString& path, quint64& hash, QString& error, const std::atomic<bool>* cancel = nullptr,
              const Progress& progress = {}, HashKind kind = HashKind::Parts);
