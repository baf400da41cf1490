// The window's side of the journal: its pages attached, its layout recorded, and an
// orphaned window's pages brought back.
#include "app/frmmain.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include "recovery/core/restore.h"
#include "recovery/sessionjournal.h"
#include <QDir>
#include <QFileInfo>

void frmmain::setJournal(SessionJournal* journal) {
    journal_ = journal;
    if (!journal_) return;
    for (int i = 0; i <= ws_.lastPageIndex(); ++i) journal_->attach(i, ws_.page(i));
    journalWindow();
}

void frmmain::journalWindow() {
    if (!journal_) return;
    recovery::Manifest m;
    const WorkspaceState& s = ws_.state();
    m.windowTitle = s.pageTitle;
    m.openedFromFile = s.openedFromFile;
    m.dialogFileName = cdl->FileName;
    m.dialogFileTitle = cdl->FileTitle;
    for (int i = 0; i <= s.lastPageIndex; ++i) {
        const PageState& p = s.pages[size_t(i)];
        if (!p.open || !SSTabnew->TabVisible(i)) continue;
        if (i == s.currentPage) m.currentPage = int(m.pages.size());
        m.pages.push_back({journal_->journalName(i), p.caption, p.pageFile, !p.pageSaved, p.identity, p.contact,
                           p.fileChangedSince});
    }
    journal_->recordWindow(m);
}

int frmmain::restorePages(recovery::OrphanWindow& orphan) {
    int restored = 0, selected = -1;
    for (size_t k = 0; k < orphan.pages.size(); ++k) {
        recovery::OrphanPage& p = orphan.pages[k];
        if (p.page.from == recovery::RestoredPage::From::Nothing) continue;
        int c = 0;
        if (restored > 0) {
            const int before = ws_.lastPageIndex();
            newtab1_Click();
            if (ws_.lastPageIndex() == before) break;  // a window holds ten pages
            c = ws_.currentPage();
        }
        TextBox* t = txtcurrent[size_t(c)];
        // The replayed document is taken over whole: nothing copied or counted again.
        if (p.page.doc) t->takeDocument(*p.page.doc);
        p.page.doc.reset();
        // Only the text typed came back: a page of its own, tied to no file.
        const bool typedOnly = p.page.from == recovery::RestoredPage::From::Inserts;
        const PageFile file = typedOnly ? PageFile{} : p.entry.file;
        SSTabnew->setTab(c);
        setTabCaption(typedOnly ? QStringLiteral("Untitled") : p.entry.caption);
        ws_.setPageFile(c, file);
        // As the file was read, or as the journal last knew it when it changed since, with
        // that finding: Save asks before it replaces another program's change.
        if (file.path.isEmpty())
            ws_.setPageIdentity(c, FileIdentity{}, FileContact::Unknown);
        else
            ws_.setPageIdentity(c, p.page.identity, p.page.contact, p.page.fileChangedSince);
        ws_.setPageSaved(c, !p.page.unsaved);
        if (journal_) {
            // The journal goes on where it ended; one whose edits no longer fit starts
            // again from the text as restored.
            const bool goOn = p.page.editsFit && p.replay.hasBase &&
                              journal_->adopt(c, p.journalPath, p.replay.validBytes, p.replay.lastSequence);
            if (!goOn && p.page.unsaved) journal_->rebase(c);
        }
        if (int(k) == orphan.currentPage) selected = c;
        ++restored;
    }
    if (restored == 0) return 0;
    // Save takes the way it took in that window: straight back to the file where the window
    // was in the state a cancelled Open leaves, else the dialog.
    ws_.setOpenedFromFile(orphan.openedFromFile);
    cdl->FileName = orphan.dialogFileName;
    cdl->FileTitle = orphan.dialogFileTitle;
    if (selected >= 0) SSTabnew->setTab(selected);
    ws_.setCurrentPage(SSTabnew->Tab());
    ws_.setNames(orphan.windowTitle, ws_.pageCaption(SSTabnew->Tab()));
    setCaption(ws_.windowCaption());
    menuenable();
    journalWindow();
    return restored;
}
