// Files given on the command line or dropped on the window.
#include "app/frmmain.h"
#include "platform/qt/guardedapp.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QDragEnterEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace {

// The files past the window's ten pages, named in a sentence after New Tab's own.
QString leftOutMessage(const QStringList& files) {
    QStringList shown;
    for (const QString& f : files) shown << QDir::toNativeSeparators(f);
    return Workspace::pageLimitMessage + QStringLiteral("\r\n") +
           (files.size() == 1 ? QStringLiteral("This file was not opened: ")
                              : QStringLiteral("These files were not opened: ")) +
           shown.join(QStringLiteral(", ")) + QStringLiteral(".");
}

}  // namespace

void frmmain::openCommandLineFiles(const QStringList& files) { openFiles(files, true); }

void frmmain::openFiles(const QStringList& files, bool firstPageGivesWay) {
    QStringList leftOut;
    for (const QString& name : files) {
        const QString path = QFileInfo(name).absoluteFilePath();
        // No room: not tried one by one (New Tab's message each time), named together below.
        if (ws_.pageLimitReached()) {
            leftOut << path;
            continue;
        }
        // Before the event loop runs, outside its guard: each file opens inside the guard, so
        // a shortage ends with the message, as for Open, and the next file is still opened.
        bool opened = false;
        GuardedApplication::guarded([&] { opened = openPath(path); });
        if (opened && firstPageGivesWay) closeUntouchedFirstPage();
    }
    if (!leftOut.isEmpty()) msg().MsgBox(leftOutMessage(leftOut), vbOKOnly);
}

bool frmmain::firstPageUntouched() const {
    const TextBox* first = txtcurrent[0];
    const WorkspaceState& s = ws_.state();
    return s.pages[0].open && s.pages[0].pageSaved && first->TextLength() == 0 && !first->isUndoAvailable();
}

void frmmain::closeUntouchedFirstPage() {
    // Page 0 that nobody touched gives way to the first file that opens, as its close
    // button would close a saved page, so ten files fill the ten pages; it is not current,
    // so the window keeps the file's title.
    const WorkspaceState& s = ws_.state();
    if (s.currentPage != 0 && s.addedPages > 0 && firstPageUntouched()) {
        ws_.closePage(0);
        SSTabnew->setTabVisible(0, false);
    }
}

static QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    return files;
}

// Files dropped anywhere on the window, the pages included, open as Open would; a text
// drag keeps working in the page.
bool frmmain::eventFilter(QObject* watched, QEvent* e) {
    switch (e->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* d = static_cast<QDropEvent*>(e);
        if (localFiles(d->mimeData()).isEmpty()) break;
        d->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        const QStringList files = localFiles(d->mimeData());
        if (files.isEmpty()) break;
        d->acceptProposedAction();
        // Each file in the guard: a shortage in one must not unwind through Qt's drop
        // handling (the drag's source would never hear the drop end) nor skip the others.
        // The page dropped on stays.
        openFiles(files, false);
        return true;
    }
    default: break;
    }
    return QMainWindow::eventFilter(watched, e);
}
