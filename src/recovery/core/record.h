#pragma once
// The journal's record format and its reader. Pure: Qt6::Core only.
//
// A journal is a sequence of records, each
//   magic u32 | length u32 | sequence u64 | type u8 | payload (length bytes) | CRC-32C u32
// little-endian; the CRC covers length, sequence, type and payload. Sequences start at 1
// in each file (or, in a compacted one, at its first record, a base) and rise by one. Positions and lengths are 0-based byte offsets into the
// page's UTF-8 text (the text area's own form, CR LF line breaks).
//
// Failure: the reader never throws and never trusts a length before checking it against
// what is there; at the first record that is not whole and sound it stops, keeps what came
// before and says why.
#include "files/core/contenthash.h"
#include "files/core/fileidentity.h"
#include "text/replace_batch.h"
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

namespace recovery {

constexpr quint32 recordMagic = 0x4A4C5253;  // "SRLJ" read little-endian
constexpr qsizetype recordHeaderBytes = 4 + 4 + 8 + 1;
constexpr qsizetype recordTrailerBytes = 4;
// Larger inserts are split into several records, so a reader never has to believe a
// length above this (a damaged 2^32-1 costs nothing).
constexpr qsizetype maxPayloadBytes = qsizetype(16) << 20;

enum class RecordType : quint8 {
    Insert = 1,      // u64 position, then the inserted bytes
    Delete = 2,      // u64 position, u64 length
    // A base: the whole text, a file's identity, or both (see Base): u8 flags (1: a file,
    // 2: a copy of the text, 4: the file's ctime follows its identity), the identity, [u64
    // ctime], u64 the text's bytes, [the text]. Without flag 4 (journals before it) the
    // ctime is unknown.
    Checkpoint = 3,
    Saved = 4,       // the page equals its file (just read or written): a base, and clean
    // The hash of the base's file bytes, once known: its identity, the u64 hash, then a u8
    // HashKind (files/core/contenthash.h); without it (journals before the kinds) Whole;
    // then the file's u64 ctime (journals before it end at the kind, the ctime unknown).
    FileHash = 5,
    // One part of a step of many edits (Replace All, a case conversion), see BatchEncoder:
    // u8 flags (1: first part, 2: last part), varint n and n bytes of the shared new text,
    // then edits to the payload's end, each varint gap (from the end of the edit before, in
    // the text before the step), varint removed, varint form: 0 the shared text; 1 varint n
    // and n bytes; 2 varint k, then k times varint n and n bytes: shared text, then each
    // gap followed by the shared text again.
    Batch = 6,
    Undo = 7,  // u64: the first sequence of the step it takes back (a Batch or an Undo)
    // 8 and 9 are taken.
    BaseCopy = 9,    // a copy of the base kept beside the journal (see BaseCopyRef), once whole and synced
};

quint32 crc32c(QByteArrayView bytes, quint32 crc = 0);

// A copy of a base kept as a file of its own in the session folder (recovery/core/basecopy.h):
// the base file's bytes (a clone or a copy, to decode as Open does) or the page's decoded text.
struct BaseCopyRef {
    enum class Kind : quint8 { FileBytes = 1, PageText = 2 };
    bool known = false;
    Kind kind = Kind::PageText;
    QString name;      // a file name in the session folder, never a path
    qint64 size = 0;   // bytes of that file
    quint64 hash = 0;  // of those bytes (files/core/contenthash.h)
    HashKind hashKind = HashKind::Parts;
};

// What a page's text was at a point: its file (when it came from one) and, for an
// untitled page or a small file, a copy of the text itself.
struct Base {
    FileIdentity file;  // known: the text is this file's decoded bytes
    qint64 textBytes = 0;
    bool hasCopy = false;
    QByteArray copy;  // the whole text when hasCopy
    // The file's bytes hashed (files/core/contenthash.h): computed after the base was
    // written, so it may never come (a kill first, an unreadable file).
    bool hashKnown = false;
    quint64 hash = 0;
    HashKind hashKind = HashKind::Parts;  // how `hash` was taken
    BaseCopyRef baseCopy;  // the last BaseCopy record for this base, when one came
};

// One edit of a batch: [pos, pos + removed) of the text before the batch became
// `inserted` bytes. Edits lie in increasing order and do not overlap.
struct BatchEdit {
    qint64 pos = 0, removed = 0, inserted = 0;
    qint64 from = -1;  // where the new bytes lie in Batch::literals; -1: the shared text
};
// A batch's edits are kept packed, a few bytes each (a Replace All of 1.3 M matches is
// 4 MB here, not 42 MB of BatchEdits), and read back in order with a Reader. Each is
// varint gap (from the end of the edit before), varint removed, varint 0 (the shared text)
// or inserted + 1 (a literal, the next bytes of `literals`).
struct Batch {
    QByteArray shared;    // the replacement most edits put in
    QByteArray literals;  // the new bytes of the other edits, in the order of their edits
    QByteArray packed;
    qint64 count = 0;      // edits
    BatchEdit first, last;  // when count > 0
    qint64 end = 0;         // of the last edit, in the text before the batch
    qint64 literalEnd = 0;  // literals' bytes that edits claim so far
    // The new bytes with every gap under closeGapBytes between edits: about what a document
    // that copies short gaps along with the edits appends (text::ReplaceBatch). The gaps a
    // one-byte varint holds, which the reading of common edits counts whole.
    static constexpr qint64 closeGapBytes = 0x80;
    qint64 closeBytes = 0;
    // Places the packed edits can be read from, about every markEvery edits, each at an edit
    // that begins at least 8 bytes after the end of the one before (a replay fills the parts
    // between them on several threads, and no replacement of one part reaches another).
    struct Mark {
        qsizetype packed = 0;  // the edit's offset in `packed`
        qint64 index = 0;      // and its number, from 0
        qint64 endBefore = 0;  // where the edit before it ended
        qint64 literal = 0;    // literals' bytes claimed before it
    };
    static constexpr qint64 markEvery = 16384;
    // The spacing batches read from now on take: markEvery, or fewer edits for tests and
    // fuzzers (>= 1), so that short batches are read in parts too. One per process.
    static qint64 markSpacing();
    static void setMarkSpacing(qint64 edits);
    std::vector<Mark> marks;
    // Each part's measure (the first: the edits before the first mark), summed as the
    // edits come.
    std::vector<text::ReplaceBatch::Measure> measures;
    qint64 nextMark = markSpacing();

    // Appends an edit after the last (pos >= end); a literal's `from` must be literalEnd
    // (its bytes appended to `literals` already or later, in order).
    void push(const BatchEdit& e);
    // push's bookkeeping, for an edit packed already at `packedAt`.
    void noteEdit(const BatchEdit& e, qsizetype packedAt);
    QByteArrayView insertedOf(const BatchEdit& e) const {
        return e.from < 0 ? QByteArrayView(shared)
                          : QByteArrayView(literals).sliced(qsizetype(e.from), qsizetype(e.inserted));
    }
    class Reader {
    public:
        explicit Reader(const Batch& b)
            : p_(reinterpret_cast<const uchar*>(b.packed.constData())), end_(p_ + b.packed.size()),
              shared_(b.shared.size()) {}
        // The edits from mark `from` (0: the first edit) up to mark `to` (marks.size() + 1:
        // the last), both numbered from 1 into marks.
        Reader(const Batch& b, size_t from, size_t to) : Reader(b) {
            const uchar* start = p_;
            if (from > 0) {
                const Mark& m = b.marks[from - 1];
                p_ = start + m.packed;
                at_ = m.endBefore;
                literal_ = m.literal;
            }
            if (to <= b.marks.size()) end_ = start + b.marks[to - 1].packed;
        }
        bool next(BatchEdit& e) {
            if (p_ == end_) return false;
            e.pos = at_ + varint();
            e.removed = varint();
            const qint64 code = varint();
            if (code == 0) {
                e.inserted = shared_;
                e.from = -1;
            } else {
                e.inserted = code - 1;
                e.from = literal_;
                literal_ += e.inserted;
            }
            at_ = e.pos + e.removed;
            return true;
        }

    private:
        // Written by push: whole and sound.
        qint64 varint() {
            quint64 v = *p_ & 0x7F;
            for (int shift = 7; *p_++ & 0x80; shift += 7) v |= quint64(*p_ & 0x7F) << shift;
            return qint64(v);
        }
        const uchar *p_, *end_;
        qint64 shared_, at_ = 0, literal_ = 0;
    };
    // All of them, unpacked (for small batches and tests).
    std::vector<BatchEdit> edits() const;
};

// One step of the journal: an insert or a delete (Plain), a batch of edits that was one
// undo step, or an Undo of the step that `undoes` began.
struct EditRecord {
    bool insert = true;
    qint64 pos = 0;
    qint64 length = 0;  // Delete: bytes removed
    QByteArray bytes;   // Insert: bytes put in
    enum class Kind : quint8 { Plain, Batch, Undo };
    Kind kind = Kind::Plain;
    quint64 sequence = 0;                  // of the record (a batch: of its first part); 0 when made by hand
    quint64 undoes = 0;                    // Undo: the first sequence of the step taken back
    std::shared_ptr<const Batch> batch{};  // Batch
};

// Encoders: one whole record each, ready to append.
QByteArray encodeInsert(quint64 sequence, qint64 pos, QByteArrayView bytes);
QByteArray encodeDelete(quint64 sequence, qint64 pos, qint64 length);
// The same two written at the end of `out` (a run of edits in one buffer).
void appendInsert(QByteArray& out, quint64 sequence, qint64 pos, QByteArrayView bytes);
void appendDelete(QByteArray& out, quint64 sequence, qint64 pos, qint64 length);
QByteArray encodeBase(quint64 sequence, const Base& base, bool saved);
// The hash of the bytes of the file `file` names; a reader takes it only for a base on that
// very file.
QByteArray encodeFileHash(quint64 sequence, const FileIdentity& file, quint64 hash,
                          HashKind kind = HashKind::Parts);
// An Undo of the step whose first record is `undoes`.
QByteArray encodeUndo(quint64 sequence, quint64 undoes);

// A step of many edits as Batch records: the shared new text once, then a few bytes an
// edit (gap, removed length, form), the new bytes written only where they are not the
// shared text or the shared text repeated around short gaps. Parts of about `partBytes`
// each; a reader takes the step only once its last part is there. Positions are in the
// text before the step, increasing; an edit that overlaps the one before is refused
// (add returns false, nothing written for it). `shared` is read, not copied: it must stay
// as it is while the encoder lives.
class BatchEncoder {
public:
    static constexpr qsizetype defaultPartBytes = qsizetype(1) << 20;
    BatchEncoder(quint64 firstSequence, QByteArrayView shared, qsizetype partBytes = defaultPartBytes);
    bool add(qint64 pos, qint64 removed, QByteArrayView inserted);
    // Parts completed so far, moved out (to be handed on while the step is still encoded).
    QByteArray take() { return std::exchange(done_, QByteArray()); }
    qsizetype pending() const { return done_.size(); }
    // Writes the last part; what take() gives then ends the step.
    void finish();
    // The sequence the next record after the step gets.
    quint64 nextSequence() const { return sequence_; }

private:
    void startPart(QByteArrayView shared);
    void closePart(bool last);
    void putEdit(qint64 gap, qint64 removed, int form, QByteArrayView literal, const std::vector<qsizetype>& gaps);
    QByteArrayView shared_;
    qsizetype partBytes_;
    quint64 sequence_;
    bool first_ = true, finished_ = false;
    QByteArray payload_, done_;
    qint64 end_ = 0;  // where the last edit ended, in the text before the step
};

// A base copy of the base on `file`, complete on disk; a reader takes it only for a base on
// that very file. Payload: the identity as in FileHash, u8 kind (its top bit set: the hash is
// of the Parts kind, else Whole, as journals before the kinds wrote it; 0x40: the file's ctime
// follows the hash), u64 size, u64 hash, [u64 ctime], the name.
QByteArray encodeBaseCopy(quint64 sequence, const FileIdentity& file, const BaseCopyRef& copy);
// Where the name begins in a BaseCopy record's payload (whatever form it has), or -1 when
// the payload is too short to hold one.
qsizetype baseCopyNameAt(QByteArrayView payload);
// A record of any type and payload (tests write unknown types with it).
QByteArray encodeRecord(quint64 sequence, quint8 type, QByteArrayView payload);

// What a journal says: the last base and the edits after it, in order.
struct Replay {
    bool hasBase = false;
    Base base;
    bool baseSaved = false;  // the last base was a Saved record
    std::vector<EditRecord> edits;
    quint64 lastSequence = 0;  // of the last sound record; 0 when none
    qint64 validBytes = 0;     // the sound prefix; appending may continue from here
    bool damaged = false;      // bytes after the sound prefix were ignored
    QString problem;           // why, when damaged
    // Something here is not in any file: edits after the base, or an unsaved base text.
    bool unsaved() const { return !edits.empty() || (hasBase && !baseSaved && base.textBytes > 0); }
};

Replay readJournal(QByteArrayView bytes);

}  // namespace recovery
