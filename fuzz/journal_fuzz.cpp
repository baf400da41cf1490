// The journal reader and its replay, on journals the journal's own encoders wrote from the
// fuzz input (bases with and without a copy, inserts, deletes, file hashes, batches in
// parts of any size, whole-text steps, Undos, base copies), then cut or damaged at a fuzzed
// byte, or with one whole record dropped. Batches are read with marks a fuzzed few edits
// apart (Batch::setMarkSpacing), so the replay in parts on several threads is fuzzed too.
//  1. The reader stops exactly at the end of the last step written whole before the cut,
//     the damaged byte or the dropped record; the input is called damaged exactly when
//     bytes follow that prefix.
//  2. The replay of what it read, onto a document model and onto a byte array, gives the
//     text the steps up to there made, byte for byte, and the model (on short pages) answers
//     as a plain byte array does.
//  3. A record of fuzzed type and payload in a sound frame is refused, or taken whole; either
//     way the replays onto the model and onto a byte array agree, stop for stop. One whose
//     sequence number is not the next is always refused (a base at byte 0 aside: a
//     compacted journal begins anywhere).
//  4. The sound prefix read alone reads the same, undamaged.
#include "base/parallel.h"
#include "recovery/core/record.h"
#include "recovery/core/replay.h"
#include "support/applied_edits.h"
#include "support/document_reference.h"
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

const char* const kTokens[] = {"a",    "b", "ab", "\r\n", "\r", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                               "\xFF", " "};

QByteArray tokens(FuzzedDataProvider& in, int most) {
    QByteArray t;
    for (int k = in.ConsumeIntegralInRange<int>(0, most); k > 0; --k)
        t += kTokens[in.ConsumeIntegralInRange<size_t>(0, std::size(kTokens) - 1)];
    return t;
}

void putVarint(QByteArray& out, quint64 v) {
    do {
        out += char((v & 0x7F) | (v > 0x7F ? 0x80 : 0));
        v >>= 7;
    } while (v);
}

// A Batch record's payload in its own layout, each field fuzzed and any of them unsound: its
// flags, the shared text (in a later part too), edits of any gap, length and form (3 and up
// unknown), literals longer than what follows, varints past 62 bits.
QByteArray batchPayload(FuzzedDataProvider& in) {
    const auto number = [&] {
        const int size = in.ConsumeIntegralInRange<int>(0, 3);
        return size == 0 ? in.ConsumeIntegral<quint64>() : in.ConsumeIntegralInRange<quint64>(0, size * 10);
    };
    QByteArray p(1, char(in.ConsumeIntegralInRange<int>(0, 4)));
    const QByteArray shared = tokens(in, 2);
    putVarint(p, quint64(shared.size()) + (in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0));
    p += shared;
    for (int k = in.ConsumeIntegralInRange<int>(0, 4); k > 0; --k) {
        putVarint(p, number());
        putVarint(p, number());
        const int form = in.ConsumeIntegralInRange<int>(0, 4);
        putVarint(p, quint64(form));
        for (int n = form == 1 ? 1 : form == 2 ? in.ConsumeIntegralInRange<int>(0, 2) : 0, m = n; n > 0; --n) {
            if (form == 2 && n == m) putVarint(p, quint64(m));
            const QByteArray t = tokens(in, 2);
            putVarint(p, quint64(t.size()) + (in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 5 : 0));
            p += t;
        }
    }
    return p;
}

// What the journal holds once a step is whole: the text, and the base a restore starts from.
struct Written {
    qsizetype end = 0;
    bool hasBase = false;
    QByteArray baseText, text;
    bool hashKnown = false;
    quint64 hash = 0;
    HashKind hashKind = HashKind::Parts;
    recovery::BaseCopyRef baseCopy;
};

bool sameCopy(const recovery::BaseCopyRef& a, const recovery::BaseCopyRef& b) {
    return a.known == b.known && (!a.known || (a.kind == b.kind && a.name == b.name && a.size == b.size &&
                                               a.hash == b.hash && a.hashKind == b.hashKind));
}

struct Model {
    QByteArray journal;
    quint64 seq = 0;
    bool hasBase = false;
    QByteArray baseText, text, before;
    FileIdentity file;
    quint64 lastStep = 0;    // the step an Undo may name
    bool hashKnown = false;  // of the base's file
    quint64 hash = 0;
    HashKind hashKind = HashKind::Parts;
    qint64 typedEnd = -1;            // where the last insert or a Backspace of it left the caret
    recovery::BaseCopyRef baseCopy;  // the last one recorded for the base's file
    std::vector<Written> steps;
    void wrote() { steps.push_back({journal.size(), hasBase, baseText, text, hashKnown, hash, hashKind, baseCopy}); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    Model m;
    for (int op = in.ConsumeIntegralInRange<int>(0, 24); op > 0 && in.remaining_bytes() > 0; --op) {
        const int what = in.ConsumeIntegralInRange<int>(0, 7);
        const qint64 n = m.text.size();
        const qint64 caret = std::exchange(m.typedEnd, -1);
        if (!m.hasBase || what == 0) {
            // A base: a copy of a new text, or a file's identity alone (its text the model's).
            recovery::Base b;
            const bool copy = !m.hasBase || in.ConsumeBool();
            const QByteArray text = copy ? tokens(in, 40) : m.text;
            b.file.known = !copy || in.ConsumeBool();
            b.file.inode = in.ConsumeIntegral<quint8>();
            // Its ctime, as journals since it was kept write it, or none, as before.
            b.file.ctimeKnown = in.ConsumeBool();
            if (b.file.ctimeKnown) b.file.ctimeNs = in.ConsumeIntegral<quint8>();
            b.textBytes = text.size();
            b.hasCopy = copy;
            if (copy) b.copy = text;
            m.journal += recovery::encodeBase(++m.seq, b, in.ConsumeBool());
            m.hasBase = true;
            m.baseText = m.text = text;
            m.file = b.file;
            m.hashKnown = false;
            m.baseCopy = recovery::BaseCopyRef{};
            m.lastStep = 0;
        } else if (what == 1) {
            // Anywhere, or where the last insert ended (typing, which the replay gathers).
            const bool typing = caret >= 0 && in.ConsumeBool();
            const qint64 at = typing ? caret : in.ConsumeIntegralInRange<qint64>(0, n);
            const QByteArray t = tokens(in, 6);
            m.journal += recovery::encodeInsert(++m.seq, at, t);
            m.text.insert(at, t);
            m.lastStep = 0;
            m.typedEnd = at + t.size();
        } else if (what == 2) {
            // Anywhere, or a Backspace before the caret of typing.
            const bool back = caret >= 0 && in.ConsumeBool();
            const qint64 len = back ? in.ConsumeIntegralInRange<qint64>(0, std::min<qint64>(caret, 3)) : 0;
            const qint64 at = back ? caret - len : in.ConsumeIntegralInRange<qint64>(0, n);
            const qint64 length = back ? len : in.ConsumeIntegralInRange<qint64>(0, n - at);
            m.journal += recovery::encodeDelete(++m.seq, at, length);
            m.text.remove(at, length);
            m.lastStep = 0;
            if (back) m.typedEnd = at;
        } else if (what == 3) {
            // The hash of the base's file, or of another one (sound, and of no use).
            FileIdentity id = m.file;
            id.known = true;
            if (in.ConsumeBool()) id.inode ^= 1;
            // With the base's ctime, another (the file changed since) or none (an old journal).
            if (in.ConsumeBool()) {
                id.ctimeKnown = in.ConsumeBool();
                id.ctimeNs = in.ConsumeIntegral<quint8>();
            }
            // Of either kind: Whole as journals before the kinds wrote it (no kind byte).
            const HashKind kind = in.ConsumeBool() ? HashKind::Whole : HashKind::Parts;
            const quint64 hash = in.ConsumeIntegral<quint64>();
            m.journal += recovery::encodeFileHash(++m.seq, id, hash, kind);
            if (id == m.file) {
                m.hashKnown = true;
                m.hash = hash;
                m.hashKind = kind;
            }
        } else if (what == 4 || what == 5) {
            // A Replace All: edits in order, each the shared text, bytes of its own, or the
            // shared text around short gaps; parts of a fuzzed size. Or a whole-text step.
            const QByteArray shared = tokens(in, 3);
            std::vector<std::pair<qint64, qint64>> ranges;
            std::vector<QByteArray> texts;
            if (what == 5) {
                ranges.push_back({0, n});
                texts.push_back(tokens(in, 30));
            } else {
                for (qint64 at = 0; ranges.size() < 40 && in.remaining_bytes() > 0;) {
                    at += in.ConsumeIntegralInRange<qint64>(0, 12);
                    if (at > n) break;
                    const qint64 len = in.ConsumeIntegralInRange<qint64>(0, std::min<qint64>(4, n - at));
                    const int form = in.ConsumeIntegralInRange<int>(0, 2);
                    texts.push_back(form == 0 ? shared : form == 1 ? tokens(in, 3) : shared + tokens(in, 2) + shared);
                    ranges.push_back({at, len});
                    at += len;
                }
            }
            recovery::BatchEncoder batch(m.seq + 1, what == 5 ? QByteArrayView(texts[0]) : QByteArrayView(shared),
                                         in.ConsumeIntegralInRange<qsizetype>(1, 64));
            QByteArray out;
            qint64 from = 0;
            bool changes = false;
            for (size_t k = 0; k < ranges.size(); ++k) {
                if (!batch.add(ranges[k].first, ranges[k].second, texts[k])) fail("an edit in order was refused");
                out += m.text.mid(from, ranges[k].first - from) + texts[k];
                from = ranges[k].first + ranges[k].second;
                changes = changes || ranges[k].second > 0 || !texts[k].isEmpty();
            }
            if (!changes) continue;  // a step that changes nothing is not written
            out += m.text.mid(from);
            batch.finish();
            m.lastStep = m.seq + 1;
            m.seq = batch.nextSequence() - 1;
            m.journal += batch.take();
            m.before = std::exchange(m.text, out);
        } else if (what == 6 && m.lastStep != 0) {
            m.journal += recovery::encodeUndo(++m.seq, m.lastStep);
            m.lastStep = m.seq;
            std::swap(m.text, m.before);
        } else if (what == 7) {
            // A base copy of the base's file, or of another one (sound, and of no use); it
            // breaks no run of typing and no step an Undo may name.
            FileIdentity id = m.file;
            id.known = true;
            if (in.ConsumeBool()) id.inode ^= 1;
            recovery::BaseCopyRef c;
            c.known = true;
            c.kind = in.ConsumeBool() ? recovery::BaseCopyRef::Kind::FileBytes : recovery::BaseCopyRef::Kind::PageText;
            c.hashKind = in.ConsumeBool() ? HashKind::Whole : HashKind::Parts;
            c.size = in.ConsumeIntegralInRange<qint64>(0, qint64(1) << 40);
            c.hash = in.ConsumeIntegral<quint64>();
            c.name = QStringLiteral("base-%1").arg(in.ConsumeIntegral<quint16>(), 4, 16, QLatin1Char('0'));
            m.journal += recovery::encodeBaseCopy(++m.seq, id, c);
            m.typedEnd = caret;
            if (id == m.file) m.baseCopy = c;
        } else {
            continue;
        }
        m.wrote();
    }

    // Cut, or one byte changed, at a fuzzed place; or after a fuzzed record, one record
    // whose frame is sound (length, CRC; its sequence the next, or not) around a fuzzed
    // type and payload; or one whole record dropped.
    QByteArray bytes = m.journal;
    qsizetype sound = bytes.size();
    QByteArray hostile;
    bool outOfOrder = false;  // the hostile record's sequence is not the next
    quint64 hostileSeq = 0;
    std::vector<qsizetype> bounds{0};
    for (qsizetype at = 0; at + recovery::recordHeaderBytes <= bytes.size();) {
        const quint32 len = quint8(bytes[at + 4]) | quint32(quint8(bytes[at + 5])) << 8 |
                            quint32(quint8(bytes[at + 6])) << 16 | quint32(quint8(bytes[at + 7])) << 24;
        at += recovery::recordHeaderBytes + qsizetype(len) + recovery::recordTrailerBytes;
        bounds.push_back(at);
    }
    const int damage = in.ConsumeIntegralInRange<int>(0, 3);
    if (damage == 3) {
        const size_t k = in.ConsumeIntegralInRange<size_t>(0, bounds.size() - 1);
        bytes.truncate(bounds[k]);
        sound = bounds[k];
        const quint8 type = in.ConsumeBool() ? in.ConsumeIntegral<quint8>() : in.ConsumeIntegralInRange<quint8>(1, 9);
        const std::string fuzzed = in.ConsumeRandomLengthString(64);
        QByteArray payload(fuzzed.data(), qsizetype(fuzzed.size()));
        // Record k's sequence is k + 1: every encoder here numbers from 1, one a record.
        hostileSeq = quint64(k) + 1;
        if (in.ConsumeBool()) {
            outOfOrder = true;
            const quint64 off = std::max<quint64>(
                1, in.ConsumeBool() ? in.ConsumeIntegral<quint64>() : in.ConsumeIntegralInRange<quint64>(1, 3));
            hostileSeq = in.ConsumeBool() ? hostileSeq + off : hostileSeq - off;
        }
        if (type == quint8(recovery::RecordType::Batch) && in.ConsumeBool()) payload = batchPayload(in);
        hostile = recovery::encodeRecord(hostileSeq, type, payload);
        bytes += hostile;
    } else if (damage == 0 && bounds.size() > 2 && in.ConsumeBool()) {
        // Record k taken out: the one after it is out of order, so the reader stops where k
        // began, unless k is the first and a base follows it (a compacted journal's start).
        const size_t k = in.ConsumeIntegralInRange<size_t>(0, bounds.size() - 3);
        const qsizetype len = bounds[k + 1] - bounds[k];
        bytes.remove(bounds[k], len);
        sound = bounds[k];
        const quint8 next = quint8(bytes[bounds[k] + 16]);
        if (k == 0 &&
            (next == quint8(recovery::RecordType::Checkpoint) || next == quint8(recovery::RecordType::Saved))) {
            // The whole rest reads, each step ending `len` bytes earlier.
            for (Written& w : m.steps) w.end = w.end <= len ? 0 : w.end - len;
            sound = bytes.size();
        }
    } else if (damage > 0 && !bytes.isEmpty()) {
        const qsizetype at = in.ConsumeIntegralInRange<qsizetype>(0, bytes.size() - 1);
        if (damage == 1)
            bytes.truncate(at);
        else
            bytes[at] = char(bytes[at] ^ in.ConsumeIntegralInRange<int>(1, 255));
        sound = at;
    }
    const Written* want = nullptr;
    for (const Written& w : m.steps)
        if (w.end <= sound && w.end > 0) want = &w;
    const qsizetype wantBytes = want ? want->end : 0;

    // Marks a few edits apart (every edit when the input is spent), or as the program
    // spaces them.
    recovery::Batch::setMarkSpacing(in.ConsumeBool() ? recovery::Batch::markEvery
                                                     : in.ConsumeIntegralInRange<int>(1, 12));
    // A few threads for the parts at most, none when the input is spent: under the
    // sanitizers a thread's start costs more than the rest of a run (the parts are filled
    // on the calling thread when none can start).
    base::limitThreadStarts(in.ConsumeIntegralInRange<int>(0, 3));
    const recovery::Replay r = recovery::readJournal(bytes);
    // A hostile record may be taken (it is what some encoder could have written), and then
    // it ends the sound prefix; else the prefix ends where the last whole step did.
    const bool tookHostile = !hostile.isEmpty() && r.validBytes == bytes.size();
    const bool mayStart = sound == 0 && hostileSeq >= 1 &&
                          (quint8(hostile[16]) == quint8(recovery::RecordType::Checkpoint) ||
                           quint8(hostile[16]) == quint8(recovery::RecordType::Saved));
    if (tookHostile && outOfOrder && !mayStart) fail("a record out of order was taken", std::to_string(hostileSeq));
    if ((!tookHostile && r.validBytes != wantBytes) || r.damaged != (r.validBytes != bytes.size()) ||
        r.damaged == r.problem.isEmpty())
        fail("sound prefix", std::to_string(r.validBytes) + " of " + std::to_string(bytes.size()) + ", expected " +
                                 std::to_string(wantBytes) + ": " + r.problem.toStdString());
    if (!tookHostile && r.hasBase != (want && want->hasBase)) fail("base");
    if (!tookHostile && r.hasBase &&
        (r.base.hashKnown != want->hashKnown ||
         (want->hashKnown && (r.base.hash != want->hash || r.base.hashKind != want->hashKind))))
        fail("the file's hash and its kind");
    if (!tookHostile && r.hasBase && !sameCopy(r.base.baseCopy, want->baseCopy)) fail("the base copy's record");
    if (r.hasBase) {
        // A hostile base brings its own text; a file base without a copy stands for the model's.
        const QByteArray base = r.base.hasCopy ? r.base.copy : want ? want->baseText : QByteArray();
        if (!tookHostile && base != want->baseText) fail("base text");
        QByteArray text = base;
        QString problem, modelProblem;
        const bool fits = recovery::applyEdits(text, r.edits, problem);
        text::Document doc;
        doc.load(base);
        const bool modelFits = recovery::replayOnto(doc, r, {}, modelProblem);
        if (!tookHostile && (!fits || text != want->text)) fail("replay onto bytes", problem.toStdString());
        // The model and the byte array agree, on any journal: both fit, or both stop at the
        // same step with a reason, keeping the same text.
        if (fits != modelFits || problem != modelProblem || (!fits && problem.isEmpty()))
            fail("the replays disagree", problem.toStdString() + " / " + modelProblem.toStdString());
        if (doc.bytes(0, doc.byteLength()) != text) fail("the model's replay gives other text");
        // Every answer of the model at every position, on short pages (the model has a
        // target of its own; here the check would take half the fuzzer's time).
        if (text.size() <= 128) {
            const std::string diff = reference::difference(doc, reference::Page{text});
            if (!diff.empty()) fail("the replayed model", diff);
        }
    }

    const recovery::Replay again = recovery::readJournal(QByteArrayView(bytes).first(r.validBytes));
    if (again.damaged || again.lastSequence != r.lastSequence || again.edits.size() != r.edits.size() ||
        again.hasBase != r.hasBase || again.base.copy != r.base.copy)
        fail("the sound prefix reads differently alone");
    return 0;
}
