#pragma once
// Bringing a page's text back from its journal. Pure: Qt6::Core plus reading files (a
// file is only ever read here: recovery never writes the user's files).
#include "files/core/textfile.h"
#include "recovery/core/record.h"
#include "recovery/core/session.h"
#include <QDateTime>
#include <vector>

namespace recovery {

struct RestoredPage {
    enum class From { Nothing, Copy, File, FileChangedCopy } from = From::Nothing;
    QByteArray text;       // the page text (UTF-8, CR LF), edits applied
    bool unsaved = false;  // the text differs from what any file holds
    bool complete = true;  // false: the journal was damaged and its sound prefix is used
    bool editsFit = true;  // false: an edit did not fit the text; the journal cannot go on as it is
    QString note;          // for the user: what was not as it should be, empty when all was
};

// The text a journal describes for a page that last knew `file`. A base that names a
// file reads the file when its identity and length are unchanged; when they changed the
// base's own copy is used, and when there is none the page cannot come back (From::Nothing).
RestoredPage restorePage(const Replay& journal, const PageFile& file);

// One page of an orphaned window, read and restored (nothing written anywhere).
struct OrphanPage {
    ManifestPage entry;
    QString journalPath;
    Replay replay;
    RestoredPage page;
    QDateTime lastChanged;  // the journal file's modification time
};
struct OrphanWindow {
    HeldSession session;  // held while it is read and until it is restored or dropped
    QString windowTitle;  // the current page's title as the window showed it
    int currentPage = 0;  // index into pages
    std::vector<OrphanPage> pages;
    int unsavedPages() const;
    QDateTime lastChanged() const;
};
// Reads an adopted session: its manifest, or when there is none (killed before it was
// first written) every journal in the folder as an untitled page.
OrphanWindow readOrphan(HeldSession session);

}  // namespace recovery
