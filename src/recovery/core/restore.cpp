#include "recovery/core/restore.h"
#include <QDir>

namespace recovery {

RestoredPage restorePage(const Replay& r, const PageFile& file) {
    RestoredPage out;
    const QString shown = QDir::toNativeSeparators(file.path);
    if (r.damaged) {
        out.complete = false;
        out.note = QStringLiteral("Its journal is damaged (%1): what came before is restored.").arg(r.problem);
    }
    if (!r.hasBase) {
        out.note = QStringLiteral("Its journal holds nothing that can be restored.");
        out.complete = false;
        return out;
    }
    bool fromFile = false;
    if (r.base.file.known && !file.path.isEmpty()) {
        DecodedFile decoded;
        QString error;
        // Identity before and after the read: a file replaced while it is read is changed.
        const FileIdentity before = fileIdentityOf(file.path);
        if (before == r.base.file && commonFunctions::ReadTextFile(file.path, decoded, error) &&
            fileIdentityOf(file.path) == before && decoded.text.size() == r.base.textBytes) {
            out.text = std::move(decoded.text);
            out.from = RestoredPage::From::File;
            fromFile = true;
        }
    }
    if (!fromFile) {
        if (!r.base.hasCopy) {
            out.from = RestoredPage::From::Nothing;
            out.note = QStringLiteral(
                           "%1 changed on disk and the journal keeps no copy of a file this large: the "
                           "page cannot be restored.")
                           .arg(shown);
            return out;
        }
        out.text = r.base.copy;
        out.from = r.base.file.known ? RestoredPage::From::FileChangedCopy : RestoredPage::From::Copy;
        if (out.from == RestoredPage::From::FileChangedCopy) {
            const QString n = QStringLiteral(
                                  "%1 changed on disk since: the page is restored from its own copy and "
                                  "the file is left as it is.")
                                  .arg(shown);
            out.note = out.note.isEmpty() ? n : out.note + QLatin1Char(' ') + n;
        }
    }
    QString problem;
    if (!applyEdits(out.text, r.edits, problem)) {
        out.complete = false;
        const QString n = QStringLiteral("Its journal is damaged (%1): what came before is restored.").arg(problem);
        out.note = out.note.isEmpty() ? n : out.note + QLatin1Char(' ') + n;
    }
    out.unsaved = !r.edits.empty() || !r.baseSaved || out.from == RestoredPage::From::FileChangedCopy;
    if (!r.base.file.known && out.text.isEmpty() && r.edits.empty()) out.unsaved = false;
    return out;
}

}  // namespace recovery
