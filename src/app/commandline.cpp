// Files given on the command line or dropped on the window.
#include "app/frmmain.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

void frmmain::openCommandLineFiles(const QStringList& files) {
    for (const QString& f : files) openPath(QFileInfo(f).absoluteFilePath());
    // Page 0 that nobody touched gives way to the files, as its close button would close
    // a saved page; it is not current, so the window keeps the last file's title.
    TextBox* first = txtcurrent[0];
    if (currentPage != 0 && addedPages > 0 && SSTabnew->TabVisible(0) && pageSaved[0] && first->TextLength() == 0 &&
        !first->isUndoAvailable()) {
        SSTabnew->setTabVisible(0, false);
        addedPages = addedPages - 1;
    }
}

void frmmain::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void frmmain::dropEvent(QDropEvent* e) {
    QStringList files;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    if (files.isEmpty()) return;
    e->acceptProposedAction();
    for (const QString& f : files) openPath(f);
}
