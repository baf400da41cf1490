#include "app/core/workspace.h"

Workspace::Workspace() { s_.pages.emplace_back(); }

QString Workspace::windowCaption() const { return s_.pageTitle + QStringLiteral("-Scrivlet"); }

int Workspace::firstUnsavedOpenPage() const {
    for (int i = 0; i <= s_.lastPageIndex; ++i)
        if (s_.pages.at(size_t(i)).open && !s_.pages.at(size_t(i)).pageSaved) return i;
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
    page(s_.lastPageIndex).pageSaved = true;
}

int Workspace::addPage() {
    s_.pages.emplace_back();
    s_.lastPageIndex = int(s_.pages.size()) - 1;
    s_.addedPages += 1;
    return s_.lastPageIndex;
}

void Workspace::showNewPage(const QString& caption) {
    PageState& shown = page(s_.currentPage);
    s_.pageTitle = caption;
    s_.openedFromFile = false;
    shown.pageSaved = true;
}

void Workspace::switchTo(int p, const QString& caption) {
    s_.currentPage = p;
    s_.pageTitle = caption;
}

void Workspace::setPageSaved(int p, bool saved) { page(p).pageSaved = saved; }

void Workspace::setPageFile(int p, const PageFile& file) { page(p).pageFile = file; }

void Workspace::setPageIdentity(int p, const FileIdentity& identity) { page(p).identity = identity; }

void Workspace::setNames(const QString& pageTitle, const QString& fileName) {
    s_.pageTitle = pageTitle;
    s_.fileName = fileName;
}

void Workspace::closePage(int p) {
    page(p).open = false;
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
