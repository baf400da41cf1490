#pragma once
// Bringing a page's text back from its journal. Pure: Qt6::Core plus reading files (a
// file is only ever read here: recovery never writes the user's files).
#include "files/core/textfile.h"
#include "recovery/core/record.h"

namespace recovery {

struct RestoredPage {
    enum class From { Nothing, Copy, File, FileChangedCopy } from = From::Nothing;
    QByteArray text;       // the page text (UTF-8, CR LF), edits applied
    bool unsaved = false;  // the text differs from what any file holds
    bool complete = true;  // false: the journal was damaged and its sound prefix is used
    QString note;          // for the user: what was not as it should be, empty when all was
};

// The text a journal describes for a page that last knew `file`. A base that names a
// file reads the file when its identity and length are unchanged; when they changed the
// base's own copy is used, and when there is none the page cannot come back (From::Nothing).
RestoredPage restorePage(const Replay& journal, const PageFile& file);

}  // namespace recovery
