#pragma once
// Bringing a page's text back from its journal. Pure: Qt6::Core plus reading files (a
// file is only ever read here: recovery never writes the user's files).
//
// Two steps. What the start-up question needs (pages, windows, last change) comes from the
// manifest and each journal's first records alone (readOrphanHead): no file is hashed or
// read and no edit applied, so it takes the same few milliseconds whatever the journals
// hold. Yes then restores (restoreOrphan): each journal read whole, its file checked and
// read, its edits replayed onto a text::Document, O(log pieces) each.
//
// Positions are 0-based UTF-8 byte offsets into the page text (CR LF line breaks); sizes
// and progress are in bytes.
//
// Failure: nothing is written anywhere, whatever the journals or the files hold. A damaged
// journal gives its sound prefix, a file that cannot be had gives the next base in order,
// each with a note for the user; a stop asked by the progress gives `cancelled` and nothing
// else. Allocation failure throws std::bad_alloc.
#include "base/progress.h"
#include "files/core/textfile.h"
#include "recovery/core/record.h"
#include "recovery/core/session.h"
#include "text/document.h"
#include <QDateTime>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace recovery {

struct RestoredPage {
    enum class From {
        Nothing,          // the page cannot come back
        Copy,             // from the journal's own copy of an untitled page (or an empty page)
        File,             // from its file, which still holds the base
        FileChangedCopy,  // its file changed: from the journal's own copy, the file left as it is
        Inserts,          // no base to be had: only the text typed, in order, as an untitled page
    } from = From::Nothing;
    std::shared_ptr<text::Document> doc;  // the page text, edits applied; null for Nothing
    // What the page knows of its file: the identity as it was read, or, when it changed
    // since, the one the journal last recorded (so a Save asks before replacing it).
    FileIdentity identity;
    // Whether the page last read or wrote that file: Loaded when the restore read it, else as
    // the window's list of pages says.
    FileContact contact = FileContact::Unknown;
    // The file is known not to hold the page's base (changed, gone, a loop of links...):
    // Save asks before it writes there, whatever the identities say.
    bool fileChangedSince = false;
    bool unsaved = false;    // the text differs from what any file holds
    bool complete = true;    // false: the journal was damaged and its sound prefix is used
    bool editsFit = true;    // false: an edit did not fit the text; the journal cannot go on as it is
    bool cancelled = false;  // the file's check was stopped: nothing is decided, use none of this
    QString note;            // for the user: what was not as it should be, empty when all was
    // A copy of the page text (tests, small pages): O(page).
    QByteArray text() const;
};

// Whether the file at a page's path still holds the bytes of `base` (whose file is known),
// given its identity now. With the base's hash known the bytes decide, hashed by `hashNow`
// (empty when they cannot be read): a touched file with the same bytes is unchanged, a file
// with the same identity and other bytes is changed. Without it the identity decides.
bool fileStillHoldsBase(const Base& base, const FileIdentity& now,
                        const std::function<std::optional<quint64>()>& hashNow);

// Why the file at `path` (named `shown`) is not the file a page knew, in a sentence without
// its full stop, from its state now: a loop of symbolic links, gone, a folder in its place,
// not an ordinary file, not readable (a file whose permissions changed), or changed.
QString whyFileIsNotTheBase(const QString& path, const QString& shown);

// Whether the bytes after `validBytes` are the beginning of one record cut short (a kill
// while it was being written): its header sound as far as it goes, its claimed length past
// the end. Then the sound prefix is simply all that was written, not damage.
bool endsInsideLastRecord(QByteArrayView journal, qint64 validBytes);

// What the restore of a page finds of its base before it chooses one: gathered once (the
// file hashed and read only as far as fileStillHoldsBase needs, the base copy read only when
// the file is not taken), then judged by chooseBase alone.
struct BaseFacts {
    QString shown;  // the page's file as the user reads its name; empty when its name was lost
    // The file, when the base names one and the page knows its path.
    bool checked = false;         // it was looked at: the fields below say what was found
    FileIdentity before;          // its identity before it was read
    std::optional<quint64> hash;  // its bytes' hash (of the base's kind), when one was taken
    QString hashProblem;          // why the hash could not be taken, when it could not
    bool read = false;            // its text was read and decoded
    QString readProblem;          // why not, when it was not
    FileIdentity after;           // its identity after the read (known only after a read of the base)
    qint64 textBytes = 0;         // the decoded text's bytes
    QString whyChanged;           // whyFileIsNotTheBase, when the file is not taken
    // Its base copy in the session folder (basecopy.h), when the file is not taken.
    bool baseCopyRead = false;
    QString noBaseCopy;  // why it could not be had, when it could not
    bool typed = false;  // the journal's edits insert some text (the base's last resort)
};
// A page's base as chooseBase picks it, and what the user is told of it.
struct BaseChoice {
    enum class Source { None, File, BaseCopy, JournalCopy, Typed } source = Source::None;
    RestoredPage::From from = RestoredPage::From::Nothing;
    // The file is known not to hold the base: the page keeps the identity the journal
    // recorded, so a Save asks before it replaces what is there now.
    bool fileChangedSince = false;
    QString note;  // a sentence or two for the user; empty when the file itself is taken
};
// Whether the file is the base: it still holds the base's bytes (fileStillHoldsBase), was
// read whole, kept its identity through the read, and decodes to the base's length.
bool fileTakenAsBase(const Base& base, const BaseFacts& facts);
// The base in order: the file; its base copy; the journal's own copy; the typed inserts
// alone (From::Inserts); else none (From::Nothing). Pure: no file is touched.
BaseChoice chooseBase(const Base& base, const BaseFacts& facts);

// The text a journal describes for a page that last knew `file`, in this order: a base that
// names a file reads the file when it still holds the base's bytes (fileStillHoldsBase) and
// its length is unchanged; else its base copy in `sessionFolder` (basecopy.h); else the
// journal's own copy of the base; else (no base to be had) the typed inserts alone, in
// order, as an untitled page. The edits are then replayed onto the text; the file is never
// written. `progress` hears the bytes done of checkBytes(journal, file): the file's check
// and read first, then the replay, each its share by its cost (an edit replayed counts
// replayUnitBytes); with no file to check, of replayBytes(journal), the replay's alone.
// When it says stop (there or during the replay) the result is `cancelled`. `journalBytes`, when given, are
// the journal's own bytes: a cut last record is told apart from damage by them.
RestoredPage restorePage(const Replay& journal, const PageFile& file, const Progress& progress = {},
                         QByteArrayView journalBytes = {}, const QString& sessionFolder = QString());
// The bytes restorePage may hash and read for this page: twice the file's size when the
// base knows its file, else none.
qint64 checkBytes(const Replay& journal, const PageFile& file);
// A replayed edit (a Replace All's match counts one) costs about what this many bytes of a
// file's check and read do (bench/RESULTS.md, the restore's rows).
constexpr qint64 replayUnitBytes = 256;
// The replay's cost in those bytes: its edits times replayUnitBytes.
qint64 replayBytes(const Replay& journal);

// A journal's first records, read without the rest: its base and whether edits follow.
struct JournalHead {
    bool present = false;  // the journal file exists and could be opened
    bool hasBase = false;
    Base base;  // without its copy's bytes
    bool baseSaved = false;
    bool editsFollow = false;  // a record follows the base (an edit, or anything else)
    bool damaged = false;      // the first record is not whole and sound
    QString problem;           // why, when damaged
    qint64 bytes = 0;          // the journal's size
    QDateTime lastChanged;     // its modification time
    bool unsaved() const { return editsFollow || (hasBase && !baseSaved && base.textBytes > 0); }
};
// Reads at most the base's record(s) of the journal at `path`: a few bytes, or the base's
// copy (up to baseCopyLimit) when it has one.
JournalHead readJournalHead(const QString& path);

// One page of an orphaned window, read and restored (nothing written anywhere).
struct OrphanPage {
    ManifestPage entry;
    QString journalPath;
    JournalHead head;       // readOrphanHead
    QString headNote;       // what readOrphanHead found amiss (a journal missing), for the user
    // The errno with which the program's writer failed to write the journal (its mark,
    // writer.h), 0 when none: the journal ends where the writing stopped.
    int stoppedBy = 0;
    QString stopNote;  // that, for the user; empty when the writing never failed
    bool restored = false;  // restoreOrphan has filled `replay` and `page`
    Replay replay;
    RestoredPage page;
    QDateTime lastChanged;  // the journal file's modification time
    // Before the restore the head's guess (edits after the base, or an unsaved base), after
    // it what the restore found.
    bool unsaved() const;
};
struct OrphanWindow {
    HeldSession session;  // held while it is read and until it is restored or dropped
    QString windowTitle;  // the current page's title as the window showed it
    int currentPage = 0;  // index into pages
    // Save's way in that window (session.h: Manifest): the Open flag and the file dialog's name.
    bool openedFromFile = false;
    QString dialogFileName, dialogFileTitle;
    std::vector<OrphanPage> pages;
    QStringList notes;       // of the window as a whole (a damaged manifest), for the user
    bool cancelled = false;  // the check of its files was stopped: pages is incomplete, use none
    int unsavedPages() const;
    QDateTime lastChanged() const;
};
// Reads an adopted session's manifest, or when there is none or it is damaged (killed
// before it was first written) takes every journal in the folder as an untitled page, and
// the first records of each page's journal. Nothing is hashed, replayed or restored.
OrphanWindow readOrphanHead(HeldSession session);
// Restores every page of `w` (read by readOrphanHead): journals read whole, files checked
// and read, edits replayed. `progress` hears the bytes of the pages' files hashed and read,
// of their sum; when it says stop, restoring ends there with `cancelled` set and false
// returned (the session still held, nothing in it changed).
bool restoreOrphan(OrphanWindow& w, const Progress& progress = {});
// Both steps at once.
OrphanWindow readOrphan(HeldSession session, const Progress& progress = {});

}  // namespace recovery
