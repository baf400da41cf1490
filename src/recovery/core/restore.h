#pragma once
// Bringing a page's text back from its journal. Pure: Qt6::Core plus reading files (a
// file is only ever read here: recovery never writes the user's files).
#include "app/core/progress.h"
#include "files/core/textfile.h"
#include "recovery/core/record.h"
#include "recovery/core/session.h"
#include <QDateTime>
#include <functional>
#include <optional>
#include <vector>

namespace recovery {

struct RestoredPage {
    enum class From { Nothing, Copy, File, FileChangedCopy } from = From::Nothing;
    QByteArray text;         // the page text (UTF-8, CR LF), edits applied
    bool unsaved = false;    // the text differs from what any file holds
    bool complete = true;    // false: the journal was damaged and its sound prefix is used
    bool editsFit = true;    // false: an edit did not fit the text; the journal cannot go on as it is
    bool cancelled = false;  // the file's check was stopped: nothing is decided, use none of this
    QString note;            // for the user: what was not as it should be, empty when all was
};

// Whether the file at a page's path still holds the bytes of `base` (whose file is known),
// given its identity now. With the base's hash known the bytes decide, hashed by `hashNow`
// (empty when they cannot be read): a touched file with the same bytes is unchanged, a file
// with the same identity and other bytes is changed. Without it the identity decides.
bool fileStillHoldsBase(const Base& base, const FileIdentity& now,
                        const std::function<std::optional<quint64>()>& hashNow);

// The text a journal describes for a page that last knew `file`. A base that names a
// file reads the file when it still holds the base's bytes (fileStillHoldsBase) and its
// length is unchanged; when it changed its base copy in `sessionFolder` is read
// (basecopy.h), else the base's own copy in the journal is used, and when there is neither
// the page cannot come back (From::Nothing). The file is never written.
// Hashing and reading the file are the long part (a 1 GB file takes seconds): `progress`
// hears the bytes done of checkBytes(journal, file), and when it says stop the result is
// `cancelled`.
RestoredPage restorePage(const Replay& journal, const PageFile& file, const Progress& progress = {},
                         const QString& sessionFolder = QString());
// The bytes restorePage may hash and read for this page: twice the file's size when the
// base knows its file, else none.
qint64 checkBytes(const Replay& journal, const PageFile& file);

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
    bool cancelled = false;  // the check of its files was stopped: pages is incomplete, use none
    int unsavedPages() const;
    QDateTime lastChanged() const;
};
// Reads an adopted session: its manifest, or when there is none (killed before it was
// first written) every journal in the folder as an untitled page. `progress` hears the
// bytes of its pages' files hashed and read, of their sum; when it says stop, reading ends
// there with `cancelled` set (the session still held, nothing in it changed).
OrphanWindow readOrphan(HeldSession session, const Progress& progress = {});

}  // namespace recovery
