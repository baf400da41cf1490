#pragma once
#include <QtGlobal>
#include <algorithm>

namespace text {

// A page's selection: the anchor stays where it began, the caret moves. Positions are
// UTF-16 units of the page's text, 0-based; anchor == caret is a bare caret. A plain
// value: whoever edits the document moves it (no operation here can fail).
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
    bool operator==(const Selection& o) const {
        return anchor == o.anchor && caret == o.caret && typing == o.typing;
    }
};

}  // namespace text
