// The Find Next engine and the panel commands.
#include "app/frmmain.h"
#include "platform/progress.h"
#include "platform/qt/busy.h"
#include "platform/qt/panel.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/textbox.h"
#include "search/core/findtext.h"
#include <QPushButton>

namespace {
const QString& noMoreFound() {
    static const QString s = QStringLiteral("No More String Found!!");
    return s;
}

// The page is searched in its own UTF-8, window by window: copying a large page for every
// search would cost more than the search itself. 1-based position of the match, 0 when
// there is none, -1 when the search was stopped from its progress.
qint64 findOnPage(const TextBox& t, const QString& needle, qint64 from, const Progress& progress) {
    if (from > t.TextLength()) return 0;
    if (needle.isEmpty()) return from;
    const qint64 start = searchStartByte(t.document(), from - 1);
    const qint64 at = findTextInDocument(t.document(), needle, start, progress);
    if (at == searchStopped) return -1;
    return at < 0 ? 0 : t.toUtf16(at) + 1;
}
}  // namespace

void frmmain::cmdFindNext_Click() {
    TextBox* page = currentText();
    const SearchPosition& s = ws_.search();
    // With no page on show (the last one closed) there is nothing to search.
    const bool onShow = ws_.pagesOpen() && page->Visible();
    qint64 found = 0;
    if (onShow) {
        const qint64 from = std::max<qint64>(s.searchFrom, 1);
        // A search through what is left of a large page can take seconds, so it shows
        // progress and can be cancelled; a small one is over before a window
        // could show.
        const qint64 startByte =
            from > page->TextLength() ? page->Utf8Length() : searchStartByte(page->document(), from - 1);
        const qint64 left = page->Utf8Length() - startByte;
        std::unique_ptr<ProgressWindow> progress;
        if (left >= BusyScope::threshold) progress = progressWindows().begin(QStringLiteral("Searching..."));
        BusyScope busy(this, left);
        found = findOnPage(*page, s.findWhat, from, progress ? progressPart(*progress, 0, 1000) : Progress());
        // Cancelled: the selection, the caret and the search position are as they were, and
        // no message says that nothing was found.
        if (found < 0) return;
    }
    ws_.recordFind(found);
    if (s.matchAt == 0) {
        msg().MsgBox(noMoreFound(), vbOKOnly);
        return;
    }
    page->setSelStart(s.matchAt - 1);
    page->setSelLength(s.matchLength);
    page->SetFocus();
}

void frmmain::Find1_Click() {
    frameFind->show();
    frmeFindReplace->hide();
    txttoFind->setFocus();
    ws_.setSearchFrom(1);
    frameFind->MoveToStart();
}

void frmmain::Replace1_Click() {
    frmeFindReplace->show();
    frameFind->hide();
    ws_.setSearchFrom(1);
    ws_.setMatchAt(1);
    txtFind->setFocus();
    frmeFindReplace->MoveToStart();
}

void frmmain::FindNext1_Click() { cmdFindNext_Click(); }

void frmmain::txttoFind_KeyPress(int& KeyAscii) {
    if (KeyAscii == 13) cmdFindNext_Click();
}

void frmmain::txttoFind_Change() {
    ws_.searchBoxChanged(false, txttoFind->Text());
    showWorkspace();
}

void frmmain::cmdCancle_Click() { frameFind->hide(); }

void frmmain::cmdfindnextr_Click() { cmdFindNext_Click(); }

void frmmain::cmdReplace_Click() {
    cmdFindNext_Click();
    // Only the occurrence this search found is written over: after a failed search the
    // page, a selection the user made included, stays as it was.
    if (ws_.search().matchAt == 0) return;
    TextBox* page = currentText();
    if (page->SelLength() == 0) return;  // the empty match of an empty sought text
    page->setSelText(txtreplaceWith->Text());
}

void frmmain::cmdReplaceAll_Click() {
    TextBox* page = currentText();
    const qint64 matchBefore = ws_.search().matchAt;
    ws_.setMatchAt(1);
    bool found = false;
    if (ws_.pagesOpen() && page->Visible()) {
        const std::unique_ptr<ProgressWindow> progress = progressWindows().begin(QStringLiteral("Replacing..."));
        BusyScope busy(this, page->Utf8Length());
        const SearchPosition& s = ws_.search();
        // Worked out on the page's own bytes, each replacement going into the new pieces as
        // it is found, and put in place as one step: no copy of the page as UTF-16, one
        // change notification and one step for Undo.
        text::ReplaceBatch batch(page->document());
        const DocumentReplaceAll r = replaceAllInDocument(batch, page->document(), s.findWhat,
                                                          txtreplaceWith->Text(), s.searchFrom,
                                                          progressPart(*progress, 0, 1000));
        // Cancelled before anything was written: the batch is dropped, and the page, its
        // selection, its undo and the search position are as they were.
        if (r.cancelled) {
            ws_.setMatchAt(matchBefore);
            return;
        }
        busy.step();
        page->commitReplacements(batch);
        found = r.found;
        if (r.found) {
            page->setSelStart(r.caret);
            page->SetFocus();
        }
    }
    ws_.recordReplaceAll(found);
    msg().MsgBox(noMoreFound(), vbOKOnly);
}

void frmmain::txtFind_Change() {
    ws_.searchBoxChanged(true, txtFind->Text());
    showWorkspace();
}

void frmmain::Command1_Click() { frmeFindReplace->hide(); }
