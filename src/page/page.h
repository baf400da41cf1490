#pragma once
#include "text/document.h"
#include "text/selection.h"

// One page of the window: its text and its selection. The view shows a page it does not
// own; the edit commands (edit/core) and the journal work on the page's document.
struct Page {
    text::Document document;
    text::Selection selection;
};
