#include "recovery/core/restore.h"
#include "files/core/contenthash.h"
#include "recovery/core/basecopy.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace recovery {

bool fileStillHoldsBase(const Base& base, const FileIdentity& now,
                        const std::function<std::optional<quint64>()>& hashNow) {
    if (!base.file.known || !now.known) return false;
    if (!base.hashKnown) return now == base.file;
    if (now.size != base.file.size) return false;  // no need to read it
    const std::optional<quint64> h = hashNow();
    return h && *h == base.hash;
}

qint64 checkBytes(const Replay& r, const PageFile& file) {
    if (!r.hasBase || !r.base.file.known || file.path.isEmpty()) return 0;
    const FileIdentity now = fileIdentityOf(file.path);
    return now.known ? 2 * now.size : 0;
}

RestoredPage restorePage(const Replay& r, const PageFile& file, const Progress& progress,
                         const QString& sessionFolder) {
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
    QString unreadable;  // why the file could not be hashed or read, when it could not
    if (r.base.file.known && !file.path.isEmpty()) {
        DecodedFile decoded;
        QString error;
        // Identity before and after the read: a file replaced while it is read is changed.
        const FileIdentity before = fileIdentityOf(file.path);
        // The hash, then the read, each over the file's size: one scale of twice that.
        const qint64 size = before.known ? before.size : 0;
        bool stopped = false;
        const auto part = [&](qint64 from) -> Progress {
            if (!progress) return {};
            return [&, from](qint64 done, qint64 total) {
                const qint64 at = from + (total > 0 ? done * size / total : 0);
                stopped = stopped || !progress(std::min(at, 2 * size), 2 * size);
                return !stopped;
            };
        };
        const auto hashNow = [&]() -> std::optional<quint64> {
            quint64 h = 0;
            QString why;
            if (!hashFile(file.path, h, why, nullptr, part(0))) {
                unreadable = why;
                return std::nullopt;
            }
            return h;
        };
        const bool holds = fileStillHoldsBase(r.base, before, hashNow);
        if (stopped) {
            out.cancelled = true;
            return out;
        }
        const bool read = holds && commonFunctions::ReadTextFile(file.path, decoded, error, part(size));
        // The read may stop reporting short of its end.
        if (progress && !stopped) stopped = !progress(2 * size, 2 * size);
        if (stopped) {
            out.cancelled = true;
            return out;
        }
        if (holds && !read)
            unreadable = error;
        else if (read && fileIdentityOf(file.path) == before && decoded.text.size() == r.base.textBytes) {
            out.text = std::move(decoded.text);
            out.from = RestoredPage::From::File;
            fromFile = true;
        }
    }
    // The file is passed over for a reason the user is told: changed, or not readable.
    const QString why = unreadable.isEmpty() ? QStringLiteral("%1 changed on disk").arg(shown)
                                             : QStringLiteral("%1 could not be read (%2)").arg(shown, unreadable);
    const QString since = unreadable.isEmpty() ? why + QStringLiteral(" since") : why;
    // The file does not hold the base: its base copy in the session folder, made after the
    // first edit, holds it whatever became of the file.
    QString noBaseCopy;
    bool haveBase = fromFile;
    if (!haveBase && r.base.baseCopy.known) {
        // Its read (a second for a gigabyte) keeps the check's progress where it is and hears Cancel.
        const qint64 end = checkBytes(r, file);
        bool stopped = false;
        const Progress asking = !progress ? Progress() : [&](qint64, qint64) {
            stopped = stopped || !progress(end, end);
            return !stopped;
        };
        const bool read = readBaseCopy(sessionFolder, r, out.text, noBaseCopy, asking);
        if (stopped) {
            out.cancelled = true;
            return out;
        }
        if (read) {
            out.from = RestoredPage::From::FileChangedCopy;
            haveBase = true;
            const QString n = QStringLiteral(
                                  "%1: the page is restored from its own copy and the file is left as it is.")
                                  .arg(since);
            out.note = out.note.isEmpty() ? n : out.note + QLatin1Char(' ') + n;
        }
    }
    if (!haveBase) {
        if (!r.base.hasCopy) {
            out.from = RestoredPage::From::Nothing;
            out.note = noBaseCopy.isEmpty()
                           ? QStringLiteral("%1 and the journal keeps no copy of a file this large: the page "
                                            "cannot be restored.")
                                 .arg(why)
                           : QStringLiteral("%1 and %2: the page cannot be restored.").arg(why, noBaseCopy);
            return out;
        }
        out.text = r.base.copy;
        out.from = r.base.file.known ? RestoredPage::From::FileChangedCopy : RestoredPage::From::Copy;
        if (out.from == RestoredPage::From::FileChangedCopy) {
            const QString n = QStringLiteral(
                                  "%1: the page is restored from its own copy and the file is left as it is.")
                                  .arg(since);
            out.note = out.note.isEmpty() ? n : out.note + QLatin1Char(' ') + n;
        }
    }
    QString problem;
    if (!applyEdits(out.text, r.edits, problem)) {
        out.complete = false;
        out.editsFit = false;
        const QString n = QStringLiteral("Its journal is damaged (%1): what came before is restored.").arg(problem);
        out.note = out.note.isEmpty() ? n : out.note + QLatin1Char(' ') + n;
    }
    out.unsaved = !r.edits.empty() || !r.baseSaved || out.from == RestoredPage::From::FileChangedCopy;
    if (!r.base.file.known && out.text.isEmpty() && r.edits.empty()) out.unsaved = false;
    return out;
}

int OrphanWindow::unsavedPages() const {
    int n = 0;
    for (const OrphanPage& p : pages) n += p.page.unsaved ? 1 : 0;
    return n;
}

QDateTime OrphanWindow::lastChanged() const {
    QDateTime t;
    for (const OrphanPage& p : pages)
        if (p.page.unsaved && (!t.isValid() || p.lastChanged > t)) t = p.lastChanged;
    return t;
}

OrphanWindow readOrphan(HeldSession session, const Progress& progress) {
    OrphanWindow w;
    const QString folder = session.folder();
    w.session = std::move(session);
    Manifest m;
    QFile mf(folder + QStringLiteral("/manifest"));
    const bool haveManifest = mf.open(QIODevice::ReadOnly) && decodeManifest(mf.read(qint64(1) << 20), m);
    if (!haveManifest) {
        m = Manifest{};
        const QStringList names = QDir(folder).entryList({QStringLiteral("page*")}, QDir::Files, QDir::Name);
        for (const QString& n : names)
            if (!n.endsWith(QStringLiteral(".new"))) m.pages.push_back({n, QStringLiteral("Untitled"), {}});
        m.windowTitle = QStringLiteral("Untitled");
    }
    w.windowTitle = m.windowTitle;
    w.currentPage = m.currentPage;
    // First every journal, then the files: the bytes they will take are the progress's scale.
    std::vector<std::pair<bool, Replay>> journals;
    std::vector<qint64> bytes;
    qint64 total = 0;
    for (const ManifestPage& e : m.pages) {
        QFile jf(folder + QLatin1Char('/') + e.journal);
        // A page never typed in has no journal: nothing of it is unsaved, its file is all.
        const bool have = jf.open(QIODevice::ReadOnly);
        journals.emplace_back(have, have ? readJournal(jf.readAll()) : Replay{});
        const FileIdentity id = have || e.file.path.isEmpty() ? FileIdentity{} : fileIdentityOf(e.file.path);
        bytes.push_back(have ? checkBytes(journals.back().second, e.file) : id.known ? id.size : 0);
        total += bytes.back();
    }
    qint64 before = 0;
    for (size_t k = 0; k < m.pages.size(); ++k) {
        const ManifestPage& e = m.pages[k];
        const qint64 from = before, own = bytes[k];
        before += own;
        const Progress part = !progress ? Progress() : [&](qint64 done, qint64 all) {
            const qint64 at = from + (all > 0 ? std::min(done, all) * own / all : 0);
            return progress(std::min(at, total), total);
        };
        OrphanPage p;
        p.entry = e;
        p.journalPath = folder + QLatin1Char('/') + e.journal;
        if (journals[k].first) {
            p.replay = std::move(journals[k].second);
            p.lastChanged = QFileInfo(p.journalPath).lastModified();
            p.page = restorePage(p.replay, e.file, part, folder);
        } else if (e.file.path.isEmpty()) {
            p.page.from = RestoredPage::From::Copy;  // an untitled page nobody typed in
        } else {
            DecodedFile d;
            QString error;
            bool stopped = false;
            const bool read = commonFunctions::ReadTextFile(
                e.file.path, d, error, !part ? Progress() : [&](qint64 done, qint64 all) {
                    stopped = stopped || !part(done, all);
                    return !stopped;
                });
            p.page.cancelled = stopped;
            if (read) {
                p.page.from = RestoredPage::From::File;
                p.page.text = std::move(d.text);
            }
        }
        if (p.page.cancelled) {
            w.cancelled = true;
            return w;
        }
        w.pages.push_back(std::move(p));
    }
    return w;
}

}  // namespace recovery
