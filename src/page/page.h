#pragma once
#include "base/progress.h"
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
// what text::Document says of itself. Open and the restore load the page here, not
// through its view: the view hears the load from the session as it hears any edit.

// How the page is drawn: its font and its text and paper colours, chosen by Font and
// Background and kept with the page (never in its file). Points are typographic points;
// colours are 0xAARRGGBB, as QRgb holds them.
struct PageLook {
    QString family = QStringLiteral("Verdana");
    double points = 9.75;
    bool bold = false, italic = false, underline = false;
    quint32 text = 0xff000000u;   // black
    quint32 paper = 0xffffffffu;  // white
    bool operator==(const PageLook& o) const {
        return family == o.family && points == o.points && bold == o.bold && italic == o.italic &&
               underline == o.underline && text == o.text && paper == o.paper;
    }
    bool operator!=(const PageLook& o) const { return !(*this == o); }
};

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
    PageLook look;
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

    // Replaces the whole text with `utf8` as a fresh document (no undo step for the load),
    // one operation of the session: its listeners hear one change when the text differs
    // and nothing when it is the same. `progress` is asked (0 of the text's size) before a
    // large fill, which cannot stop half way: false leaves the page as it was and returns
    // false. `census`, when given, holds the text's pieces counted already.
    bool load(const QByteArray& utf8, const Progress& progress = {}, const text::TextCensus* census = nullptr);
    // A document built elsewhere (text::Document::take) taken over whole as one operation,
    // nothing copied or counted; `doc` is left empty.
    void take(text::Document& doc);
    // True when the document holds exactly these bytes (compared span by span).
    bool holds(QByteArrayView utf8) const;
    // A text from this size on is loaded in stages worth a report (or a repaint) between.
    static constexpr qsizetype largeLoad = qsizetype(16) << 20;

    text::Document document;
    text::Selection selection;
    // Applies the page's edits and hears all of them (edit/core/session.h); made after the
    // two it works on and gone before them.
    edit::EditingSession editing{document, selection};
    PageState state;
    // The journal attached to this page's document, or null; set and cleared by the journal.
    PageWatcher* journal = nullptr;
};
