#pragma once
// The page's document model: a piece table over the file's bytes as read plus an append
// buffer for what is typed, its pieces in a balanced tree whose nodes sum bytes, UTF-16
// units and line breaks. Pure: Qt6::Core only.
//
// Units: the document is UTF-8 bytes. Positions are 0-based; "utf16" positions count
// UTF-16 units as QString does (a character beyond 16 bits is two), byte positions count
// bytes. A line break is CR LF, a lone CR or a lone LF, each one break; lines are numbered
// from 0 and a document has breaks + 1 lines. Bytes that are not valid UTF-8 count one
// UTF-16 unit each (they read back as U+FFFD through text(), but bytes() keeps them).
//
// Costs: every conversion and every edit is O(log pieces) plus a scan inside one piece of
// at most 16 KB; nothing is O(document).
//
// Failure: allocation failure throws std::bad_alloc. A single edit reserves the bytes of its
// new text before it changes anything, so that failure leaves the document as it was; one in
// the small bookkeeping of tree nodes during the change may leave it unusable. A multi-edit
// step (Replace All, ReplaceBatch) builds its new pieces and reserves every list it fills
// before it changes anything: any failure leaves the document, its undo and its listeners
// exactly as they were.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <functional>
#include <memory>
#include <vector>

namespace text {

// One applied edit: a range removed and text put in its place, in both units.
struct Edit {
    qint64 bytePos = 0, removedBytes = 0, insertedBytes = 0;
    qint64 utf16Pos = 0, removedUtf16 = 0, insertedUtf16 = 0;
    qint64 line = 0;  // the line bytePos lies on, before the edit
    qint64 removedBreaks = 0, insertedBreaks = 0;
    // How the step came: an ordinary edit, the whole text replaced (replaceWhole), or an
    // Undo taking back the last step (or the Undo before it). A Whole or Undo edit is a step
    // of its own that no later edit joins.
    enum class Origin : quint8 { Plain, Whole, Undo };
    Origin origin = Origin::Plain;
};

// One edit of a multi-edit step, in bytes: [bytePos, bytePos + removedBytes) of the text as
// the edits before it left it became insertedBytes new bytes, which the document holds at
// [bytePos, bytePos + insertedBytes) once the step is in place (later edits lie after it).
struct ByteEdit {
    qint64 bytePos = 0, removedBytes = 0, insertedBytes = 0;
};

class Document;

// Told of every edit at the point it is applied (journal, view, accessibility).
class EditListener {
public:
    virtual ~EditListener() = default;
    // `inserted` is the new text's bytes, valid during the call only.
    virtual void edited(const Edit& edit, QByteArrayView inserted) = 0;
    // A step of many edits (Replace All), told once, with all of them in place. `summary`
    // spans them as one edit (from the first one's start to the last one's end); `each`
    // lists them in order when the listener wantsEachEdit(), else it is empty (keeping the
    // list costs 24 bytes an edit: 28 MB for a Replace All of 1.15 M matches). The default
    // hears the summary through edited(), its new bytes copied out of `doc`.
    virtual void editedMany(const Document& doc, const Edit& summary, const std::vector<ByteEdit>& each);
    virtual bool wantsEachEdit() const { return false; }
    // The whole text was replaced by load(): no undo, no per-edit detail.
    virtual void reloaded() {}
};

// One replacement of a multi-edit step (Replace All): byte range of the text as it was
// before the step, ranges in increasing order, not overlapping.
struct Replacement {
    qint64 bytePos = 0, byteLength = 0;
    QByteArray utf8;
};

// A text's pieces counted before a Document takes it, part by part: each part on any
// thread as its bytes arrive (the file read counts a part while it is in the cache), with
// what a reader asks of the same pass: whether the bytes are valid UTF-8 and how many CRs,
// LFs and CR LF pairs they hold. load() then takes the pieces instead of counting again.
// Positions in bytes, 0-based. Allocates its bookkeeping (a few bytes a KB) when made;
// counting a part allocates nothing.
class TextCensus {
public:
    struct Totals {
        qint64 units = 0, crs = 0, lfs = 0, pairs = 0;
        bool valid = true;  // every byte is part of a valid UTF-8 sequence
    };
    static constexpr qint64 defaultPartBytes = qint64(4) << 20;
    // Parts of `partBytes` (the last shorter) over a text of `size` bytes.
    explicit TextCensus(qint64 size, qint64 partBytes = defaultPartBytes);
    // Parts beginning at `starts` (increasing, the first 0), the last ending at `size`.
    TextCensus(std::vector<qint64> starts, qint64 size);
    ~TextCensus();
    TextCensus(TextCensus&&) noexcept;
    TextCensus& operator=(TextCensus&&) noexcept;

    qint64 size() const;
    qsizetype parts() const;
    qint64 partStart(qsizetype k) const;
    qint64 partEnd(qsizetype k) const;
    // Counts part k of `text` (the whole text, of which part k's bytes are present).
    // Distinct parts may be counted on distinct threads at once.
    void countPart(QByteArrayView text, qsizetype k);
    // Part k's CRs and LFs, once counted.
    qint64 partCrs(qsizetype k) const;
    qint64 partLfs(qsizetype k) const;
    // Once every part is counted, with the whole text present: mends the pieces where parts
    // meet and gives the totals. `text` must be what the parts were counted on.
    Totals finish(QByteArrayView text);
    // After finish: `text` is now the counted text without its first `n` bytes (a
    // byte-order mark); the census follows.
    void dropFront(QByteArrayView text, qint64 n);
    bool finished() const;
    const Totals& totals() const;  // after finish

private:
    friend class Document;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// The text of a document at one moment, to be read on any thread while the document goes
// on changing: it holds the buffers its pieces lie in, whose bytes never change once
// written. Taking one costs O(pieces) on the document's thread (6,400 for a 100 MB file)
// and a copy of the append buffer (what was typed, pasted or replaced since the load, not
// the page), which the document goes on with. A default one is empty. Positions in bytes,
// 0-based.
class TextSnapshot {
public:
    TextSnapshot();
    qint64 size() const;
    // Contiguous spans in order covering [from, to) (clamped); `visit` returns false to stop.
    void forEachChunk(qint64 from, qint64 to, const std::function<bool(QByteArrayView)>& visit) const;

private:
    friend class Document;
    struct Impl;
    std::shared_ptr<const Impl> d;
};

class Document {
public:
    Document();
    ~Document();
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The whole text from a file's bytes (UTF-8), taken over without a copy. Forgets undo.
    // A page of 32 MB or more is counted on several threads (0.1 s a GB of counting).
    void load(QByteArray utf8);
    // The same with its pieces counted already (finished, over exactly these bytes; else
    // they are counted here): no pass over the text.
    void load(QByteArray utf8, const TextCensus& census);
    // The whole text of `other` (a document built elsewhere, a restored page say) taken over
    // as it stands, its pieces and buffers moved, nothing counted: O(1). Forgets undo, as
    // load() does; `other` is left empty and keeps its own listeners.
    void take(Document& other);

    qint64 byteLength() const;
    qint64 utf16Length() const;
    qint64 lineCount() const;  // breaks + 1

    qint64 byteToUtf16(qint64 bytePos) const;
    // A position between the halves of a character beyond 16 bits falls before it.
    qint64 utf16ToByte(qint64 utf16Pos) const;
    qint64 lineOfByte(qint64 bytePos) const;
    qint64 lineOfUtf16(qint64 utf16Pos) const;
    // First byte / unit of a line, and its length without its break.
    qint64 lineStartByte(qint64 line) const;
    qint64 lineStartUtf16(qint64 line) const;
    qint64 lineLengthBytes(qint64 line) const;
    qint64 lineLengthUtf16(qint64 line) const;

    // Copies of a range (clamped to the document).
    QByteArray bytes(qint64 bytePos, qint64 length) const;
    QString text(qint64 utf16Pos, qint64 length) const;
    // The whole text; O(document): only for small pages and tests.
    QString text() const;
    char byteAt(qint64 bytePos) const;

    // Replaces a range with new text as one undo step and tells the listeners.
    // Consecutive typing (an insert at the end of the previous insert, or a delete
    // at its start by Backspace) extends the same step when `merge` is true: an edit
    // that touches the last step's text joins it. An empty range with nothing to insert
    // changes nothing and starts no step. A range may cut a character: its bytes are
    // then what is left of it, counted as invalid bytes.
    void replaceBytes(qint64 bytePos, qint64 length, QByteArrayView utf8, bool merge = false);
    void replace(qint64 utf16Pos, qint64 length, QStringView text, bool merge = false);
    // Many replacements as one undo step, through a ReplaceBatch (see there).
    void replaceAll(const std::vector<Replacement>& replacements);
    // The whole text replaced by `utf8` as one undo step, the bytes taken over without a
    // copy (a case conversion's result); the old pieces are the undo record. Listeners hear
    // one edit of the whole range. Buffers that neither the text nor the undo record uses
    // any more are given back. A page of 32 MB or more is counted on several threads.
    void replaceWhole(QByteArray utf8);

    // One level of undo, as a classic edit control keeps it: Undo applies the inverse of
    // the last step and keeps that inverse, so a second Undo takes the first back.
    bool canUndo() const;
    // Returns the range the undo left in place (for the caret), in bytes; the listeners
    // hear it as an edit. Without a step it does nothing and returns an empty Edit.
    Edit undo();
    void clearUndo();

    // Contiguous spans of the text in order from `bytePos` up to `end` (clamped); `visit`
    // returns false to stop. Spans stay valid until the next edit.
    void forEachChunk(qint64 bytePos, qint64 end, const std::function<bool(QByteArrayView)>& visit) const;

    // The text as it is now, for another thread (see TextSnapshot).
    TextSnapshot snapshot() const;

    void addListener(EditListener* l);
    void removeListener(EditListener* l);

private:
    friend class ReplaceBatch;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Many replacements as one undo step, handed over in order while the document is only read
// (Replace All hands them over as its search finds them) and put in place at once by
// commit(). Until then the document reads as it was; no other edit or load may come
// between, and the batch must not outlive the document.
//
// The new text of the changed stretch: gaps between replacements shorter than two nodes'
// bookkeeping (112 bytes) are copied with them into the append buffer, longer ones stay
// pieces of the old text. So no gap costs more than its own bytes or two nodes (1.15 M
// matches on 100 MB: 0.78 bytes a byte of the page), and Undo keeps the old pieces, never a
// copy of the text.
//
// Listeners hear the step once through editedMany(), when it is in place. Neighbours a few
// bytes apart are joined into one edit; an overlapping replacement is left out.
class ReplaceBatch {
public:
    explicit ReplaceBatch(Document& doc);
    // Not committed: the document exactly as it was, nothing told.
    ~ReplaceBatch();
    ReplaceBatch(const ReplaceBatch&) = delete;
    ReplaceBatch& operator=(const ReplaceBatch&) = delete;

    // [bytePos, bytePos + byteLength) of the text as it is (clamped), at or after the end of
    // the last one added; `utf8` is copied.
    void add(qint64 bytePos, qint64 byteLength, QByteArrayView utf8);
    // The same for every replacement `next` gives until it returns false (a journal's
    // batch, replayed): as many add() calls, without a call's bookkeeping for each.
    // `utf8` need stay valid only until the next call.
    class Source {
    public:
        virtual ~Source() = default;
        virtual bool next(qint64& bytePos, qint64& byteLength, QByteArrayView& utf8) = 0;
    };
    void addAll(Source& next);
    // Room in the append buffer for `bytes` more, taken at once (a replay that knows its
    // batch's size): one growth instead of many, the pages faulted in large. May throw
    // std::bad_alloc, as add() may.
    void reserve(qint64 bytes);
    // Puts the step in place and tells the listeners; nothing added: nothing changes and no
    // step starts. Either call may throw std::bad_alloc: the document is then as it was and
    // the batch spent (later calls do nothing).
    void commit();

private:
    struct State;
    std::unique_ptr<State> s;
};

}  // namespace text
