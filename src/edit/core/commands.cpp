// The commands of commands.h as the editing session runs them: each edits the page's
// document and places the selection, inside the session's change (session.cpp), which
// tells where the selection went.
#include "edit/core/session.h"
#include "edit/core/words.h"
#include "text/linebreak.h"

namespace edit {

void EditingSession::placeCaret(qint64 pos) { sel_ = {pos, pos}; }

// Removes [from, to) as an undo step of its own, the caret at `from`.
void EditingSession::removeRange(qint64 from, qint64 to) {
    if (from >= to) return;
    doc_.replace(from, to - from, QStringView());
    placeCaret(from);
}

Outcome EditingSession::undo() {
    if (!doc_.canUndo()) return Outcome::Done;
    const text::Edit e = doc_.undo();
    placeCaret(doc_.byteToUtf16(e.bytePos + e.insertedBytes));
    return Outcome::Done;
}

Outcome EditingSession::copy(Clipboard& clipboard) {
    return clipboard.setText(doc_.text(sel_.start(), sel_.length())) ? Outcome::Done : Outcome::Refused;
}

Outcome EditingSession::cut(Clipboard& clipboard) {
    if (copy(clipboard) == Outcome::Refused) return Outcome::Refused;
    removeRange(sel_.start(), sel_.end());
    return Outcome::Done;
}

Outcome EditingSession::paste(Clipboard& clipboard) {
    replaceSelection(text::linebreak::toCrLf(clipboard.text()));
    return Outcome::Done;
}

Outcome EditingSession::deleteChar(bool back) {
    const auto [from, to] = removedBy(back ? Command::DeleteBack : Command::DeleteForward);
    if (!sel_.empty()) {
        removeRange(from, to);
    } else if (from < to) {
        // Backspace goes on typing (what is typed after it joins it), Del does not.
        writeRange(from, to, QStringView(), back ? Typing::Starts : Typing::Ends);
    }
    return Outcome::Done;
}

Outcome EditingSession::apply(Command command, Clipboard& clipboard) {
    switch (command) {
    case Command::Undo: return undo();
    case Command::Cut: return cut(clipboard);
    case Command::Copy: return copy(clipboard);
    case Command::Paste: return paste(clipboard);
    case Command::SelectAll: sel_ = {0, doc_.utf16Length()}; return Outcome::Done;
    case Command::Delete:
    case Command::DeleteWordBack:
    case Command::DeleteWordForward: {
        const auto [from, to] = removedBy(command);
        removeRange(from, to);
        return Outcome::Done;
    }
    case Command::DeleteBack: return deleteChar(true);
    case Command::DeleteForward: return deleteChar(false);
    case Command::NewLine: writeSelection(QStringLiteral("\r\n"), Typing::Ends); return Outcome::Done;
    case Command::Tab: writeSelection(QStringLiteral("\t"), Typing::Joins); return Outcome::Done;
    default: return Outcome::Done;  // the moves are not edits (run() makes them)
    }
}

std::pair<qint64, qint64> EditingSession::removedBy(Command command) const {
    const text::Selection& s = sel_;
    const qint64 caret = s.caret;
    const bool selected = !s.empty();
    switch (command) {
    case Command::Cut:
    case Command::Delete:
    case Command::Paste:
    case Command::NewLine:
    case Command::Tab: return {s.start(), s.end()};
    case Command::DeleteWordBack:
        return selected ? std::pair{s.start(), s.end()} : std::pair{wordLeft(doc_, caret), caret};
    case Command::DeleteWordForward:
        return selected ? std::pair{s.start(), s.end()} : std::pair{caret, wordRight(doc_, caret)};
    case Command::DeleteBack:
        return selected ? std::pair{s.start(), s.end()} : std::pair{previousCodePoint(doc_, caret), caret};
    case Command::DeleteForward:
        return selected ? std::pair{s.start(), s.end()}
                        : std::pair{caret, caret < doc_.utf16Length() ? nextPosition(doc_, caret) : caret};
    default: return {0, 0};
    }
}

}  // namespace edit
