#pragma once
// A journal's edits replayed onto a page's document model. Pure: Qt6::Core only.
//
// Positions are the journal's: 0-based UTF-8 byte offsets into the page's text. Each insert
// or delete is one document edit, O(log pieces), so a replay takes time linear in the
// journal, never in the page times the journal; a run of typing (each insert where the one
// before ended, with Backspaces of its own last bytes) goes in as one edit. Each step the
// journal wrote as one is one document step again: a batch goes in as one ReplaceBatch (a whole-text one as
// replaceWhole), an Undo record is the document's Undo, so a later Undo record finds the
// very step it names.
//
// Failure: an edit that does not fit the text (a position or a length past its end, an
// Undo of a step that is not the last) stops the replay there: the document keeps the
// steps before it, `problem` says which edit and why, and false is returned. A stop asked by `progress` returns false with `problem`
// empty, the document holding the edits done so far (the caller drops it, as a rule).
#include "base/progress.h"
#include "recovery/core/record.h"
#include "text/document.h"
#include <QString>

namespace recovery {

// Applies `r`'s edits in order onto `doc`, which holds the text of `r`'s base already.
// `progress` hears edits done of the replay's total edits (a Replace All's matches count
// one each), a few hundred times at most.
bool replayOnto(text::Document& doc, const Replay& r, const Progress& progress, QString& problem);

}  // namespace recovery
