#pragma once
#include <QtGlobal>
#include <algorithm>

namespace text {

// A page's selection: the anchor stays where it began, the caret moves. Positions are
// UTF-16 units of the page's text, 0-based; anchor == caret is a bare caret. A plain value
// that the page's editing session (edit/core/session.h) keeps: it maps it through every
// edit of the page and alone sets its typing flag. No operation here can fail.
struct Selection {
    qint64 anchor = 0;
    qint64 caret = 0;
    // The last edit was typed at the caret and the caret has not moved since: the next
    // typed character joins the same undo step.
    bool typing = false;

    qint64 start() const { return std::min(anchor, caret); }
    qint64 end() const { return std::max(anchor, caret); }
    qint64 length() const { return end() - start(); }
    bool empty() const { return anchor == caret; }
    bool operator==(const Selection& o) const { return anchor == o.anchor && caret == o.caret && typing == o.typing; }

    // Where a position goes when [at, at + removed) is replaced by `inserted` units: after
    // the range it moves by the difference, inside it to its start; a position at `at` stays
    // before text put in there.
    static qint64 mapped(qint64 pos, qint64 at, qint64 removed, qint64 inserted) {
        if (pos >= at + removed && pos > at) return pos - removed + inserted;
        return std::min(pos, at);
    }
    // The selection as that edit leaves it; an edit ends the typing.
    Selection mapped(qint64 at, qint64 removed, qint64 inserted) const {
        return {mapped(anchor, at, removed, inserted), mapped(caret, at, removed, inserted), false};
    }
};

}  // namespace text
