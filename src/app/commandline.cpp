// Files given on the command line or dropped on the window.
#include "app/frmmain.h"
#include "platform/qt/guardedapp.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

void frmmain::openCommandLineFiles(const QStringList& files) {
    // Before the event loop runs, outside its guard: each file opens inside the guard, so a
    // shortage ends with the message, as for Open, and the next file is still opened.
    for (const QString& f : files) GuardedApplication::guarded([&] { openPath(QFileInfo(f).absoluteFilePath()); });
    // Page 0 that nobody touched gives way to the files, as its close button would close
    // a saved page; it is not current, so the window keeps the last file's title.
    TextBox* first = txtcurrent[0];
    const WorkspaceState& s = ws_.state();
    if (s.currentPage != 0 && s.addedPages > 0 && s.pages[0].open && s.pages[0].pageSaved && first->TextLength() == 0 &&
        !first->isUndoAvailable()) {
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
        for (const QString& f : files) GuardedApplication::guarded([&] { openPath(f); });
        return true;
    }
    default: break;
    }
    return QMainWindow::eventFilter(watched, e);
}
