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

// The byte at which a search from the 0-based UTF-16 position u begins. A position inside
// a surrogate pair starts at the next character: no occurrence begins at a pair's second half.
qint64 startByte(const TextBox& t, qint64 u) {
    if (u <= 0) return 0;
    const qint64 b = t.toBytePos(u);
    if (t.toUtf16(b) == u) return b;
    return t.toBytePos(u - 1) + 4;
}

// The page is searched in place, in its own UTF-8: copying a large page for every search
// would cost more than the search itself.
qint64 findOnPage(const TextBox& t, const QString& needle, qint64 from) {
    if (from > t.TextLength()) return 0;
    if (needle.isEmpty()) return from;
    const qint64 start = startByte(t, from - 1);
    const qint64 at = findTextUtf8(t.Utf8From(start), needle, 0);
    return at < 0 ? 0 : t.toUtf16(start + at) + 1;
}
}  // namespace

void frmmain::cmdFindNext_Click() {
    TextBox* page = txtcurrent[size_t(currentPage)];
    // With no page on show (the last one closed) there is nothing to search.
    const bool onShow = pagesOpen && page->Visible();
    matchAt = onShow ? findOnPage(*page, findWhat, std::max<qint64>(searchFrom, 1)) : 0;
    if (matchAt == 0) {
        msg().MsgBox(noMoreFound(), vbOKOnly);
        searchFrom = 1;
        return;
    }
    matchLength = findWhat.size();
    page->setSelStart(matchAt - 1);
    page->setSelLength(matchLength);
    page->SetFocus();
    searchFrom = matchAt + 1;
}

void frmmain::Find1_Click() {
    frameFind->show();
    frmeFindReplace->hide();
    txttoFind->setFocus();
    searchFrom = 1;
    frameFind->Move(840, 1000);
}

void frmmain::Replace1_Click() {
    frmeFindReplace->show();
    frameFind->hide();
    searchFrom = 1;
    matchAt = 1;
    txtFind->setFocus();
    frmeFindReplace->Move(840, 1000);
}

void frmmain::FindNext1_Click() { cmdFindNext_Click(); }

void frmmain::txttoFind_KeyPress(int& KeyAscii) {
    if (KeyAscii == 13) cmdFindNext_Click();
}

void frmmain::txttoFind_Change() {
    findWhat = txttoFind->Text();
    cmdFindNext->setEnabled(!findWhat.isEmpty());
}

void frmmain::cmdCancle_Click() { frameFind->hide(); }

void frmmain::cmdfindnextr_Click() { cmdFindNext_Click(); }

void frmmain::cmdReplace_Click() {
    cmdFindNext_Click();
    // Only the occurrence this search found is written over: after a failed search the
    // page, a selection the user made included, stays as it was.
    if (matchAt == 0) return;
    TextBox* page = txtcurrent[size_t(currentPage)];
    if (page->SelLength() == 0) return;  // the empty match of an empty sought text
    page->setSelText(txtreplaceWith->Text());
}

void frmmain::cmdReplaceAll_Click() {
    TextBox* page = txtcurrent[size_t(currentPage)];
    const qint64 matchBefore = matchAt;
    matchAt = 1;
    if (pagesOpen && page->Visible()) {
        const std::unique_ptr<ProgressWindow> progress = progressWindows().begin(QStringLiteral("Replacing..."));
        BusyScope busy(this, page->Utf8Length());
        const ReplaceAllResult r = replaceAll(page->Text(), findWhat, txtreplaceWith->Text(), searchFrom,
                                              progressPart(*progress, busy, 0, 1000));
        // Cancelled before anything was written: the page, its selection, its undo and the
        // search position are as they were.
        if (r.cancelled) {
            matchAt = matchBefore;
            return;
        }
        // One write: one change notification and one step for Undo.
        busy.step();
        if (r.replacements > 0) page->setText(r.text);
        if (r.found) {
            matchLength = findWhat.size();
            page->setSelStart(r.caret);
            page->SetFocus();
        }
    }
    matchAt = 0;
    msg().MsgBox(noMoreFound(), vbOKOnly);
    searchFrom = 1;
}

void frmmain::txtFind_Change() {
    findWhat = txtFind->Text();
    const bool any = !findWhat.isEmpty();
    for (QPushButton* b : {cmdfindnextr, cmdReplace, cmdReplaceAll}) b->setEnabled(any);
}

void frmmain::Command1_Click() { frmeFindReplace->hide(); }
