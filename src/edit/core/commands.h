#pragma once
// The page's edit commands: Undo, Cut, Copy, Paste, Delete, Select All and the word
// deletions, each a function over (page, clipboard). The menu, the keys and the page's
// right-click menu all run these, so a command does the same whoever asks for it.
// Pure: Qt6::Core only; the system clipboard is behind Clipboard.
//
// Units: positions are UTF-16 units of the page's text, 0-based (text::Selection). A line
// break inside a page is CR LF: pasted text's breaks are made CR LF (toCrLf).
//
// Costs: what the document's edit costs (O(log pieces)) plus the text moved to or from the
// clipboard; the word deletions read at most edit::kWordReach units (words.h).
//
// Failure: a clipboard that refuses the text (Outcome::Refused) leaves the page exactly as
// it was, text, selection and undo step. An edit that cannot allocate throws std::bad_alloc
// and leaves the text and the selection as they were (text::Document's promise); a Cut whose
// removal throws has already put its text on the clipboard.
#include "page/page.h"
#include <QString>
#include <QStringView>
#include <utility>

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

enum class Command { Undo, Cut, Copy, Paste, Delete, SelectAll, DeleteWordBack, DeleteWordForward };

enum class Outcome {
    Done,     // done, which may change nothing (Delete with nothing selected)
    Refused,  // the clipboard did not take the text: nothing else was done
};

// Undo of the page's one step (a second Undo takes the first back); the caret ends after
// the text the undo put back, nothing selected.
Outcome undo(Page& page, Clipboard& clipboard);
// The selection onto the clipboard (nothing selected: the empty text), then removed.
Outcome cut(Page& page, Clipboard& clipboard);
// The selection onto the clipboard (nothing selected: the empty text); the page stays.
Outcome copy(Page& page, Clipboard& clipboard);
// The clipboard's text, its breaks made CR LF, in place of the selection; a clipboard
// without text removes the selection.
Outcome paste(Page& page, Clipboard& clipboard);
// The selection removed; nothing selected: nothing happens.
Outcome deleteSelection(Page& page, Clipboard& clipboard);
// The whole text selected, the caret at its end.
Outcome selectAll(Page& page, Clipboard& clipboard);
// Ctrl+Backspace and Ctrl+Delete: what Ctrl+Left or Ctrl+Right goes over (wordLeft,
// wordRight; a line break whole), an undo step of its own; a selection goes instead.
Outcome deleteWordBack(Page& page, Clipboard& clipboard);
Outcome deleteWordForward(Page& page, Clipboard& clipboard);

Outcome run(Command command, Page& page, Clipboard& clipboard);

// [first, second) that `command` would remove from the page as it stands, for a caller
// that keeps the removed text (accessibility); empty for those that remove nothing and for
// Undo, whose removal is the document's own step.
std::pair<qint64, qint64> removedBy(Command command, const Page& page);

// The selection replaced as the user's edit replaces it (typing, Return, an input method's
// commit): text put at a caret between a CR and its LF goes in after the LF; the caret ends
// after the new text, nothing selected. With `merge` the text joins the typing step before
// it (while the selection's typing flag says the caret has not moved since), and the page
// then counts as being typed at.
void writeSelection(Page& page, QStringView text, bool merge = false);
// The same as a command writes it (Paste, a handler's SelText): the same text as the
// selection only moves the caret to its end, no undo step.
void replaceSelection(Page& page, QStringView text);

}  // namespace edit
