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
// Failure: allocation failure throws std::bad_alloc. An edit reserves the bytes of its new
// text before it changes anything, so that failure leaves the document as it was; one in the
// small bookkeeping of tree nodes during the change may leave it unusable.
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
};

// Told of every edit at the point it is applied (journal, view, accessibility).
class EditListener {
public:
    virtual ~EditListener() = default;
    // `inserted` is the new text's bytes, valid during the call only.
    virtual void edited(const Edit& edit, QByteArrayView inserted) = 0;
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
    // Many replacements as one undo step: costs pieces, not a copy of the text. Listeners
    // hear one edit per replacement (neighbours a few bytes apart come as one), in order
    // and positioned as if applied one by one, once the whole step is in place; an
    // overlapping replacement is left out.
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

    void addListener(EditListener* l);
    void removeListener(EditListener* l);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace text
