#include "recovery/core/record.h"
#include <array>
#include <cstring>

namespace recovery {

namespace {

// Castagnoli polynomial, reflected; one table lookup per byte (about 1 GB/s, far above
// what anyone types).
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

constexpr quint8 baseHasFile = 1, baseHasCopy = 2;

}  // namespace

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

void appendInsert(QByteArray& out, quint64 sequence, qint64 pos, QByteArrayView bytes) {
    const std::array<char, 16> v = le64s(quint64(pos), 0);
    appendRecord(out, sequence, quint8(RecordType::Insert), QByteArrayView(v.data(), 8), bytes);
}

void appendDelete(QByteArray& out, quint64 sequence, qint64 pos, qint64 length) {
    const std::array<char, 16> v = le64s(quint64(pos), quint64(length));
    appendRecord(out, sequence, quint8(RecordType::Delete), QByteArrayView(v.data(), 16));
}

QByteArray encodeInsert(quint64 sequence, qint64 pos, QByteArrayView bytes) {
    QByteArray out;
    appendInsert(out, sequence, pos, bytes);
    return out;
}

QByteArray encodeDelete(quint64 sequence, qint64 pos, qint64 length) {
    QByteArray out;
    appendDelete(out, sequence, pos, length);
    return out;
}

QByteArray encodeBase(quint64 sequence, const Base& base, bool saved) {
    QByteArray p;
    p.append(char((base.file.known ? baseHasFile : 0) | (base.hasCopy ? baseHasCopy : 0)));
    put64(p, base.file.device);
    put64(p, base.file.inode);
    put64(p, quint64(base.file.size));
    put64(p, quint64(base.file.mtimeNs));
    put64(p, quint64(base.textBytes));
    if (base.hasCopy) p.append(base.copy);
    return encodeRecord(sequence, quint8(saved ? RecordType::Saved : RecordType::Checkpoint), p);
}

QByteArray encodeFileHash(quint64 sequence, const FileIdentity& file, quint64 hash) {
    QByteArray p;
    put64(p, file.device);
    put64(p, file.inode);
    put64(p, quint64(file.size));
    put64(p, quint64(file.mtimeNs));
    put64(p, hash);
    return encodeRecord(sequence, quint8(RecordType::FileHash), p);
}

QByteArray encodeBaseCopy(quint64 sequence, const FileIdentity& file, const BaseCopyRef& copy) {
    QByteArray p;
    put64(p, file.device);
    put64(p, file.inode);
    put64(p, quint64(file.size));
    put64(p, quint64(file.mtimeNs));
    p.append(char(copy.kind));
    put64(p, quint64(copy.size));
    put64(p, copy.hash);
    p.append(copy.name.toUtf8());
    return encodeRecord(sequence, quint8(RecordType::BaseCopy), p);
}

Replay readJournal(QByteArrayView bytes) {
    Replay r;
    const char* const data = bytes.data();
    const qsizetype total = bytes.size();
    qsizetype at = 0;
    auto stop = [&](const QString& why) {
        r.damaged = true;
        r.problem = why;
    };
    while (at < total) {
        const qsizetype left = total - at;
        if (left < recordHeaderBytes + recordTrailerBytes) {
            stop(QStringLiteral("the journal ends inside a record at byte %1").arg(at));
            break;
        }
        const char* h = data + at;
        if (quint32(get(h, 4)) != recordMagic) {
            stop(QStringLiteral("no record starts at byte %1").arg(at));
            break;
        }
        const quint64 length = get(h + 4, 4);
        if (length > quint64(maxPayloadBytes)) {
            stop(QStringLiteral("a record at byte %1 claims %2 bytes").arg(at).arg(length));
            break;
        }
        const qsizetype whole = recordHeaderBytes + qsizetype(length) + recordTrailerBytes;
        if (whole > left) {
            stop(QStringLiteral("the journal ends inside a record at byte %1").arg(at));
            break;
        }
        const quint32 stored = quint32(get(h + whole - 4, 4));
        if (crc32c(QByteArrayView(h + 4, whole - 8)) != stored) {
            stop(QStringLiteral("the record at byte %1 is damaged").arg(at));
            break;
        }
        const quint64 seq = get(h + 8, 8);
        if (seq != r.lastSequence + 1) {
            stop(QStringLiteral("records are missing before byte %1").arg(at));
            break;
        }
        const quint8 type = quint8(h[16]);
        Cursor c{h + recordHeaderBytes, qsizetype(length)};
        bool sound = true;
        switch (RecordType(type)) {
        case RecordType::Insert: {
            EditRecord e;
            e.insert = true;
            e.pos = qint64(c.take(8));
            e.bytes = QByteArray(c.p, c.ok ? c.left : 0);
            e.length = e.bytes.size();
            sound = c.ok && e.pos >= 0;
            if (sound) r.edits.push_back(std::move(e));
            break;
        }
        case RecordType::Delete: {
            EditRecord e;
            e.insert = false;
            e.pos = qint64(c.take(8));
            e.length = qint64(c.take(8));
            sound = c.ok && c.left == 0 && e.pos >= 0 && e.length >= 0;
            if (sound) r.edits.push_back(std::move(e));
            break;
        }
        case RecordType::Checkpoint:
        case RecordType::Saved: {
            Base b;
            const quint8 flags = quint8(c.take(1));
            b.file.known = flags & baseHasFile;
            b.file.device = c.take(8);
            b.file.inode = c.take(8);
            b.file.size = qint64(c.take(8));
            b.file.mtimeNs = qint64(c.take(8));
            b.textBytes = qint64(c.take(8));
            b.hasCopy = flags & baseHasCopy;
            if (b.hasCopy && c.ok) b.copy = QByteArray(c.p, c.left);
            sound = c.ok && b.textBytes >= 0 && (!b.hasCopy || b.copy.size() == b.textBytes) &&
                    (b.hasCopy || c.left == 0) && (b.hasCopy || b.file.known);
            if (sound) {
                r.hasBase = true;
                r.base = std::move(b);
                r.baseSaved = RecordType(type) == RecordType::Saved;
                r.edits.clear();  // the base holds them
            }
            break;
        }
        case RecordType::FileHash: {
            FileIdentity id;
            id.known = true;
            id.device = c.take(8);
            id.inode = c.take(8);
            id.size = qint64(c.take(8));
            id.mtimeNs = qint64(c.take(8));
            const quint64 hash = c.take(8);
            sound = c.ok && c.left == 0;
            // For another base (one written since): sound, and of no use.
            if (sound && r.hasBase && r.base.file == id) {
                r.base.hashKnown = true;
                r.base.hash = hash;
            }
            break;
        }
        case RecordType::BaseCopy: {
            FileIdentity id;
            id.known = true;
            id.device = c.take(8);
            id.inode = c.take(8);
            id.size = qint64(c.take(8));
            id.mtimeNs = qint64(c.take(8));
            BaseCopyRef copy;
            copy.known = true;
            const quint8 kind = quint8(c.take(1));
            copy.kind = BaseCopyRef::Kind(kind);
            copy.size = qint64(c.take(8));
            copy.hash = c.take(8);
            if (c.ok) copy.name = QString::fromUtf8(c.p, c.left);
            // A name, never a path: a damaged journal must not point outside its folder.
            sound = c.ok && copy.size >= 0 && (kind == 1 || kind == 2) && !copy.name.isEmpty() &&
                    !copy.name.contains(QLatin1Char('/')) && !copy.name.startsWith(QLatin1Char('.'));
            if (sound && r.hasBase && r.base.file == id) r.base.baseCopy = std::move(copy);
            break;
        }
        default:
            // A newer program's record: sound, but nothing this one knows how to apply.
            // Stopping keeps the text consistent up to here.
            stop(QStringLiteral("the record at byte %1 is of an unknown kind (%2)").arg(at).arg(type));
            return r;
        }
        if (!sound) {
            stop(QStringLiteral("the record at byte %1 does not make sense").arg(at));
            break;
        }
        r.lastSequence = seq;
        at += whole;
        r.validBytes = at;
    }
    return r;
}

bool applyEdits(QByteArray& text, const std::vector<EditRecord>& edits, QString& problem) {
    for (size_t i = 0; i < edits.size(); ++i) {
        const EditRecord& e = edits[i];
        const qint64 size = text.size();
        if (e.pos > size || (!e.insert && e.length > size - e.pos)) {
            problem = QStringLiteral("edit %1 of %2 lies past the end of the text").arg(i + 1).arg(edits.size());
            return false;
        }
        if (e.insert)
            text.insert(qsizetype(e.pos), e.bytes);
        else
            text.remove(qsizetype(e.pos), qsizetype(e.length));
    }
    return true;
}

}  // namespace recovery
