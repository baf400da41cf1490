#pragma once
// The page's document model: a piece table over the file's bytes as read plus an append
// buffer for what is typed, its pieces in a balanced tree whose nodes sum bytes, UTF-16
// units and line breaks. Pure: Qt6::Core only.
//
// Units: the document is UTF-8 bytes. Positions are 0-based; "utf16" positions count
// UTF-16 units as QString does (a character beyond 16 bits is two), byte positions count
// bytes. A line break is CR LF, a lone CR or a lone LF, each one break; lines are numbered
// from 0 and a document has breaks + 1 lines. Bytes that are not valid UTF-8 count one
// UTF-16 unit each (they read back as U+FFFD through text(pos, length), but bytes() keeps them).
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
#include "text/census.h"
#include "text/replace_batch.h"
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
    // A page of two base::bytesPerThread or more is counted on several threads.
    void load(QByteArray utf8);
    // The same with its pieces counted already (finished, over exactly these bytes; else
    // they are counted here): no pass over the text.
    void load(QByteArray utf8, const TextCensus& census);
    // Memory for the bytes edits will add: a spent buffer of no other use (a file's bytes
    // read before their conversion), its pages in already. Taken when nothing was added yet
    // and it has room for `atLeast` bytes, else dropped: a replay about to write as many
    // then needs no fresh pages (the kernel clears each one first).
    void takeRoom(QByteArray spent, qint64 atLeast);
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
    char byteAt(qint64 bytePos) const;

    // Replaces a range with new text as one undo step and tells the listeners.
    // Consecutive typing (an insert at the end of the previous insert, or a delete
    // at its start by Backspace) extends the same step when `merge` is true: an edit
    // that touches the last step's text joins it. An empty range with nothing to insert
    // changes nothing and starts no step. A range may cut a character: its bytes are
    // then what is left of it, counted as invalid bytes.
    void replaceBytes(qint64 bytePos, qint64 length, QByteArrayView utf8, bool merge = false);
    void replace(qint64 utf16Pos, qint64 length, QStringView text, bool merge = false);
    // The whole text replaced by `utf8` as one undo step, the bytes taken over without a
    // copy (a case conversion's result); the old pieces are the undo record. Listeners hear
    // one edit of the whole range. Buffers that neither the text nor the undo record uses
    // any more are given back. A page of two base::bytesPerThread or more is counted on
    // several threads.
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

}  // namespace text
