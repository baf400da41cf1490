// Open, Save and Save As.
#include "app/frmmain.h"
#include "base/allocation.h"
#include "files/core/memoryfit.h"
#include "files/core/textfile.h"
#include "platform/errors.h"
#include "platform/progress.h"
#include "platform/qt/busy.h"
#include "platform/qt/closebutton.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QDir>
#include <QFileInfo>
#include <new>

namespace {

const QString fileFilter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*");

QString shown(const QString& path) { return QDir::toNativeSeparators(path); }

bool isCancel(const PlatformError& e) { return e.Number == cdlCancel; }

// Of an Open's progress (per mille): reading and counting the file, then converting its
// bytes when they need it, then filling the page (its pieces are counted already: a
// moment). On a 1 GB CR LF file the read is all of it; on an LF file the conversion takes
// about a third of the read's time.
constexpr qint64 readShare = 700, decodeShare = 980;

}  // namespace

void frmmain::Open1_Click() {
    try {
        cdl->Filter = fileFilter;
        cdl->CancelError = true;
        ws_.openStarted();
        showWorkspace();
        cdl->ShowOpen();
        tookDialogFile();
        openPath(ws_.dialogFile().name);
    } catch (const PlatformError&) {
        // Cancel, or any other error of the dialog: the command ends quietly with what it
        // did so far. A shortage of memory goes on to the event dispatch guard.
    }
}

bool frmmain::openPath(const QString& path) {
    // Ten pages open: New Tab says so and nothing is read, as when it refuses a New Tab.
    if (ws_.pageLimitReached()) {
        newtab1_Click();
        return false;
    }
    // Before the read: a file whose page cannot fit would take the window's other pages
    // with it when memory runs out, and its read alone would push the rest of the desktop
    // out of memory first. A few sampled blocks foretell its conversion (memoryfit.h).
    const QFileInfo info(path);
    if (info.isFile()) {
        std::vector<SampledBytes> samples;
        commonFunctions::SampleFileBytes(path, samples);  // a file that cannot be read: the read says why
        const qint64 available = availableMemory();
        const MemoryFit fit = openFitsInMemory(info.size(), decodingBytesForetold(samples, info.size()), available);
        if (!fit.fits) {
            msg().MsgBox(tooLargeMessage(shown(path), info.size(), fit.needed, available), vbOKOnly);
            return false;
        }
    }
    QString refusal;
    const bool opened = readIntoNewPage(path, refusal);
    // Once the progress window has gone: nothing of the Open stays behind its message.
    if (!refusal.isEmpty()) msg().MsgBox(refusal, vbOKOnly);
    return opened;
}

bool frmmain::readIntoNewPage(const QString& path, QString& refusal) {
    const QFileInfo info(path);
    const std::unique_ptr<ProgressWindow> progress =
        progressWindows().begin(QStringLiteral("Opening ") + info.fileName() + QStringLiteral("..."));
    BusyScope busy(this, info.size());
    // Read first: a file that cannot be read must not leave a page behind that a later
    // Save could write over the real file with.
    commonFunctions::ReadBytes read;
    QString error;
    const FileIdentity identity = fileIdentityOf(path);
    if (!commonFunctions::ReadFileBytes(path, read, error, progressPart(*progress, 0, readShare))) {
        if (!progress->cancelled())
            refusal = QStringLiteral("The file ") + shown(path) + QStringLiteral(" could not be opened.\r\n") + error;
        return false;
    }
    // Now the file's kind is known for sure: bytes to convert need their copy beside them.
    const qint64 extra = decodingBytes(read.bytes, read.census.get());
    if (extra > 0) {
        const qint64 available = availableMemory();
        if (!conversionFitsInMemory(extra, available).fits) {
            const qint64 size = read.bytes.size();
            read = {};
            refusal = tooLargeMessage(shown(path), size, size + extra, available + size);
            return false;
        }
    }
    DecodedFile file;
    if (!loadIntoPage(read, file, *progress)) return false;
    const QString full = shown(info.absoluteFilePath());
    const int c = ws_.currentPage();
    ws_.setDialogFile(full, QFileInfo(full).fileName());
    ws_.setNames(full, tabCaption(ws_.dialogFile().title));
    setTabCaption(ws_.fileName());
    ws_.loadPage(c, PageFile{full, file.format}, identity, file.text);
    showWorkspace();
    return true;
}

bool frmmain::loadIntoPage(commonFunctions::ReadBytes& read, DecodedFile& file, ProgressWindow& progress) {
    // The window as it was, to put back when the load is cancelled.
    const WorkspaceState before = ws_.snapshot();
    newtab1_Click();
    // Ten pages open: New Tab said so, and the current page keeps its own text.
    if (ws_.lastPageIndex() == before.lastPageIndex) return false;
    const int c = ws_.currentPage();
    // Cancelled, or out of memory while the bytes became page text or the page filled: the
    // page New Tab added goes again, as if it had never been: its views and tab, then the
    // page itself, its journal with it, with the state as it was, and the window drawn from it.
    auto undoNewTab = [&] {
        dropLastPage();
        ws_.restore(before);  // the page itself goes here
        showWorkspace();
        if (ws_.pagesOpen()) currentText()->SetFocus();
    };
    try {
        // Converted once the page is there, as the page filled before the read counted it.
        if (decodeCountedBytes(std::move(read.bytes), std::move(read.census), file,
                               progressPart(progress, readShare, decodeShare))) {
            beforeLargeAllocation(file.text.size());
            // Into the page, which its view hears. A Cancel pressed while the page filled is
            // heard once it is full.
            if (ws_.page(c).load(file.text, progressPart(progress, decodeShare, 1000), file.census.get()) &&
                progress.step(1000, 1000))
                return true;
        }
    } catch (const std::bad_alloc&) {
        undoNewTab();
        throw;  // the event dispatch guard says so
    }
    undoNewTab();
    return false;
}

namespace {
// The changed-file question, true to what the page last did with the file.
QString changedQuestion(const QString& target, FileContact contact) {
    const QString since = contact == FileContact::Loaded  ? QStringLiteral("since it was loaded here")
                          : contact == FileContact::Saved ? QStringLiteral("since it was saved here")
                                                          : QStringLiteral("since it was last loaded or saved here");
    return shown(target) + QStringLiteral("\r\nThis file was changed by another program ") + since +
           QStringLiteral(". Do you want to replace it");
}
}  // namespace

bool frmmain::mayReplaceChangedFile(int page, const QString& path) {
    // Only the very file the page read or wrote: "notes.TXT" read is written as
    // "notes.TXT.txt", another file.
    const QString target = withTxtExtension(path);
    const QString& own = ws_.pageFile(page).path;
    if (own.isEmpty() || QFileInfo(target).absoluteFilePath() != QFileInfo(own).absoluteFilePath()) return true;
    const PageState& state = ws_.page(page).state;
    const FileIdentity now = fileIdentityOf(target);
    // Gone since: writing it anew loses nothing of anybody's. Not a file any more (a
    // folder in the way, a loop of links) or read-only: the write itself says why it cannot
    // go there, and no answer here could change that.
    const QFileInfo info(target);
    if (!state.identity.known || !now.known || !info.isFile() || !info.isWritable()) return true;
    // A restore that found the file changed is believed over an identity that looks the same.
    if (now == state.identity && !state.fileChangedSince) return true;
    const int a = msg().MsgBox(changedQuestion(target, state.contact), vbYesNo + vbQuestion, QStringLiteral("Warning"));
    ws_.setAnswer(a);
    return a == vbYes;
}

bool frmmain::writePage(int page, const QString& path) {
    FileFormat format = ws_.pageFile(page).format;
    QString error, written;
    TextBox* t = txtcurrent[size_t(page)];
    const std::unique_ptr<ProgressWindow> progress = progressWindows().begin(
        QStringLiteral("Saving ") + QFileInfo(withTxtExtension(path)).fileName() + QStringLiteral("..."));
    BusyScope busy(this, t->Utf8Length());
    // The page's document read span by span into the file, hashed as it goes.
    const text::Document& doc = t->document();
    quint64 hash = 0;
    if (!commonFunctions::WriteTextFile(
            path, [&](const text::SpanVisitor& visit) { doc.forEachChunk(0, doc.byteLength(), visit); },
            doc.byteLength(), format, error, &written, progressPart(*progress, 0, 1000), &hash)) {
        // Cancelled: the user knows; the old file is as it was.
        if (progress->cancelled()) return false;
        msg().MsgBox(QStringLiteral("The file ") + shown(withTxtExtension(path)) +
                         QStringLiteral(" could not be saved.\r\n") + error,
                     vbOKOnly);
        return false;
    }
    ws_.setPageFile(page, PageFile{written, format});
    // Every page of this window on that file now knows it as written here: only another
    // program's change is asked about.
    const FileIdentity now = fileIdentityOf(written);
    const QString absolute = QFileInfo(written).absoluteFilePath();
    for (int i = 0; i <= ws_.lastPageIndex(); ++i) {
        const QString& own = ws_.pageFile(i).path;
        if (!own.isEmpty() && QFileInfo(own).absoluteFilePath() == absolute)
            ws_.setPageIdentity(i, now, FileContact::Saved);
    }
    ws_.pageWritten(page, hash);
    return true;
}

// The dialog's file may change on either way: the window draws it from the state.
void frmmain::Save1_Click() {
    saveCommand(true);
    showWorkspace();
}
void frmmain::Saveas1_Click() {
    saveCommand(false);
    showWorkspace();
}

void frmmain::tookDialogFile() { ws_.setDialogFile(cdl->FileName, cdl->FileTitle); }

void frmmain::saveCommand(bool isSave) {
    const int c = ws_.currentPage();
    try {
        cdl->Filter = fileFilter;
        cdl->CancelError = true;

        // Straight back to the file Open loaded into this page (or Save last wrote it to).
        if (ws_.saveRoute(isSave) == SaveRoute::Direct) {
            const QString own = ws_.dialogFile().name;
            // No to the changed-file question keeps the other program's file; the page
            // stays unsaved.
            if (!mayReplaceChangedFile(c, own)) {
                ws_.setPageSaved(c, false);
                return;
            }
            if (writePage(c, own)) ws_.setPageSaved(c, true);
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
            tookDialogFile();
            const QString chosen = ws_.dialogFile().name;
            ws_.setNames(chosen, tabCaption(ws_.dialogFile().title));
            // Asked for a file only: a folder or a loop of links in the way is said at once
            // by the write, as no answer could let it go there.
            if (QFileInfo(withTxtExtension(chosen)).isFile()) {
                const int a = msg().MsgBox(ws_.state().pageTitle + QStringLiteral("\r\nDo you want to replace it"),
                                           vbYesNo + vbQuestion, QStringLiteral("Warning"));
                ws_.setAnswer(a);
                if (a != vbYes) continue;
            }
            if (!mayReplaceChangedFile(c, chosen)) {
                keepOldName();
                ws_.setPageSaved(c, false);
                return;
            }
            // A failed or cancelled write leaves the name, the file and the saved flag.
            if (!writePage(c, chosen)) {
                keepOldName();
                return;
            }
            setTabCaption(ws_.fileName());
            ws_.setPageSaved(c, true);
            showWorkspace();
            return;
        }
    } catch (const PlatformError&) {
        // Any other error of the dialog ends the command quietly; what was done stays.
    }
}
