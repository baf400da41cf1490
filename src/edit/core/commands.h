#pragma once
// Everything a page does on a key or a menu's word: the edit commands (Undo, Cut, Copy,
// Paste, Delete, Select All, the word deletions), the character keys (Backspace, Del,
// Return, Tab) and the caret's moves. The page's editing session (session.h) runs them on
// its page; the key table (keytable.h) names the keys of each. The menu, the keys and the
// page's right-click menu all come to the same command, so it does the same whoever asks.
// Pure: Qt6::Core only; the system clipboard is behind Clipboard.
//
// Units: positions are UTF-16 units of the page's text, 0-based (text::Selection). A line
// break inside a page is CR LF: pasted text's breaks are made CR LF (toCrLf).
//
// Costs: what the document's edit costs (O(log pieces)) plus the text moved to or from the
// clipboard; the word steps and deletions read at most edit::kWordReach units (words.h).
//
// Failure: a clipboard that refuses the text (Outcome::Refused) leaves the page exactly as
// it was, text, selection and undo step. An edit that cannot allocate throws std::bad_alloc
// and leaves the text and the selection as they were (text::Document's promise); a Cut whose
// removal throws has already put its text on the clipboard.
#include <QString>

namespace edit {

// The clipboard the commands read and write (the system's, or a test's).
class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Its plain text; empty when it holds none or there is no clipboard.
    virtual QString text() const = 0;
    // Puts plain text on it. False when it did not take the text (there is no clipboard,
    // or another program kept it).
    virtual bool setText(const QString& text) = 0;
};

// In groups, whose order isScreenMove and isTextMove below read.
enum class Command {
    // The edit commands, the window's menu's as well.
    Undo,       // the page's one step (a second Undo takes the first back); the caret after
                // the text it put back, nothing selected
    Cut,        // the selection onto the clipboard (nothing selected: the empty text), then removed
    Copy,       // the selection onto the clipboard; the page stays
    Paste,      // the clipboard's text, its breaks made CR LF, in place of the selection; the
                // same text as the selection only moves the caret to its end (no undo step)
    Delete,     // the selection removed; nothing selected: nothing happens
    SelectAll,  // the whole text selected, the caret at its end
    // Ctrl+Backspace and Ctrl+Delete: what Ctrl+Left or Ctrl+Right goes over (a line break
    // whole), an undo step of its own; a selection goes instead.
    DeleteWordBack,
    DeleteWordForward,
    // Backspace and Del: the code point before the caret, the character after it (a line
    // break whole); a selection goes instead. At the text's edge nothing happens.
    DeleteBack,
    DeleteForward,
    NewLine,  // Return: CR LF in place of the selection
    Tab,      // a tab in place of the selection, typed
    // The caret's moves over the text; a key's row says whether the anchor stays (Shift).
    // Left and Right without it first collapse a selection to that side.
    CharLeft,
    CharRight,
    WordLeft,
    WordRight,
    LineStart,
    LineEnd,
    TextStart,
    TextEnd,
    // Moves by the lines on screen, which the view makes (it knows the columns and the
    // rows): the caret a line or a screen up or down, or the view a line with the caret
    // left where it is. The session leaves these alone.
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    ScrollLineUp,
    ScrollLineDown,
    Nothing,  // Insert: taken and nothing done (the classic control has no overwrite mode)
};

enum class Outcome {
    Done,     // done, which may change nothing (Delete with nothing selected)
    Refused,  // the clipboard did not take the text: nothing else was done
};

// The moves by the screen's lines, for the view to make.
inline bool isScreenMove(Command c) { return c >= Command::LineUp && c <= Command::ScrollLineDown; }
// The caret's moves over the text.
inline bool isTextMove(Command c) { return c >= Command::CharLeft && c <= Command::TextEnd; }

}  // namespace edit
