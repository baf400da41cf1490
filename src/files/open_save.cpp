// Open, Save and Save As.
#include "app/frmmain.h"
#include "files/core/textfile.h"
#include "platform/errors.h"
#include "platform/qt/busy.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QAction>
#include <QDir>
#include <QFileInfo>

namespace {

const QString fileFilter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

bool isCancel(const PlatformError& e) { return e.Number == cdlCancel; }

}  // namespace

void frmmain::Open1_Click() {
    try {
        cdl->Filter = fileFilter;
        cdl->CancelError = true;
        ws_.setOpenedFromFile(true);
        Undo1->setEnabled(false);
        cdl->ShowOpen();
        openPath(cdl->FileName);
    } catch (const std::exception&) {
        // Cancel, or any other error: the command ends quietly with what it did so far.
    }
}

void frmmain::openPath(const QString& path) {
    // Read first: a file that cannot be read must not leave a page behind that a later
    // Save could write over the real file with.
    DecodedFile file;
    QString error;
    if (!commonFunctions::ReadTextFile(path, file, error)) {
        msg().MsgBox(QStringLiteral("The file ") + shown(path) + QStringLiteral(" could not be opened.\r\n") + error,
                     vbOKOnly);
        return;
    }
    const QString full = shown(QFileInfo(path).absoluteFilePath());
    const int before = ws_.lastPageIndex();
    newtab1_Click();
    // Ten pages open: New Tab said so, and the current page keeps its own text.
    if (ws_.lastPageIndex() == before) return;

    cdl->FileName = full;
    cdl->FileTitle = QFileInfo(full).fileName();
    const int c = ws_.currentPage();
    ws_.setNames(full, tabCaption(cdl->FileTitle));
    SSTabnew->setCaption(ws_.state().fileName);
    BusyScope busy(this, file.text.size());
    txtcurrent[size_t(c)]->loadUtf8(file.text, [&busy] { busy.step(); });
    setCaption(ws_.windowCaption());
    ws_.setPageSaved(c, true);
    ws_.setPageFile(c, PageFile{full, file.format});
}

bool frmmain::isPagesOwnFile(int page, const QString& path) const {
    const QString& own = ws_.pageFile(page).path;
    if (own.isEmpty() || path.isEmpty()) return false;
    const QString a = QFileInfo(own).absoluteFilePath();
    return QFileInfo(path).absoluteFilePath() == a || QFileInfo(withTxtExtension(path)).absoluteFilePath() == a;
}

bool frmmain::writePage(int page, const QString& path) {
    FileFormat format = ws_.pageFile(page).format;
    QString error, written;
    if (!commonFunctions::WriteTextFile(path, txtcurrent[size_t(page)]->Utf8(), format, error, &written)) {
        msg().MsgBox(QStringLiteral("The file ") + shown(withTxtExtension(path)) +
                         QStringLiteral(" could not be saved.\r\n") + error,
                     vbOKOnly);
        return false;
    }
    ws_.setPageFile(page, PageFile{written, format});
    return true;
}

void frmmain::Save1_Click() { saveCommand(true); }
void frmmain::Saveas1_Click() { saveCommand(false); }

void frmmain::saveCommand(bool isSave) {
    const int c = ws_.currentPage();
    try {
        cdl->Filter = fileFilter;
        cdl->CancelError = true;

        // Straight back to the file Open loaded into this page (or Save last wrote it to).
        if (isSave && ws_.state().openedFromFile && isPagesOwnFile(c, cdl->FileName)) {
            if (writePage(c, cdl->FileName)) ws_.setPageSaved(c, true);
            return;
        }

        // The page's name changes only with a successful write.
        const QString oldTitle = ws_.state().pageTitle, oldName = ws_.state().fileName;
        auto keepOldName = [&] { ws_.setNames(oldTitle, oldName); };
        // After No to the replace question the dialog comes again, never the direct write:
        // the user has just declined to replace that file.
        for (;;) {
            try {
                cdl->ShowSave();
            } catch (const PlatformError& e) {
                if (!isCancel(e)) throw;
                keepOldName();
                if (isSave) ws_.setPageSaved(c, false);
                return;
            }
            ws_.setNames(cdl->FileName, tabCaption(cdl->FileTitle));
            if (QFileInfo::exists(withTxtExtension(cdl->FileName))) {
                const int a = msg().MsgBox(ws_.state().pageTitle + QStringLiteral("\r\nDo you want to replace it"),
                                           vbYesNo + vbQuestion, QStringLiteral("Warning"));
                ws_.setAnswer(a);
                if (a != vbYes) continue;
            }
            if (!writePage(c, cdl->FileName)) {
                keepOldName();
                return;
            }
            SSTabnew->setCaption(ws_.state().fileName);
            setCaption(ws_.windowCaption());
            ws_.setPageSaved(c, true);
            return;
        }
    } catch (const std::exception&) {
        // Ends quietly; what was done stays.
    }
}
