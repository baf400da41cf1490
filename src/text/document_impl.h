#pragma once
// Inside the document model: a Document's state (its piece tree, its one undo step, its
// listeners) and the one way an Edit record is measured, shared by document.cpp and
// replace_batch.cpp. Units as document.h: bytes, UTF-16 units, lines, all 0-based.
// Failure: as document.h; measuring an edit allocates nothing.
#include "text/piece_tree.h"

namespace text {

struct Document::Impl : detail::PieceTree {
    // Steps of undo: the range [pos, pos + insertedBytes) now holds what replaced `removed`.
    struct Step {
        qint64 pos = 0, insertedBytes = 0, removedBytes = 0;
        std::vector<detail::Piece> removed;
        bool typing = false;  // may be extended by consecutive typing
    };

    bool hasStep = false;
    Step step;
    std::vector<EditListener*> listeners;

    void tell(const Edit& e, QByteArrayView inserted) {
        for (EditListener* l : std::vector<EditListener*>(listeners)) l->edited(e, inserted);
    }
};

namespace detail {

// An Edit measured in its two halves, as every step measures it: the range that goes, read
// from the tree before the change, then what took its place, from the totals after it.
class EditMeter {
public:
    EditMeter(const PieceTree& t, qint64 bytePos, qint64 removedBytes, Edit::Origin origin = Edit::Origin::Plain)
        : unitsBefore_(t.unitsOf(t.root)), breaksBefore_(t.breaksOf(t.root)) {
        e_.origin = origin;
        e_.bytePos = bytePos;
        e_.removedBytes = removedBytes;
        e_.utf16Pos = t.byteToUtf16(bytePos);
        e_.removedUtf16 = t.byteToUtf16(bytePos + removedBytes) - e_.utf16Pos;
        e_.line = t.lineOfByte(bytePos);
        e_.removedBreaks = t.lineOfByte(bytePos + removedBytes) - e_.line;
    }
    // The edit once `insertedBytes` new bytes stand at bytePos.
    Edit done(const PieceTree& t, qint64 insertedBytes) const {
        Edit e = e_;
        e.insertedBytes = insertedBytes;
        e.insertedUtf16 = t.unitsOf(t.root) - unitsBefore_ + e.removedUtf16;
        e.insertedBreaks = t.breaksOf(t.root) - breaksBefore_ + e.removedBreaks;
        return e;
    }

private:
    Edit e_;
    qint64 unitsBefore_, breaksBefore_;
};

}  // namespace detail

}  // namespace text
