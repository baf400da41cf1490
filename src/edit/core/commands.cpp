/*
 * Carries out the edit commands on a page: run picks the function, which edits the page's document
 * and then sets the page's selection. Cut and the deletions take their range from removedBy and
 * pass it to removeRange, so a caller asking removedBy beforehand sees the range that will go.
 * Paste goes through replaceSelection to writeSelection instead. The text is edited before the
 * selection moves, so an edit that throws leaves the selection alone.
 */
#include "edit/core/commands.h"
#include "edit/core/words.h"
#include "text/linebreak.h"

namespace edit {
namespace {
using text::linebreak::toCrLf;

// Whether UTF-16 position `pos` (> 0) falls between the CR and the LF of a CR LF.
bool insideBreak(const text::Document& doc, qint64 pos) {
    // At the end of the text the slice holds a single unit, so its size is tested before the
    // second one is read.
    const QString around = doc.text(pos - 1, 2);
    return around.size() == 2 && text::linebreak::isPair(around[0].unicode(), around[1].unicode());
}

void placeCaret(Page& page, qint64 pos) { page.selection = {pos, pos, false}; }

// Removes [from, to) as an undo step of its own, the caret at `from`.
void removeRange(Page& page, qint64 from, qint64 to) {
    // An empty range makes no undo step and leaves the caret and the typing flag as they were.
    if (from >= to) return;
    page.document.replace(from, to - from, QStringView());
    placeCaret(page, from);
}

Outcome deleteWord(Page& page, bool back) {
    // At the start of the page a word deletion backwards gets {0, 0}, which removeRange ignores.
    const auto [from, to] = removedBy(back ? Command::DeleteWordBack : Command::DeleteWordForward, page);
    removeRange(page, from, to);
    return Outcome::Done;
}
}  // namespace

void writeSelection(Page& page, QStringView text, bool merge) {
    text::Document& doc = page.document;
    qint64 a = page.selection.start(), b = page.selection.end();
    // In "ab" CR LF a caret at 3 moves to 4, so the break stays whole. Only a bare caret is moved;
    // the edges of a selection are used as they stand.
    if (a == b && !text.isEmpty() && a > 0 && insideBreak(doc, a)) a = b = a + 1;
    if (a == b && text.isEmpty()) return;
    // Only typing joins typing: a write or a caret move in between starts a new step.
    doc.replace(a, b - a, text, merge && page.selection.typing);
    // The flag remembers whether this write was typing, which decides whether the next one may
    // join its undo step.
    page.selection = {a + text.size(), a + text.size(), merge};
}

void replaceSelection(Page& page, QStringView text) {
    const text::Document& doc = page.document;
    const qint64 a = page.selection.start(), b = page.selection.end();
    // The lengths are compared first, which avoids reading the selection when the texts cannot be
    // equal.
    if (b - a == text.size() && a < b) {
        // Compared as bytes: a selection of invalid bytes reads as U+FFFD and is not the same.
        const qint64 ba = doc.utf16ToByte(a), bb = doc.utf16ToByte(b);
        if (doc.bytes(ba, bb - ba) == text.toUtf8()) return placeCaret(page, b);
    }
    writeSelection(page, text);
}

Outcome undo(Page& page, Clipboard&) {
    text::Document& doc = page.document;
    if (!doc.canUndo()) return Outcome::Done;
    const text::Edit e = doc.undo();
    // The edit's offsets are bytes of the text after the undo, so they are converted only now: 3
    // bytes put back at byte 10 leave the caret at the position of byte 13.
    placeCaret(page, doc.byteToUtf16(e.bytePos + e.insertedBytes));
    return Outcome::Done;
}

Outcome copy(Page& page, Clipboard& clipboard) {
    const text::Selection& s = page.selection;
    return clipboard.setText(page.document.text(s.start(), s.length())) ? Outcome::Done : Outcome::Refused;
}

Outcome cut(Page& page, Clipboard& clipboard) {
    // The clipboard comes first: once it refuses, nothing has been removed and the text is not
    // lost.
    if (copy(page, clipboard) == Outcome::Refused) return Outcome::Refused;
    const auto [from, to] = removedBy(Command::Cut, page);
    removeRange(page, from, to);
    return Outcome::Done;
}

Outcome paste(Page& page, Clipboard& clipboard) {
    replaceSelection(page, toCrLf(clipboard.text()));
    return Outcome::Done;
}

Outcome deleteSelection(Page& page, Clipboard&) {
    const auto [from, to] = removedBy(Command::Delete, page);
    removeRange(page, from, to);
    return Outcome::Done;
}

Outcome selectAll(Page& page, Clipboard&) {
    page.selection = {0, page.document.utf16Length(), false};
    return Outcome::Done;
}

Outcome deleteWordBack(Page& page, Clipboard&) { return deleteWord(page, true); }
Outcome deleteWordForward(Page& page, Clipboard&) { return deleteWord(page, false); }

Outcome run(Command command, Page& page, Clipboard& clipboard) {
    switch (command) {
    case Command::Undo: return undo(page, clipboard);
    case Command::Cut: return cut(page, clipboard);
    case Command::Copy: return copy(page, clipboard);
    case Command::Paste: return paste(page, clipboard);
    case Command::Delete: return deleteSelection(page, clipboard);
    case Command::SelectAll: return selectAll(page, clipboard);
    case Command::DeleteWordBack: return deleteWordBack(page, clipboard);
    case Command::DeleteWordForward: return deleteWordForward(page, clipboard);
    }
    // Each Command value returns inside the switch; this is reached only by a value outside the
    // enum.
    return Outcome::Done;
}

std::pair<qint64, qint64> removedBy(Command command, const Page& page) {
    const text::Selection& s = page.selection;
    const qint64 caret = s.caret;
    switch (command) {
    case Command::Cut:
    case Command::Delete:
    case Command::Paste: return {s.start(), s.end()};
    case Command::DeleteWordBack:
        return s.empty() ? std::pair{wordLeft(page.document, caret), caret} : std::pair{s.start(), s.end()};
    case Command::DeleteWordForward:
        return s.empty() ? std::pair{caret, wordRight(page.document, caret)} : std::pair{s.start(), s.end()};
    case Command::Undo:
    case Command::Copy:
    case Command::SelectAll: break;
    }
    // An empty range, which removeRange would take as nothing to do.
    return {0, 0};
}

}  // namespace edit
