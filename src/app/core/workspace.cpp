/*
 * Holds a window's state in two parts: the window-wide values in `s_`, and one heap-held page per
 * index in `pages_`. `snapshot` joins the two into a plain value and `restore` splits one up
 * again. A page operation writes the state first, then sends its own event if it has one, and
 * `stateChanged` last; the search operations and `setAnswer` tell nobody. Closing a page only
 * clears its open flag, so indexes stay stable until `restore` drops the pages at the end.
 */
#include "app/core/workspace.h"
#include "files/core/textfile.h"
#include <QFileInfo>
#include <algorithm>

// Page 0 has to exist from here on, since `addPage` copies its look.
Workspace::Workspace() {
    pages_.push_back(std::make_unique<Page>());
    pages_[0]->state.caption = QStringLiteral("Untitled");  // the tab the window starts with
}

WorkspaceState Workspace::snapshot() const {
    WorkspaceState s = s_;
    s.pages.reserve(pages_.size());
    for (const auto& p : pages_) s.pages.push_back(p->state);
    return s;
}

void Workspace::restore(const WorkspaceState& earlier) {
    const size_t kept = std::max<size_t>(std::min(earlier.pages.size(), pages_.size()), 1);
    // Counts down, before the resize, so that observers can still read a page as it goes. With
    // four pages and a snapshot of two, page 3 is told, then page 2.
    for (size_t i = pages_.size(); i-- > kept;) tell([i](WorkspaceObserver& o) { o.pageForgotten(int(i)); });
    pages_.resize(kept);
    for (size_t i = 0; i < kept; ++i) pages_[i]->state = earlier.pages[i];
    s_ = earlier;
    // `snapshot` appends to a copy of `s_`, so entries left here would appear twice in the next
    // one.
    s_.pages.clear();
    changed();
}

QString Workspace::windowCaption() const { return s_.pageTitle + QStringLiteral("-Scrivlet"); }

// Closed pages are passed over: their entries remain and may still be marked unsaved.
int Workspace::firstUnsavedOpenPage() const {
    for (int i = 0; i <= s_.lastPageIndex; ++i)
        if (pageOpen(i) && !pageSaved(i)) return i;
    return -1;
}

void Workspace::start() {
    s_.lastPageIndex = 0;
    s_.currentPage = 0;
    s_.openedFromFile = false;
    s_.pagesOpen = true;
    s_.addedPages = 0;
    s_.pageTitle = QStringLiteral("Untitled");
    s_.search.searchFrom = 1;
    s_.search.matchAt = 1;
    // A new page counts as unsaved, so without this an untouched window would seem to have changes
    // to lose.
    entry(s_.lastPageIndex).pageSaved = true;
    changed();
}

bool Workspace::commandAvailable(WindowCommand command) const {
    switch (command) {
    case WindowCommand::New:
    case WindowCommand::NewTab:
    case WindowCommand::Open:
    case WindowCommand::Exit: return true;  // the ways out of a window without pages
    case WindowCommand::WordWrap: return false;
    case WindowCommand::Undo: return s_.commands.undo;
    case WindowCommand::Cut:
    case WindowCommand::Copy:
    case WindowCommand::Delete: return s_.commands.selection;
    case WindowCommand::Find:
    case WindowCommand::FindNext: return s_.commands.find;
    case WindowCommand::FindPanelNext: return s_.commands.findBox;
    case WindowCommand::ReplacePanelNext:
    case WindowCommand::ReplacePanelOne:
    case WindowCommand::ReplacePanelAll: return s_.commands.replaceBox;
    default: return s_.pagesOpen;
    }
}

// The extension is tried on `path` only: "/d/notes" names a page whose file is "/d/notes.txt", but
// not the reverse. Paths are compared as absolute text, so a link and its target count as two
// files.
bool Workspace::namesPagesFile(int p, const QString& path) const {
    const QString& own = pageFile(p).path;
    if (own.isEmpty() || path.isEmpty()) return false;
    const QString a = QFileInfo(own).absoluteFilePath();
    return QFileInfo(path).absoluteFilePath() == a || QFileInfo(withTxtExtension(path)).absoluteFilePath() == a;
}

// The dialog's name belongs to the window, not the page. After opening a file in page 1 and
// switching to page 0, the names differ and Save goes through the dialog.
SaveRoute Workspace::saveRoute(bool isSave) const {
    return isSave && s_.openedFromFile && namesPagesFile(s_.currentPage, s_.dialog.name) ? SaveRoute::Direct
                                                                                         : SaveRoute::Dialog;
}

void Workspace::openStarted() {
    s_.openedFromFile = true;
    s_.commands.undo = false;
    changed();
}

void Workspace::textChanged(bool hasText) {
    // Every keystroke comes here: only a change is told.
    PageState& e = entry(s_.currentPage);
    const CommandState was = s_.commands;
    const bool wasSaved = e.pageSaved;
    s_.commands.undo = true;
    s_.commands.find = hasText;
    e.pageSaved = !hasText;
    if (!(s_.commands == was) || e.pageSaved != wasSaved) changed();
}

void Workspace::setSelectionCommands(bool selected) {
    if (s_.commands.selection == selected) return;
    s_.commands.selection = selected;
    changed();
}

void Workspace::setPageLook(int p, const PageLook& look) {
    PageLook& l = entry(p).look;
    // Read before the assignment below overwrites the old size.
    const double points = look.points > 0 ? look.points : l.points;
    l = look;
    l.points = points;
    changed();
}

// The index comes from the number of entries, not of open pages: with pages 0 to 2 handed out and
// page 1 closed, the next is 3. The steps that can run out of memory come before any change to
// `s_`.
int Workspace::addPage() {
    auto made = std::make_unique<Page>();
    made->state.look = pages_[0]->state.look;
    pages_.push_back(std::move(made));
    s_.lastPageIndex = int(pages_.size()) - 1;
    s_.addedPages += 1;
    const int n = s_.lastPageIndex;
    tell([n](WorkspaceObserver& o) { o.pageAdded(n); });
    changed();
    return n;
}

void Workspace::showNewPage(const QString& caption) {
    PageState& shown = entry(s_.currentPage);
    s_.pageTitle = caption;
    s_.openedFromFile = false;
    shown.pageSaved = true;
    changed();
}

void Workspace::switchTo(int p, const QString& caption) {
    s_.currentPage = p;
    s_.pageTitle = caption;
    changed();
}

void Workspace::setCurrentPage(int p) {
    s_.currentPage = p;
    changed();
}

void Workspace::setPageSaved(int p, bool saved) {
    // Every keystroke comes here: only a change is told.
    if (entry(p).pageSaved == saved) return;
    entry(p).pageSaved = saved;
    changed();
}

void Workspace::setPageFile(int p, const PageFile& file) {
    entry(p).pageFile = file;
    changed();
}

void Workspace::setPageIdentity(int p, const FileIdentity& identity, FileContact how, bool changedSince) {
    PageState& e = entry(p);
    e.identity = identity;
    e.contact = how;
    e.fileChangedSince = changedSince;
    changed();
}

void Workspace::setPageCaption(int p, const QString& caption) {
    entry(p).caption = caption;
    changed();
}

void Workspace::setNames(const QString& pageTitle, const QString& fileName) {
    s_.pageTitle = pageTitle;
    s_.fileName = fileName;
    changed();
}

void Workspace::setOpenedFromFile(bool fromFile) {
    s_.openedFromFile = fromFile;
    changed();
}

void Workspace::setDialogFile(const QString& name, const QString& title) {
    s_.dialog = {name, title};
    changed();
}

// Only the page's state is set here; `text` goes to the observers and is not put into the
// document.
void Workspace::loadPage(int p, const PageFile& file, const FileIdentity& identity, const QByteArray& text) {
    PageState& e = entry(p);
    e.pageSaved = true;
    e.pageFile = file;
    e.identity = identity;
    e.contact = FileContact::Loaded;
    e.fileChangedSince = false;
    tell([&](WorkspaceObserver& o) { o.pageLoaded(p, file, identity, text); });
    changed();
}

// Leaves the saved flag alone and sends no `stateChanged`; the caller sets the flag through
// `setPageSaved`.
void Workspace::pageWritten(int p, quint64 hash) {
    entry(p);  // a page never handed out throws here, telling nobody
    tell([&](WorkspaceObserver& o) { o.pageSaved(p, hash); });
}

void Workspace::closePage(int p) {
    entry(p).open = false;
    // Counts open pages beyond one, whichever they are: closing page 0 while page 1 is open takes
    // it from 1 to 0. Call this once per open page.
    s_.addedPages -= 1;
    tell([p](WorkspaceObserver& o) { o.pageClosed(p); });
    changed();
}

void Workspace::hidePage(int p) {
    entry(p).open = false;
    tell([p](WorkspaceObserver& o) { o.pageClosed(p); });
    changed();
}

void Workspace::setPagesOpen() {
    s_.pagesOpen = true;
    changed();
}

void Workspace::setNoPagesOpen() {
    s_.pagesOpen = false;
    s_.commands.undo = s_.commands.selection = s_.commands.find = false;
    // The next `addPage` brings this back to 0, which stands for one open page.
    s_.addedPages = -1;
    changed();
}

void Workspace::setAnswer(int answer) { s_.answer = QString::number(answer); }

void Workspace::searchBoxChanged(bool replacePanel, const QString& text) {
    // Both panels share the sought text but not the flag: emptying the Find box leaves the Replace
    // buttons offered.
    s_.search.findWhat = text;
    (replacePanel ? s_.commands.replaceBox : s_.commands.findBox) = !text.isEmpty();
}

void Workspace::end() {
    tell([](WorkspaceObserver& o) { o.ended(); });
}

// Null and repeated observers are ignored, so one removal is enough. The list must not change
// during a notification, because `tell` is iterating over it.
void Workspace::addObserver(WorkspaceObserver* o) {
    if (o && std::find(observers_.begin(), observers_.end(), o) == observers_.end()) observers_.push_back(o);
}

void Workspace::removeObserver(WorkspaceObserver* o) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void Workspace::recordFind(qint64 at) {
    s_.search.matchAt = at;
    if (at == 0) {
        s_.search.searchFrom = 1;
        return;
    }
    s_.search.matchLength = s_.search.findWhat.size();
    // One past the start of the match, not past its end, so overlapping matches are found: "aa" in
    // "aaa" matches at 1, then at 2.
    s_.search.searchFrom = at + 1;
}

// The length comes from the current `findWhat`, so call this before the sought text changes. No
// match stays recorded, even when some were replaced.
void Workspace::recordReplaceAll(bool found) {
    if (found) s_.search.matchLength = s_.search.findWhat.size();
    s_.search.matchAt = 0;
    s_.search.searchFrom = 1;
}
