/*
 * Computes XXH64 over bytes that arrive in pieces of any size, and builds a second-level hash on
 * top of it. Xxh64 folds 32-byte stripes into four lanes and holds back the remainder, which
 * value() mixes in with the length. ContentHash hashes part after part with Xxh64 and feeds the
 * parts' hashes, then the total size, to another one. hashFile drives either kind over a file's
 * reads, checking for a stop between them.
 */
#include "files/core/contenthash.h"
#include <QFile>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace {

// The starting lanes of Xxh64 in the header are written out from P1 and P2, so the two places must
// agree.
constexpr quint64 P1 = 0x9E3779B185EBCA87ull, P2 = 0xC2B2AE3D27D4EB4Full, P3 = 0x165667B19E3779F9ull,
                  P4 = 0x85EBCA77C2B2AE63ull, P5 = 0x27D4EB2F165667C5ull;

// r must be 1 to 63: at 0 the right shift would be by 64, which is undefined.
inline quint64 rotl(quint64 x, int r) { return (x << r) | (x >> (64 - r)); }
// The copy allows any alignment of p, and the fixed byte order gives the same hash on every
// machine.
inline quint64 read64(const unsigned char* p) {
    quint64 v;
    std::memcpy(&v, p, 8);
    return qFromLittleEndian(v);
}
inline quint32 read32(const unsigned char* p) {
    quint32 v;
    std::memcpy(&v, p, 4);
    return qFromLittleEndian(v);
}
inline quint64 round(quint64 acc, quint64 input) { return rotl(acc + input * P2, 31) * P1; }
inline quint64 merge(quint64 h, quint64 v) { return (h ^ round(0, v)) * P1 + P4; }

}  // namespace

// Between calls fewer than 32 bytes wait in pending_. With 20 waiting, 50 more bytes first give 12
// to complete that stripe, then one stripe of 32 straight from the input, and 6 wait again.
void Xxh64::add(QByteArrayView bytes) {
    auto p = reinterpret_cast<const unsigned char*>(bytes.data());
    qsizetype n = bytes.size();
    if (n == 0) return;  // an empty view may hold no pointer at all, not even for memcpy
    total_ += quint64(n);
    auto stripe = [this](const unsigned char* s) {
        for (int i = 0; i < 4; ++i) v_[i] = round(v_[i], read64(s + 8 * i));
    };
    if (pendingBytes_) {
        const int take = int(std::min<qsizetype>(32 - pendingBytes_, n));
        std::memcpy(pending_ + pendingBytes_, p, size_t(take));
        pendingBytes_ += take;
        p += take;
        n -= take;
        // Going on with the stripe still short would reset pendingBytes_ to 0 below and lose the
        // bytes gathered.
        if (pendingBytes_ < 32) return;
        stripe(pending_);
        pendingBytes_ = 0;
    }
    // The lanes in registers: a store to v_ may alias the bytes read, which kept them in
    // memory.
    quint64 v0 = v_[0], v1 = v_[1], v2 = v_[2], v3 = v_[3];
    for (; n >= 32; p += 32, n -= 32) {
        v0 = round(v0, read64(p));
        v1 = round(v1, read64(p + 8));
        v2 = round(v2, read64(p + 16));
        v3 = round(v3, read64(p + 24));
    }
    v_[0] = v0;
    v_[1] = v1;
    v_[2] = v2;
    v_[3] = v3;
    std::memcpy(pending_, p, size_t(n));
    pendingBytes_ = int(n);
}

quint64 Xxh64::value() const {
    quint64 h;
    if (total_ >= 32) {
        h = rotl(v_[0], 1) + rotl(v_[1], 7) + rotl(v_[2], 12) + rotl(v_[3], 18);
        for (quint64 v : v_) h = merge(h, v);
    } else {
        h = v_[2] + P5;  // v_[2] starts as the seed
    }
    h += total_;
    const unsigned char* p = pending_;
    int n = pendingBytes_;
    // The remainder goes in by eights, then a four, then single bytes: 15 bytes are 8 + 4 + 3
    // singles.
    for (; n >= 8; p += 8, n -= 8) h = rotl(h ^ round(0, read64(p)), 27) * P1 + P4;
    if (n >= 4) {
        h = rotl(h ^ (quint64(read32(p)) * P1), 23) * P2 + P3;
        p += 4;
        n -= 4;
    }
    for (; n > 0; ++p, --n) h = rotl(h ^ (quint64(*p) * P5), 11) * P1;
    h ^= h >> 33;
    h *= P2;
    h ^= h >> 29;
    h *= P3;
    h ^= h >> 32;
    return h;
}

// A full part is closed only when more bytes come, so exactly 4 MiB still counts as one part and
// keeps its plain XXH64. After 9 MiB parts_ has taken the first hash, lastWhole_ holds the second
// and part_ the last 1 MiB.
void ContentHash::add(QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        if (part_.total() == quint64(contentHashPartBytes)) {
            // A part before this one: its hash goes into the parts' hash.
            if (wholeParts_ > 0) parts_.add(QByteArrayView(reinterpret_cast<const char*>(&lastWhole_), 8));
            lastWhole_ = qToLittleEndian(part_.value());
            ++wholeParts_;
            part_ = Xxh64();
        }
        // Never fills a part past its size, which the equality test above relies on.
        const qsizetype take = qsizetype(std::min<qint64>(bytes.size(), contentHashPartBytes - qint64(part_.total())));
        part_.add(bytes.first(take));
        bytes = bytes.sliced(take);
        total_ += take;
    }
}

quint64 ContentHash::value() const {
    if (wholeParts_ == 0) return part_.value();  // one part at most
    if (wholeParts_ == 1 && part_.total() == 0) return qFromLittleEndian(lastWhole_);
    // Finishes on a copy, so that parts_ stays fit for further adding.
    Xxh64 h = parts_;
    h.add(QByteArrayView(reinterpret_cast<const char*>(&lastWhole_), 8));
    if (part_.total() > 0) {
        const quint64 last = qToLittleEndian(part_.value());
        h.add(QByteArrayView(reinterpret_cast<const char*>(&last), 8));
    }
    const quint64 total = qToLittleEndian(quint64(total_));
    h.add(QByteArrayView(reinterpret_cast<const char*>(&total), 8));
    return h.value();
}

// Must feed the same words in the same order as value(), or one file would get two hashes.
quint64 ContentHash::combine(const quint64* partHashes, qsizetype parts, qint64 total) {
    if (parts <= 1) return parts == 1 ? partHashes[0] : Xxh64().value();
    Xxh64 h;
    for (qsizetype k = 0; k < parts; ++k) {
        const quint64 v = qToLittleEndian(partHashes[k]);
        h.add(QByteArrayView(reinterpret_cast<const char*>(&v), 8));
    }
    const quint64 t = qToLittleEndian(quint64(total));
    h.add(QByteArrayView(reinterpret_cast<const char*>(&t), 8));
    return h.value();
}

quint64 contentHashOf(QByteArrayView bytes, HashKind kind) {
    return kind == HashKind::Whole ? Xxh64::of(bytes) : ContentHash::of(bytes);
}

bool hashFile(const QString& path, quint64& hash, QString& error, const std::atomic<bool>* cancel,
              const Progress& progress, HashKind kind) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = f.errorString();
        return false;
    }
    QByteArray buf(contentHashReadBytes, Qt::Uninitialized);
    ContentHash parts;
    Xxh64 whole;
    const qint64 size = f.size();
    qint64 done = 0, reported = 0;
    for (;;) {
        // Cancelling is looked at before each read, progress only after another progressStepBytes.
        // The total is raised to done in case the file yields more than its size said.
        if ((cancel && cancel->load(std::memory_order_relaxed)) ||
            (done - reported >= progressStepBytes && !keepGoing(progress, reported = done, std::max(size, done)))) {
            error.clear();
            return false;
        }
        const qint64 got = f.read(buf.data(), buf.size());
        if (got < 0) {
            error = f.errorString();
            return false;
        }
        if (got == 0) break;
        if (kind == HashKind::Whole)
            whole.add(QByteArrayView(buf.constData(), got));
        else
            parts.add(QByteArrayView(buf.constData(), got));
        done += got;
    }
    if (!keepGoing(progress, done, std::max(size, done))) {
        error.clear();
        return false;
    }
    hash = kind == HashKind::Whole ? whole.value() : parts.value();
    return true;
}
