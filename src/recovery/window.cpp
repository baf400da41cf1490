// The window's side of the journal: its pages attached, its layout recorded, and an
// orphaned window's pages brought back.
#include "recovery/window.h"
#include "recovery/core/restore.h"
#include "recovery/sessionjournal.h"

WindowJournal::WindowJournal(Workspace& ws, SessionJournal& journal) : ws_(ws), journal_(journal) {
    for (int i = 0; i <= ws_.lastPageIndex(); ++i) journal_.attach(i, ws_.page(i));
    ws_.addObserver(this);
    pending_.setSingleShot(true);
    pending_.setInterval(0);
    pending_.callOnTimeout([this] { record(); });
    journal_.setBeforeFlush([this] {
        if (pending_.isActive()) record();
    });
    record();
}

WindowJournal::~WindowJournal() {
    ws_.removeObserver(this);
    journal_.setBeforeFlush(nullptr);
    if (pending_.isActive()) record();
}

void WindowJournal::pageAdded(int page) { journal_.attach(page, ws_.page(page)); }

void WindowJournal::pageLoaded(int page, const PageFile& file, const FileIdentity& identity, const QByteArray& text) {
    journal_.loaded(page, file.path, identity, text);
}

void WindowJournal::pageSaved(int page, quint64 hash) { journal_.saved(page, ws_.pageFile(page).path, hash); }

void WindowJournal::pageClosed(int page) {
    // The manifest stops naming the page before its journal goes: a kill in between finds
    // no page whose journal is missing.
    record();
    journal_.discard(page);
}

void WindowJournal::pageForgotten(int page) { journal_.forget(page); }

void WindowJournal::ended() {
    pending_.stop();
    journal_.endClean();
}

void WindowJournal::stateChanged() { pending_.start(); }

void WindowJournal::record() {
    pending_.stop();
    recovery::Manifest m;
    const WorkspaceState s = ws_.state();
    m.windowTitle = s.pageTitle;
    m.openedFromFile = s.openedFromFile;
    m.dialogFileName = s.dialog.name;
    m.dialogFileTitle = s.dialog.title;
    for (int i = 0; i <= s.lastPageIndex; ++i) {
        const PageState& p = s.pages[size_t(i)];
        if (!p.open) continue;  // its tab is hidden
        if (i == s.currentPage) m.currentPage = int(m.pages.size());
        m.pages.push_back({journal_.journalName(i), p.caption, p.pageFile, !p.pageSaved, p.identity, p.contact,
                           p.fileChangedSince});
    }
    QByteArray bytes = recovery::encodeManifest(m);
    if (bytes == recorded_) return;
    recorded_ = bytes;
    journal_.recordWindow(m);
}

namespace recovery {

int restorePages(RestoreTarget& w, OrphanWindow& orphan) {
    Workspace& ws = w.workspace();
    SessionJournal* journal = w.journal();
    int restored = 0, selected = -1;
    for (size_t k = 0; k < orphan.pages.size(); ++k) {
        OrphanPage& p = orphan.pages[k];
        if (p.page.from == RestoredPage::From::Nothing) continue;
        int c = 0;
        if (restored > 0) {
            if (!w.addRestoredPage()) break;  // a window holds ten pages
            c = ws.currentPage();
        }
        // The replayed document is taken over whole into the page, which its view hears:
        // nothing copied or counted again.
        if (p.page.doc) ws.page(c).take(*p.page.doc);
        p.page.doc.reset();
        // Only the text typed came back: a page of its own, tied to no file.
        const bool typedOnly = p.page.from == RestoredPage::From::Inserts;
        const PageFile file = typedOnly ? PageFile{} : p.entry.file;
        w.showPage(c, typedOnly ? QStringLiteral("Untitled") : p.entry.caption);
        ws.setPageFile(c, file);
        // As the file was read, or as the journal last knew it when it changed since, with
        // that finding: Save asks before it replaces another program's change.
        if (file.path.isEmpty())
            ws.setPageIdentity(c, FileIdentity{}, FileContact::Unknown);
        else
            ws.setPageIdentity(c, p.page.identity, p.page.contact, p.page.fileChangedSince);
        if (journal) {
            // The journal goes on where it ended; one whose edits no longer fit starts
            // again from the text as restored.
            const bool goOn = p.page.editsFit && p.replay.hasBase &&
                              journal->adopt(c, p.journalPath, p.replay.validBytes, p.replay.lastSequence);
            if (!goOn && p.page.unsaved) journal->rebase(c);
        }
        // After its journal is there: the manifest then says the page holds unsaved text.
        ws.setPageSaved(c, !p.page.unsaved);
        if (int(k) == orphan.currentPage) selected = c;
        ++restored;
    }
    if (restored == 0) return 0;
    // Save takes the way it took in that window: straight back to the file where the window
    // was in the state a cancelled Open leaves, else the dialog.
    ws.setOpenedFromFile(orphan.openedFromFile);
    ws.setDialogFile(orphan.dialogFileName, orphan.dialogFileTitle);
    if (selected >= 0) w.selectTab(selected);
    ws.setCurrentPage(w.selectedTab());
    ws.setNames(orphan.windowTitle, ws.pageCaption(w.selectedTab()));
    w.showWorkspace();  // draws the window, the dialog's file included
    return restored;
}

}  // namespace recovery
