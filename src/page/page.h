#pragma once
#include "edit/core/session.h"
#include "files/core/fileidentity.h"
#include "files/core/textfile.h"
#include "text/document.h"
#include "text/selection.h"
#include <QString>

// One page of the window, held by the Workspace: its text, its selection, whether it counts
// as saved, its file and its caption, and its editing session, which every edit of the
// document reaches and which keeps the selection where the edits leave it, with a view or
// without one. The view shows a page it does not own and listens to its session; the
// journal listens to the page's document.
//
// Positions are those of text::Selection (UTF-16 units, 0-based). Nothing here throws but
// what text::Document says of itself.

// A page's state as a plain value: copied into the workspace's snapshot and compared there,
// which the document itself cannot be.
struct PageState {
    bool pageSaved = false;  // true: closing the page may drop its text without asking
    bool open = true;        // false once its tab is hidden (closed); the index stays taken
    PageFile pageFile;       // the file it was loaded from or last written to
    // That file as it was when the page last read or wrote it, to tell whether another
    // program changed it since.
    FileIdentity identity;
    FileContact contact = FileContact::Unknown;  // whether the page read or wrote it then
    // Known not to be that file as it is now, whatever the identity says (a restore found it
    // changed since): Save asks before replacing it. Cleared by the next read or write.
    bool fileChangedSince = false;
    QString caption;  // its tab's caption
};

struct Page;

// Whoever keeps a record of the page's edits (the session journal) and must hear when the
// page goes, before its document does.
class PageWatcher {
public:
    virtual void pageGone(Page& page) = 0;

protected:
    ~PageWatcher() = default;
};

struct Page {
    Page() = default;
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() {
        if (journal) journal->pageGone(*this);
    }

    text::Document document;
    text::Selection selection;
    // Applies the page's edits and hears all of them (edit/core/session.h); made after the
    // two it works on and gone before them.
    edit::EditingSession editing{document, selection};
    PageState state;
    // The journal attached to this page's document, or null; set and cleared by the journal.
    PageWatcher* journal = nullptr;
};
