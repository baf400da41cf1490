#include "recovery/core/record.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

namespace recovery {

namespace {

// Castagnoli polynomial, reflected; one table lookup per byte, far above what anyone types.
const std::array<quint32, 256>& crcTable() {
    static const std::array<quint32, 256> t = [] {
        std::array<quint32, 256> a{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
            a[i] = c;
        }
        return a;
    }();
    return t;
}

void put64(QByteArray& out, quint64 v) {
    for (int i = 0; i < 8; ++i) out.append(char((v >> (8 * i)) & 0xFF));
}
quint64 get(const char* p, int n) {
    quint64 v = 0;
    for (int i = 0; i < n; ++i) v |= quint64(quint8(p[i])) << (8 * i);
    return v;
}

// A bounded reader over one payload: every read checks what is left.
struct Cursor {
    const char* p;
    qsizetype left;
    bool ok = true;
    quint64 take(int n) {
        if (!ok || left < n) {
            ok = false;
            return 0;
        }
        const quint64 v = get(p, n);
        p += n;
        left -= n;
        return v;
    }
};

// A file's identity as every record that names one lays it out: device, inode, size and
// modification time, u64 each. Its ctime came later: each record puts it where a journal
// of before reads as having none (see the record types), so an old journal still reads.
void putIdentity(QByteArray& out, const FileIdentity& id) {
    put64(out, id.device);
    put64(out, id.inode);
    put64(out, quint64(id.size));
    put64(out, quint64(id.mtimeNs));
}
FileIdentity takeIdentity(Cursor& c, bool known) {
    FileIdentity id;
    id.known = known;
    id.device = c.take(8);
    id.inode = c.take(8);
    id.size = qint64(c.take(8));
    id.mtimeNs = qint64(c.take(8));
    return id;
}
bool writesCtime(const FileIdentity& id) { return id.known && id.ctimeKnown; }
void takeCtime(Cursor& c, FileIdentity& id) {
    id.ctimeNs = qint64(c.take(8));
    id.ctimeKnown = c.ok;
}

constexpr quint8 baseHasFile = 1, baseHasCopy = 2, baseHasCtime = 4;
constexpr quint8 batchFirst = 1, batchLast = 2;
constexpr quint8 partsHashBit = 0x80;  // in a BaseCopy's kind
constexpr quint8 ctimeBit = 0x40;      // in a BaseCopy's kind: the file's ctime follows the hash

void putVarint(QByteArray& out, quint64 v) {
    char b[10];
    int n = 0;
    do {
        const quint8 low = quint8(v & 0x7F);
        v >>= 7;
        b[n++] = char(v ? (low | 0x80) : low);
    } while (v);
    out.append(b, n);
}

// A varint of at most 63 bits read from `c`; anything longer or cut short fails it.
qint64 takeVarint(Cursor& c) {
    if (c.ok && c.left > 0 && !(quint8(*c.p) & 0x80)) {  // most are one byte
        --c.left;
        return quint8(*c.p++);
    }
    quint64 v = 0;
    for (int shift = 0; c.ok; shift += 7) {
        if (shift > 56) {
            c.ok = false;
            break;
        }
        const quint64 b = c.take(1);
        if (!c.ok) break;
        v |= (b & 0x7F) << shift;
        if (!(b & 0x80)) return v >> 62 ? (c.ok = false, 0) : qint64(v);
    }
    return 0;
}

}  // namespace

namespace {
// An edit in Batch::packed's form at `w` (room for 30 bytes); returns the end.
char* packEdit(char* w, qint64 gap, qint64 removed, quint64 code) {
    for (quint64 v : {quint64(gap), quint64(removed), code}) {
        for (; v >= 0x80; v >>= 7) *w++ = char(quint8(v) | 0x80);
        *w++ = char(v);
    }
    return w;
}
}  // namespace

namespace {
std::atomic<qint64> spacing{Batch::markEvery};
}  // namespace

qint64 Batch::markSpacing() { return spacing.load(std::memory_order_relaxed); }

void Batch::setMarkSpacing(qint64 edits) { spacing.store(std::max<qint64>(edits, 1), std::memory_order_relaxed); }

void Batch::push(const BatchEdit& e) {
    char b[30];
    const char* end = packEdit(b, e.pos - this->end, e.removed, e.from < 0 ? 0 : quint64(e.inserted) + 1);
    const qsizetype at = packed.size();
    packed.append(b, qsizetype(end - b));
    noteEdit(e, at);
}

void Batch::noteEdit(const BatchEdit& e, qsizetype packedAt) {
    const qint64 gap = count == 0 ? 0 : e.pos - end;
    if (count >= nextMark && gap >= 8) {
        marks.push_back({packedAt, count, end, literalEnd});
        measures.emplace_back();
        nextMark = count + markSpacing();
    }
    if (measures.empty()) measures.emplace_back();
    measures.back().add(e.pos, e.removed, e.inserted);
    if (e.from >= 0) literalEnd += e.inserted;
    closeBytes += e.inserted + (gap < closeGapBytes ? gap : 0);
    if (count == 0) first = e;
    last = e;
    ++count;
    end = e.pos + e.removed;
}

std::vector<BatchEdit> Batch::edits() const {
    std::vector<BatchEdit> out;
    out.reserve(size_t(count));
    Reader r(*this);
    for (BatchEdit e; r.next(e);) out.push_back(e);
    return out;
}

namespace {
quint32 crc32cTable(const char* p, qsizetype n, quint32 c) {
    const auto& t = crcTable();
    for (qsizetype i = 0; i < n; ++i) c = t[(c ^ quint8(p[i])) & 0xFF] ^ (c >> 8);
    return c;
}
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// SSE4.2's crc32 instruction computes this very polynomial, eight bytes at a time: a whole
// page's text journalled (a case conversion) costs a tenth of the table's time.
__attribute__((target("sse4.2"))) quint32 crc32cSse42(const char* p, qsizetype n, quint32 c) {
    quint64 c64 = c;
    for (; n >= 8; p += 8, n -= 8) {
        quint64 v;
        std::memcpy(&v, p, 8);
        c64 = __builtin_ia32_crc32di(c64, v);
    }
    c = quint32(c64);
    for (; n > 0; ++p, --n) c = __builtin_ia32_crc32qi(c, quint8(*p));
    return c;
}
bool haveSse42() {
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("sse4.2"));
    return have;
}
#endif
}  // namespace

quint32 crc32c(QByteArrayView bytes, quint32 crc) {
    crc = ~crc;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    if (haveSse42()) return ~crc32cSse42(bytes.data(), bytes.size(), crc);
#endif
    return ~crc32cTable(bytes.data(), bytes.size(), crc);
}

namespace {
// One record written at the end of `out` in place: header, the payload's two parts, CRC.
void appendRecord(QByteArray& out, quint64 sequence, quint8 type, QByteArrayView head, QByteArrayView tail = {}) {
    const qsizetype payload = head.size() + tail.size();
    const qsizetype start = out.size();
    out.resize(start + recordHeaderBytes + payload + recordTrailerBytes);
    char* p = out.data() + start;
    auto put = [&p](quint64 v, int n) {
        for (int i = 0; i < n; ++i) *p++ = char((v >> (8 * i)) & 0xFF);
    };
    put(recordMagic, 4);
    put(quint32(payload), 4);
    put(sequence, 8);
    *p++ = char(type);
    if (!head.isEmpty()) std::memcpy(p, head.data(), size_t(head.size()));
    p += head.size();
    if (!tail.isEmpty()) std::memcpy(p, tail.data(), size_t(tail.size()));
    p += tail.size();
    const char* covered = out.constData() + start + 4;
    put(crc32c(QByteArrayView(covered, p - covered)), 4);
}
std::array<char, 16> le64s(quint64 a, quint64 b) {
    std::array<char, 16> v{};
    for (int i = 0; i < 8; ++i) {
        v[size_t(i)] = char((a >> (8 * i)) & 0xFF);
        v[size_t(8 + i)] = char((b >> (8 * i)) & 0xFF);
    }
    return v;
}
}  // namespace

QByteArray encodeRecord(quint64 sequence, quint8 type, QByteArrayView payload) {
    QByteArray out;
    appendRecord(out, sequence, type, payload);
    return out;
}

// Each record type has its encoder and, beside it, its decoder: a decoder reads one
// record's payload (whole, its CRC checked) into the reader's state and says whether it is
// sound. The table after them names the decoder of each type.
namespace {
// The reader's state between one record and the next.
struct Reading {
    Replay r;
    qsizetype at = 0;  // where the record being read starts
    // The step that an Undo may take back: the last batch or Undo, while nothing followed.
    quint64 lastStep = 0;
    // A batch whose last part has not come yet, where it began, and the end of its last edit.
    std::shared_ptr<Batch> open;
    quint64 openSequence = 0;
    qsizetype openAt = 0;
    bool openChanges = false;  // some edit of it removes or inserts a byte
    // Stops the reading here, keeping what came before; 0, for checkFrame to return.
    qsizetype stop(const QString& why) {
        r.damaged = true;
        r.problem = why;
        return 0;
    }
};
using Decoder = bool (*)(Reading&, Cursor&, quint64 sequence, RecordType type);
}  // namespace

// ---- Insert ----
void appendInsert(QByteArray& out, quint64 sequence, qint64 pos, QByteArrayView bytes) {
    const std::array<char, 16> v = le64s(quint64(pos), 0);
    appendRecord(out, sequence, quint8(RecordType::Insert), QByteArrayView(v.data(), 8), bytes);
}

QByteArray encodeInsert(quint64 sequence, qint64 pos, QByteArrayView bytes) {
    QByteArray out;
    appendInsert(out, sequence, pos, bytes);
    return out;
}

namespace {
bool decodeInsert(Reading& s, Cursor& c, quint64 sequence, RecordType) {
    EditRecord e;
    e.insert = true;
    e.pos = qint64(c.take(8));
    e.bytes = QByteArray(c.p, c.ok ? c.left : 0);
    e.length = e.bytes.size();
    e.sequence = sequence;
    s.lastStep = 0;
    if (!c.ok || e.pos < 0) return false;
    s.r.edits.push_back(std::move(e));
    return true;
}
}  // namespace

// ---- Delete ----
void appendDelete(QByteArray& out, quint64 sequence, qint64 pos, qint64 length) {
    const std::array<char, 16> v = le64s(quint64(pos), quint64(length));
    appendRecord(out, sequence, quint8(RecordType::Delete), QByteArrayView(v.data(), 16));
}

QByteArray encodeDelete(quint64 sequence, qint64 pos, qint64 length) {
    QByteArray out;
    appendDelete(out, sequence, pos, length);
    return out;
}

namespace {
bool decodeDelete(Reading& s, Cursor& c, quint64 sequence, RecordType) {
    EditRecord e;
    e.insert = false;
    e.pos = qint64(c.take(8));
    e.length = qint64(c.take(8));
    e.sequence = sequence;
    s.lastStep = 0;
    if (!(c.ok && c.left == 0 && e.pos >= 0 && e.length >= 0)) return false;
    s.r.edits.push_back(std::move(e));
    return true;
}
}  // namespace

// ---- Checkpoint and Saved: a base ----
QByteArray encodeBase(quint64 sequence, const Base& base, bool saved) {
    QByteArray p;
    const bool ctime = writesCtime(base.file);
    p.append(char((base.file.known ? baseHasFile : 0) | (base.hasCopy ? baseHasCopy : 0) | (ctime ? baseHasCtime : 0)));
    putIdentity(p, base.file);
    if (ctime) put64(p, quint64(base.file.ctimeNs));
    put64(p, quint64(base.textBytes));
    if (base.hasCopy) p.append(base.copy);
    return encodeRecord(sequence, quint8(saved ? RecordType::Saved : RecordType::Checkpoint), p);
}

namespace {
// Checkpoint and Saved alike.
bool decodeBase(Reading& s, Cursor& c, quint64, RecordType type) {
    Base b;
    const quint8 flags = quint8(c.take(1));
    b.file = takeIdentity(c, flags & baseHasFile);
    if (flags & baseHasCtime) takeCtime(c, b.file);
    b.textBytes = qint64(c.take(8));
    b.hasCopy = flags & baseHasCopy;
    if (b.hasCopy && c.ok) b.copy = QByteArray(c.p, c.left);
    const bool sound = c.ok && b.textBytes >= 0 && (!b.hasCopy || b.copy.size() == b.textBytes) &&
                       (b.hasCopy || c.left == 0) && (b.hasCopy || b.file.known);
    if (!sound) return false;
    s.r.hasBase = true;
    s.r.base = std::move(b);
    s.r.baseSaved = type == RecordType::Saved;
    s.r.edits.clear();  // the base holds them
    s.lastStep = 0;
    return true;
}
}  // namespace

// ---- FileHash ----
QByteArray encodeFileHash(quint64 sequence, const FileIdentity& file, quint64 hash, HashKind kind) {
    QByteArray p;
    putIdentity(p, file);
    put64(p, hash);
    // The kind is written whenever the ctime follows it.
    if (kind != HashKind::Whole || writesCtime(file)) p.append(char(kind));
    if (writesCtime(file)) put64(p, quint64(file.ctimeNs));
    return encodeRecord(sequence, quint8(RecordType::FileHash), p);
}

namespace {
bool decodeFileHash(Reading& s, Cursor& c, quint64, RecordType) {
    FileIdentity id = takeIdentity(c, true);
    const quint64 hash = c.take(8);
    const bool withCtime = c.ok && c.left == 9;
    const quint8 kind = c.ok && (c.left == 1 || withCtime) ? quint8(c.take(1)) : quint8(HashKind::Whole);
    if (withCtime) takeCtime(c, id);
    if (!(c.ok && c.left == 0 && kind <= quint8(HashKind::Parts))) return false;
    // For another base (one written since): sound, and of no use.
    if (s.r.hasBase && s.r.base.file == id) {
        s.r.base.hashKnown = true;
        s.r.base.hash = hash;
        s.r.base.hashKind = HashKind(kind);
    }
    return true;
}
}  // namespace

// ---- Undo ----
QByteArray encodeUndo(quint64 sequence, quint64 undoes) {
    QByteArray p;
    put64(p, undoes);
    return encodeRecord(sequence, quint8(RecordType::Undo), p);
}

namespace {
bool decodeUndo(Reading& s, Cursor& c, quint64 sequence, RecordType) {
    EditRecord e;
    e.kind = EditRecord::Kind::Undo;
    e.sequence = sequence;
    e.undoes = c.take(8);
    // Only the last step can be taken back, and only one that is a step here too.
    const bool sound = c.ok && c.left == 0 && s.lastStep != 0 && e.undoes == s.lastStep;
    if (!sound) return false;
    s.r.edits.push_back(std::move(e));
    s.lastStep = sequence;
    return true;
}
}  // namespace

// ---- Batch ----
namespace {
// Bounds on one encoded edit, so that a part stays far below what a reader believes: a
// literal is cut into edits of this many bytes; a run of the shared text around short gaps
// into edits of this many gaps.
constexpr qsizetype literalPiece = 64 * 1024;
constexpr qsizetype gapsPerEdit = 4096;
constexpr qsizetype longestGap = 64;
}  // namespace

BatchEncoder::BatchEncoder(quint64 firstSequence, QByteArrayView shared, qsizetype partBytes)
    : shared_(shared), partBytes_(std::clamp<qsizetype>(partBytes, 1, maxPayloadBytes / 2)), sequence_(firstSequence) {
    qsizetype at = 0;
    for (;;) {
        const qsizetype n = std::min(shared.size() - at, partBytes_);
        startPart(shared.sliced(at, n));
        at += n;
        if (at >= shared.size()) break;
        closePart(false);
    }
}

void BatchEncoder::startPart(QByteArrayView shared) {
    payload_.resize(0);
    payload_.append(char(0));  // the flags, set when the part is closed
    putVarint(payload_, quint64(shared.size()));
    payload_.append(shared.data(), shared.size());
}

void BatchEncoder::closePart(bool last) {
    payload_[0] = char((first_ ? batchFirst : 0) | (last ? batchLast : 0));
    appendRecord(done_, sequence_++, quint8(RecordType::Batch), payload_);
    first_ = false;
    if (!last) startPart({});
}

void BatchEncoder::putEdit(qint64 gap, qint64 removed, int form, QByteArrayView literal,
                           const std::vector<qsizetype>& gaps) {
    putVarint(payload_, quint64(gap));
    putVarint(payload_, quint64(removed));
    putVarint(payload_, quint64(form));
    if (form == 1) {
        putVarint(payload_, quint64(literal.size()));
        payload_.append(literal.data(), literal.size());
    } else if (form == 2) {
        // `gaps` holds start and end of each gap inside `literal`.
        putVarint(payload_, quint64(gaps.size() / 2));
        for (size_t k = 0; k < gaps.size(); k += 2) {
            putVarint(payload_, quint64(gaps[k + 1] - gaps[k]));
            payload_.append(literal.data() + gaps[k], gaps[k + 1] - gaps[k]);
        }
    }
    if (payload_.size() >= partBytes_) closePart(false);
}

bool BatchEncoder::add(qint64 pos, qint64 removed, QByteArrayView inserted) {
    if (finished_ || pos < end_ || removed < 0) return false;
    qint64 gap = pos - end_;
    end_ = pos + removed;
    const QByteArrayView r = shared_;
    std::vector<qsizetype> gaps;
    // Edits after the first of a split one remove nothing and follow it at once: the pieces
    // of new text put in one after another are the same text.
    qsizetype at = 0;
    do {
        const QByteArrayView rest = inserted.sliced(at);
        if (rest == r) {
            putEdit(gap, removed, 0, {}, gaps);
            break;
        }
        gaps.clear();
        qsizetype p = r.size();
        if (!r.isEmpty() && rest.startsWith(r)) {
            while (qsizetype(gaps.size()) < 2 * gapsPerEdit) {
                const qsizetype next = rest.indexOf(r, p);
                if (next < 0 || next - p > longestGap) break;
                gaps.push_back(p);
                gaps.push_back(next);
                p = next + r.size();
            }
        }
        if (!gaps.empty()) {
            putEdit(gap, removed, 2, rest, gaps);
            at += p;
        } else {
            // Up to where the shared text appears again, within a bounded piece.
            qsizetype n = r.isEmpty() ? -1 : rest.indexOf(r, 1);
            if (n < 0 || n > literalPiece) n = std::min(rest.size(), literalPiece);
            putEdit(gap, removed, 1, rest.first(n), gaps);
            at += n;
        }
        gap = removed = 0;
    } while (at < inserted.size());
    return true;
}

void BatchEncoder::finish() {
    if (finished_) return;
    closePart(true);
    finished_ = true;
}

namespace {
// The edits most batches are made of, taken in a loop of their own: gap, removed length and
// form one byte each, the shared text put in. Packed, they are the same three bytes. Held in
// locals, as a store through `w` could alias the batch's fields. Stops before an edit of any
// other kind, and before one that takes a mark (the general path notes it), for the general
// path to take.
void takeCommonEdits(Batch& b, Cursor& c, char*& w, bool& changes) {
    const uchar* p = reinterpret_cast<const uchar*>(c.p);
    const uchar* const end = p + c.left;
    qint64 at = b.end, count = b.count, close = b.closeBytes, lastPos = -1, lastRemoved = 0;
    const qint64 shared = b.shared.size(), nextMark = b.nextMark;
    bool changed = changes;
    char* out = w;
    text::ReplaceBatch::Measure m = b.measures.back();
    // Sixteen at a time while no mark falls among them: a record of nothing else is read at
    // about the speed of a copy.
    constexpr int many = 16;
    static_assert(Batch::closeGapBytes == 0x80, "a gap of one varint byte is counted whole");
    while (end - p >= 3 * many && count + many <= nextMark && at < qint64(1) << 61 && shared > 0 &&
           m.lastEnd == at) {
        unsigned high = 0, forms = 0, gaps = 0, removed = 0, copied = 0, kept = 0;
        for (int i = 0; i < many; ++i) {
            high |= p[3 * i] | p[3 * i + 1];
            forms |= p[3 * i + 2];
            gaps += p[3 * i];
            removed += p[3 * i + 1];
            const bool keep = p[3 * i] >= text::ReplaceBatch::kCopyGap;
            copied += keep ? 0 : p[3 * i];
            kept += keep ? 1 : 0;
        }
        if ((high & 0x80) || forms) break;
        std::memcpy(out, p, 3 * many);
        const qint64 lastRemovedHere = p[3 * many - 2];
        out += 3 * many;
        p += 3 * many;
        close += many * shared + gaps;
        changed = changed || removed > 0 || shared > 0;
        at += gaps + removed;
        m.body += copied + many * shared;
        m.kept += kept;
        m.shift += many * shared - qint64(removed);
        m.lastEnd = at;
        lastPos = at - lastRemovedHere;
        lastRemoved = lastRemovedHere;
        count += many;
    }
    while (end - p >= 3 && ((p[0] | p[1] | p[2]) & 0x80) == 0 && p[2] == 0) {
        const qint64 gap = p[0], removed = p[1], pos = at + gap;
        if ((count >= nextMark && gap >= 8) || (pos + removed) >> 62) break;
        out[0] = char(p[0]);
        out[1] = char(p[1]);
        out[2] = 0;
        out += 3;
        p += 3;
        close += shared + gap;
        changed = changed || removed > 0 || shared > 0;
        lastPos = pos;
        lastRemoved = removed;
        at = pos + removed;
        m.add(pos, removed, shared);
        ++count;
    }
    if (lastPos < 0) return;
    b.measures.back() = m;
    c.left -= qsizetype(reinterpret_cast<const char*>(p) - c.p);
    c.p = reinterpret_cast<const char*>(p);
    w = out;
    b.end = at;
    b.count = count;
    b.closeBytes = close;
    b.last = BatchEdit{lastPos, lastRemoved, shared, -1};
    changes = changed;
}
}  // namespace

namespace {
// A batch may hold no more new bytes than this (a damaged record cannot ask for more).
constexpr qint64 batchLiteralLimit = qint64(4) << 30;

// A varint length and that many bytes, appended to the batch's literals.
bool takeLiteral(Batch& b, Cursor& c) {
    const qint64 k = takeVarint(c);
    if (!c.ok || k > c.left || b.literals.size() + k > batchLiteralLimit) return false;
    b.literals.append(c.p, qsizetype(k));
    c.p += k;
    c.left -= k;
    return true;
}

// An edit's new bytes in its form (see RecordType::Batch).
bool takeInserted(Batch& b, Cursor& c, qint64 form, BatchEdit& e) {
    if (form == 0) {
        e.inserted = b.shared.size();
        return true;
    }
    e.from = b.literals.size();
    bool sound = false;
    if (form == 1) {
        sound = takeLiteral(b, c);
    } else if (form == 2) {
        const qint64 gaps = takeVarint(c);
        sound = c.ok && gaps >= 1 && gaps <= c.left &&
                b.literals.size() + (gaps + 1) * b.shared.size() <= batchLiteralLimit;
        if (sound) b.literals.append(b.shared);
        for (qint64 k = 0; sound && k < gaps; ++k) {
            sound = takeLiteral(b, c);
            if (sound) b.literals.append(b.shared);
        }
    }
    e.inserted = b.literals.size() - e.from;
    return sound;
}

// One edit of any form, packed at `w` (which moves on), the packed bytes grown when a long
// literal's length needs more room than its form took.
bool takeEdit(Batch& b, Cursor& c, char*& w, bool& changes) {
    BatchEdit e;
    const qint64 gap = takeVarint(c);
    e.removed = takeVarint(c);
    const qint64 form = takeVarint(c);
    e.pos = b.end + gap;
    if (!(c.ok && e.pos >= b.end && e.pos + e.removed >= e.pos && (e.pos + e.removed) >> 62 == 0)) return false;
    if (!takeInserted(b, c, form, e)) return false;
    changes = changes || e.removed > 0 || e.inserted > 0;
    if (b.packed.constData() + b.packed.size() - w < 30) {
        const qsizetype at = w - b.packed.constData();
        b.packed.resize(b.packed.size() + c.left + 64);
        w = b.packed.data() + at;
    }
    const qsizetype packedAt = w - b.packed.constData();
    w = packEdit(w, gap, e.removed, e.from < 0 ? 0 : quint64(e.inserted) + 1);
    b.noteEdit(e, packedAt);
    return true;
}

// The rest of a part's payload: its edits, packed onto the batch's.
bool takeEdits(Batch& b, Cursor& c, bool& changes) {
    // Packed, an edit takes no more bytes than it took here (its literal's length goes into
    // its form's place): room for them all at once, written through a pointer, cut back after.
    const qsizetype packedBefore = b.packed.size();
    if (b.packed.capacity() < packedBefore + c.left + 32)
        b.packed.reserve(std::max(packedBefore + c.left + 32, b.packed.capacity() * 2));
    b.packed.resize(packedBefore + c.left + 32);
    char* w = b.packed.data() + packedBefore;
    bool sound = true;
    while (sound && c.left > 0) {
        if (b.count > 0) {
            takeCommonEdits(b, c, w, changes);
            if (c.left == 0) break;
        }
        sound = takeEdit(b, c, w, changes);
    }
    b.packed.resize(qsizetype(w - b.packed.constData()));
    return sound;
}

bool decodeBatch(Reading& s, Cursor& c, quint64 sequence, RecordType) {
    const quint8 flags = quint8(c.take(1));
    const qint64 n = takeVarint(c);
    if (!(c.ok && n <= c.left && (flags & ~(batchFirst | batchLast)) == 0 && bool(flags & batchFirst) == !s.open))
        return false;
    if (flags & batchFirst) {
        s.open = std::make_shared<Batch>();
        s.openSequence = sequence;
        s.openAt = s.at;
        s.openChanges = false;
    }
    Batch& b = *s.open;
    // The shared text comes whole before the first edit.
    if (n > 0 && b.count > 0) return false;
    b.shared.append(c.p, qsizetype(n));
    c.p += n;
    c.left -= n;
    bool changes = false;
    const bool sound = takeEdits(b, c, changes);
    if (changes) s.openChanges = true;
    if (!sound || !(flags & batchLast)) return sound;
    // A step that changes nothing is no step: an Undo could not name it.
    if (!s.openChanges) return false;
    EditRecord e;
    e.kind = EditRecord::Kind::Batch;
    e.sequence = s.openSequence;
    e.batch = std::move(s.open);
    s.open.reset();
    s.r.edits.push_back(std::move(e));
    s.lastStep = s.openSequence;
    return true;
}
}  // namespace

// ---- BaseCopy ----
QByteArray encodeBaseCopy(quint64 sequence, const FileIdentity& file, const BaseCopyRef& copy) {
    QByteArray p;
    putIdentity(p, file);
    p.append(char(quint8(copy.kind) | (copy.hashKind == HashKind::Parts ? partsHashBit : 0) |
                  (writesCtime(file) ? ctimeBit : 0)));
    put64(p, quint64(copy.size));
    put64(p, copy.hash);
    if (writesCtime(file)) put64(p, quint64(file.ctimeNs));
    p.append(copy.name.toUtf8());
    return encodeRecord(sequence, quint8(RecordType::BaseCopy), p);
}

qsizetype baseCopyNameAt(QByteArrayView payload) {
    constexpr qsizetype identity = 4 * 8;
    if (payload.size() <= identity) return -1;
    const qsizetype at = identity + 1 + 8 + 8 + ((quint8(payload[identity]) & ctimeBit) ? 8 : 0);
    return payload.size() > at ? at : -1;
}

namespace {
bool decodeBaseCopy(Reading& s, Cursor& c, quint64, RecordType) {
    FileIdentity id = takeIdentity(c, true);
    BaseCopyRef copy;
    copy.known = true;
    const quint8 kindByte = quint8(c.take(1));
    const quint8 kind = kindByte & quint8(~(partsHashBit | ctimeBit));
    copy.hashKind = (kindByte & partsHashBit) ? HashKind::Parts : HashKind::Whole;
    copy.kind = BaseCopyRef::Kind(kind);
    copy.size = qint64(c.take(8));
    copy.hash = c.take(8);
    if (kindByte & ctimeBit) takeCtime(c, id);
    if (c.ok) copy.name = QString::fromUtf8(c.p, c.left);
    // A name, never a path: a damaged journal must not point outside its folder.
    const bool sound = c.ok && copy.size >= 0 && (kind == 1 || kind == 2) && !copy.name.isEmpty() &&
                       !copy.name.contains(QLatin1Char('/')) && !copy.name.startsWith(QLatin1Char('.'));
    if (sound && s.r.hasBase && s.r.base.file == id) s.r.base.baseCopy = std::move(copy);
    return sound;
}

// The decoder of each record type; a type not here is a newer program's.
constexpr std::pair<RecordType, Decoder> decoders[] = {
    {RecordType::Insert, decodeInsert}, {RecordType::Delete, decodeDelete},     {RecordType::Checkpoint, decodeBase},
    {RecordType::Saved, decodeBase},    {RecordType::FileHash, decodeFileHash}, {RecordType::Batch, decodeBatch},
    {RecordType::Undo, decodeUndo},     {RecordType::BaseCopy, decodeBaseCopy},
};
Decoder decoderOf(quint8 type) {
    for (const auto& [t, d] : decoders)
        if (quint8(t) == type) return d;
    return nullptr;
}

// The record at s.at framed and checked, its payload not yet read: its whole size, or 0
// when the reader stops there (and why).
qsizetype checkFrame(Reading& s, QByteArrayView bytes) {
    const qsizetype at = s.at, left = bytes.size() - at;
    if (left < recordHeaderBytes + recordTrailerBytes)
        return s.stop(QStringLiteral("the journal ends inside a record at byte %1").arg(at));
    const char* h = bytes.data() + at;
    if (quint32(get(h, 4)) != recordMagic) return s.stop(QStringLiteral("no record starts at byte %1").arg(at));
    const quint64 length = get(h + 4, 4);
    if (length > quint64(maxPayloadBytes))
        return s.stop(QStringLiteral("a record at byte %1 claims %2 bytes").arg(at).arg(length));
    const qsizetype whole = recordHeaderBytes + qsizetype(length) + recordTrailerBytes;
    if (whole > left) return s.stop(QStringLiteral("the journal ends inside a record at byte %1").arg(at));
    const quint32 stored = quint32(get(h + whole - 4, 4));
    if (crc32c(QByteArrayView(h + 4, whole - 8)) != stored)
        return s.stop(QStringLiteral("the record at byte %1 is damaged").arg(at));
    const quint64 seq = get(h + 8, 8);
    const quint8 type = quint8(h[16]);
    // A file starts at 1, or, compacted, with a checkpoint's base numbered to end where the
    // records after it go on.
    const bool startsBase =
        at == 0 && seq >= 1 && (type == quint8(RecordType::Checkpoint) || type == quint8(RecordType::Saved));
    if (seq != s.r.lastSequence + 1 && !startsBase)
        return s.stop(QStringLiteral("records are missing before byte %1").arg(at));
    if (s.open && RecordType(type) != RecordType::Batch)
        return s.stop(QStringLiteral("the record at byte %1 breaks into a step of many edits").arg(at));
    return whole;
}
}  // namespace

Replay readJournal(QByteArrayView bytes) {
    Reading s;
    while (s.at < bytes.size()) {
        const qsizetype whole = checkFrame(s, bytes);
        if (whole == 0) break;
        const char* h = bytes.data() + s.at;
        const quint64 seq = get(h + 8, 8);
        const quint8 type = quint8(h[16]);
        const Decoder decode = decoderOf(type);
        if (!decode) {
            // A newer program's record: sound, but nothing this one knows how to apply.
            // Stopping keeps the text consistent up to here.
            s.stop(QStringLiteral("the record at byte %1 is of an unknown kind (%2)").arg(s.at).arg(type));
            break;
        }
        Cursor c{h + recordHeaderBytes, qsizetype(whole - recordHeaderBytes - recordTrailerBytes)};
        if (!decode(s, c, seq, RecordType(type))) {
            s.stop(QStringLiteral("the record at byte %1 does not make sense").arg(s.at));
            break;
        }
        s.r.lastSequence = seq;
        s.at += whole;
        if (!s.open) s.r.validBytes = s.at;
    }
    if (s.open) {
        // Its last part never came: the step is not there, and the records after the sound
        // prefix begin with its first part.
        s.r.lastSequence = s.openSequence - 1;
        if (!s.r.damaged)
            s.stop(QStringLiteral("the journal ends inside a step of many edits begun at byte %1").arg(s.openAt));
    }
    return std::move(s.r);
}

}  // namespace recovery
