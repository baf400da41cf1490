#include "app/core/workspace.h"
#include <algorithm>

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
    const size_t kept = std::min(earlier.pages.size(), pages_.size());
    pages_.resize(std::max<size_t>(kept, 1));
    for (size_t i = 0; i < kept; ++i) pages_[i]->state = earlier.pages[i];
    s_ = earlier;
    s_.pages.clear();
}

QString Workspace::windowCaption() const { return s_.pageTitle + QStringLiteral("-Scrivlet"); }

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
    entry(s_.lastPageIndex).pageSaved = true;
}

int Workspace::addPage() {
    pages_.push_back(std::make_unique<Page>());
    s_.lastPageIndex = int(pages_.size()) - 1;
    s_.addedPages += 1;
    return s_.lastPageIndex;
}

void Workspace::showNewPage(const QString& caption) {
    PageState& shown = entry(s_.currentPage);
    s_.pageTitle = caption;
    s_.openedFromFile = false;
    shown.pageSaved = true;
}

void Workspace::switchTo(int p, const QString& caption) {
    s_.currentPage = p;
    s_.pageTitle = caption;
}

void Workspace::setPageSaved(int p, bool saved) { entry(p).pageSaved = saved; }

void Workspace::setPageFile(int p, const PageFile& file) { entry(p).pageFile = file; }

void Workspace::setPageIdentity(int p, const FileIdentity& identity, FileContact how, bool changedSince) {
    PageState& e = entry(p);
    e.identity = identity;
    e.contact = how;
    e.fileChangedSince = changedSince;
}

void Workspace::setPageCaption(int p, const QString& caption) { entry(p).caption = caption; }

void Workspace::setNames(const QString& pageTitle, const QString& fileName) {
    s_.pageTitle = pageTitle;
    s_.fileName = fileName;
}

void Workspace::closePage(int p) {
    entry(p).open = false;
    s_.addedPages -= 1;
}

void Workspace::setNoPagesOpen() {
    s_.pagesOpen = false;
    s_.addedPages = -1;
}

void Workspace::setAnswer(int answer) { s_.answer = QString::number(answer); }

void Workspace::recordFind(qint64 at) {
    s_.search.matchAt = at;
    if (at == 0) {
        s_.search.searchFrom = 1;
        return;
    }
    s_.search.matchLength = s_.search.findWhat.size();
    s_.search.searchFrom = at + 1;
}

void Workspace::recordReplaceAll(bool found) {
    if (found) s_.search.matchLength = s_.search.findWhat.size();
    s_.search.matchAt = 0;
    s_.search.searchFrom = 1;
}
