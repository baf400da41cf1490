#pragma once
// Replace All's edit: many replacements put into a Document as one undo step. Pure:
// Qt6::Core only.
//
// Units: bytes, positions 0-based, of the text as it was before the step.
//
// Failure: either call may throw std::bad_alloc; the document, its undo and its listeners
// are then exactly as they were (every list the step fills is reserved before it changes
// anything).
#include <QByteArrayView>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace text {

class Document;

// Many replacements as one undo step, handed over in order while the document is only read
// (Replace All hands them over as its search finds them) and put in place at once by
// commit(). Until then the document reads as it was; no other edit or load may come
// between, and the batch must not outlive the document.
//
// The new text of the changed stretch: gaps between replacements shorter than two nodes'
// bookkeeping (112 bytes) are copied with them into the append buffer, longer ones stay
// pieces of the old text. So no gap costs more than its own bytes or two nodes, and Undo
// keeps the old pieces, never a copy of the text.
//
// Listeners hear the step once through editedMany(), when it is in place. Neighbours a few
// bytes apart are joined into one edit; an overlapping replacement is left out.
class ReplaceBatch {
public:
    // A gap between replacements shorter than this is copied into the append buffer with
    // them; a longer one stays pieces of the old text. Keeping a gap costs a node for it and
    // one for the replacement after it (2 x 56 bytes); copying costs its bytes. Of the
    // limits tried, this one was the fastest and the smallest.
    static constexpr qint64 kCopyGap = 112;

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
    // A batch's edits in parts that can each be read on its own (a journal's, packed, with
    // the places it can be entered): the parts are filled on several threads, each into a
    // buffer and pieces of its own, and put in order. Each part should begin at least 8
    // bytes after the end of the part before it, so that no replacement of one reaches into
    // another's (near neighbours are joined); where one does not, the batch starts again
    // and takes every part one edit at a time, with the same result. Only on a batch
    // nothing was added to yet (else it takes the parts one at a time, as addAll does).
    // follow(edits) runs on the calling thread while the parts are filled, with the edits of
    // the parts done so far; false from it stops the batch: false is returned, and the
    // document is as it was and the batch spent, as when a step throws.
    // What a part's edits take, as its first pass would find them were none of them to need
    // widening: a reader that walks the edits anyway (a journal's) sums it as it goes, and
    // a part with no gap kept as pieces then needs no first pass. add() for each edit in
    // order, positions in the text before the batch.
    struct Measure {
        qint64 firstPos = -1, lastEnd = -1;
        qint64 body = 0;   // new bytes: the gaps copied between its edits and their text
        qint64 shift = 0;  // bytes its edits add
        qint64 kept = 0;   // gaps kept as pieces
        void add(qint64 pos, qint64 removed, qint64 inserted) {
            if (removed == 0 && inserted == 0) return;  // no edit, as the batch takes it
            if (lastEnd < 0)
                firstPos = pos;
            else if (pos - lastEnd < kCopyGap)
                body += pos - lastEnd;
            else
                ++kept;
            body += inserted;
            shift += inserted - removed;
            lastEnd = pos + removed;
        }
    };
    class Parts {
    public:
        virtual ~Parts() = default;
        virtual qsizetype count() const = 0;
        virtual qint64 edits(qsizetype part) const = 0;
        // The part's measure, when its reader has one (checked as the part is written: one
        // that is wrong sends the batch back to one edit at a time).
        virtual const Measure* measured(qsizetype) const { return nullptr; }
        // A reader of the part's edits; called on any thread, each reader used on one.
        virtual std::unique_ptr<Source> open(qsizetype part) const = 0;
    };
    bool addParts(const Parts& parts, const std::function<bool(qint64)>& follow);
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
