#include "recovery/core/restore.h"
#include "base/executor.h"
#include "files/core/contenthash.h"
#include "recovery/core/basecopy.h"
#include "recovery/core/replay.h"
#include "recovery/core/writer.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recovery {

QByteArray RestoredPage::text() const { return doc ? doc->bytes(0, doc->byteLength()) : QByteArray(); }

bool fileStillHoldsBase(const Base& base, const FileIdentity& now,
                        const std::function<std::optional<quint64>()>& hashNow) {
    if (!base.file.known || !now.known) return false;
    if (!base.hashKnown) return now == base.file;
    if (now.size != base.file.size) return false;  // no need to read it
    const std::optional<quint64> h = hashNow();
    return h && *h == base.hash;
}

QString whyFileIsNotTheBase(const QString& path, const QString& shown) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int e = errno;
        if (e == ELOOP) return QStringLiteral("%1 is a loop of symbolic links").arg(shown);
        if (e == ENOENT || e == ENOTDIR) return QStringLiteral("%1 no longer exists").arg(shown);
        return QStringLiteral("%1 cannot be examined (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(e)));
    }
    if (S_ISDIR(st.st_mode)) return QStringLiteral("%1 is now a folder").arg(shown);
    if (!S_ISREG(st.st_mode)) return QStringLiteral("%1 is no longer an ordinary file").arg(shown);
    // Its permissions changed (which its ctime shows): whether its bytes did is not known.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        const int e = errno;
        return QStringLiteral("%1 could not be read (%2)").arg(shown, QString::fromLocal8Bit(std::strerror(e)));
    }
    ::close(fd);
    return QStringLiteral("%1 changed on disk since").arg(shown);
}

bool endsInsideLastRecord(QByteArrayView journal, qint64 validBytes) {
    if (validBytes < 0 || validBytes >= journal.size()) return false;
    const QByteArrayView rest = journal.sliced(validBytes);
    // As much of the header as there is must be a header: the magic, then a length that
    // reaches past the end.
    const auto le = [&](qsizetype at, int n) {
        quint64 v = 0;
        for (int i = 0; i < n; ++i) v |= quint64(quint8(rest[at + i])) << (8 * i);
        return v;
    };
    char magic[4];
    for (int i = 0; i < 4; ++i) magic[i] = char((recordMagic >> (8 * i)) & 0xFF);
    const qsizetype m = std::min<qsizetype>(4, rest.size());
    if (std::memcmp(rest.data(), magic, size_t(m)) != 0) return false;
    if (rest.size() < 8) return true;
    const quint64 length = le(4, 4);
    if (length > quint64(maxPayloadBytes)) return false;
    return recordHeaderBytes + qsizetype(length) + recordTrailerBytes > rest.size();
}

qint64 replayBytes(const Replay& r) {
    qint64 units = 0;
    for (const EditRecord& e : r.edits) units += e.kind == EditRecord::Kind::Batch ? e.batch->count : 1;
    return units * replayUnitBytes;
}

qint64 checkBytes(const Replay& r, const PageFile& file) {
    if (!r.hasBase || !r.base.file.known || file.path.isEmpty()) return 0;
    const FileIdentity now = fileIdentityOf(file.path);
    return now.known ? 2 * now.size : 0;
}

namespace {

void addNote(QString& note, const QString& n) { note = note.isEmpty() ? n : note + QLatin1Char(' ') + n; }

// A journal that ends inside a record: a kill while it was written, unless the writer left
// its mark (writer.h) and said why it stopped.
const QString cutInLast = QStringLiteral(
    "Its journal ends inside its last record, cut short as the program stopped: everything written before it is "
    "restored.");
const QString cutInFirst = QStringLiteral(
    "Its journal ends inside its first record, cut short as the program stopped: nothing in it can be restored.");

// What the journal's own state tells the user before any base is looked for.
void noteJournalState(const Replay& r, QByteArrayView journalBytes, RestoredPage& out) {
    const bool cut = r.damaged && endsInsideLastRecord(journalBytes, r.validBytes);
    if (r.damaged) {
        out.complete = false;
        if (cut)
            out.note = r.hasBase ? cutInLast : cutInFirst;
        else
            out.note = QStringLiteral("Its journal is damaged (%1): what came before is restored.").arg(r.problem);
    }
    if (!r.hasBase) {
        if (!cut) out.note = QStringLiteral("Its journal holds nothing that can be restored.");
        out.complete = false;
    }
}

// One scale for the check and the replay after it, each its share by its cost; the check
// reports on its own scale of twice the file's size, fitted into its share.
struct RestoreScale {
    qint64 scale = 0, checkEnd = 0;
    Progress check;  // the check's progress, on its own scale
    RestoreScale(const Replay& r, const PageFile& file, const Progress& asked) {
        const qint64 checkScale = checkBytes(r, file), replayCost = replayBytes(r);
        scale = checkScale > 0 ? checkScale : replayCost;
        checkEnd =
            checkScale > 0 ? qint64(double(checkScale) * double(checkScale) / double(checkScale + replayCost)) : 0;
        if (!asked) return;
        check = [asked, end = checkEnd, all = scale](qint64 done, qint64 total) {
            const qint64 at = total > 0 ? qint64(double(std::min(done, total)) * double(end) / double(total)) : 0;
            return asked(std::min(at, all), all);
        };
    }
    // The replay fills the rest of the scale as it goes.
    Progress replay(const Progress& asked) const {
        return [&asked, end = checkEnd, all = scale](qint64 done, qint64 total) {
            const qint64 at = end + (total > 0 ? qint64(double(done) * double(all - end) / double(total)) : 0);
            return keepGoing(asked, std::min(at, all), all);
        };
    }
};

// A Replace All of the page writes about as many bytes as the file holds: into the buffer
// the file is read into, made that large, its pages in already, instead of fresh ones,
// whose faults stall the replay.
qint64 replayRoom(const Replay& r) {
    qint64 room = 0;
    for (const EditRecord& e : r.edits)
        if (e.kind == EditRecord::Kind::Batch) room = std::max(room, e.batch->closeBytes + e.batch->closeBytes / 64);
    if (r.base.file.known && room < r.base.file.size / 2) room = 0;  // a small step: fresh room is enough
    return room;
}

// The text typed alone, in order: what comes back when no base can be had.
QByteArray typedInserts(const Replay& r) {
    QByteArray typed;
    for (const EditRecord& e : r.edits)
        if (e.kind == EditRecord::Kind::Plain && e.insert) typed += e.bytes;
    return typed;
}

struct Hashed {
    bool ok = false;
    quint64 hash = 0;
    QString why;
};

// The check of the file a base names: its identity before and after, its hash and its
// text, into BaseFacts. The hash and the read each pass over the file's size: one scale of
// twice that. A hash of the Parts kind is taken by the read itself, each part as it comes
// in (the hash alone took as long as the whole read). One of the Whole kind (a journal
// written before the kinds) runs on a thread of its own beside the read; the read reports
// for both, on this thread. Without a thread, or with the sizes apart, one after the other.
class FileCheck {
public:
    FileCheck(const Base& base, const QString& path, const Progress& progress, BaseFacts& facts)
        : base_(base), path_(path), progress_(progress), facts_(facts) {}
    DecodedFile decoded;
    QByteArray spent;  // room the read left for the replay (replayRoom)

    // False when the progress said stop: nothing is decided.
    bool run(qint64 room) {
        facts_.checked = true;
        // Identity before and after the read: a file replaced while it is read is changed.
        facts_.before = fileIdentityOf(path_);
        size_ = facts_.before.known ? facts_.before.size : 0;
        const bool hashAtOnce = base_.hashKnown && facts_.before.known && facts_.before.size == base_.file.size;
        bool readYet = false;  // the text read along with the hash
        if (hashAtOnce && base_.hashKind == HashKind::Parts) {
            readWithHash(room);
            readYet = true;
        } else if (hashAtOnce) {
            readYet = hashBesideRead();
            if (!readYet) hashAlone();  // no thread to be had: one after the other
        }
        if (stopped_) return false;
        const bool holds = fileStillHoldsBase(base_, facts_.before, [&] { return facts_.hash; });
        if (!readYet) facts_.read = holds && commonFunctions::ReadTextFile(path_, decoded, error_, part(size_, size_));
        // The read may stop reporting short of its end.
        if (progress_ && !stopped_) stopped_ = !progress_(2 * size_, 2 * size_);
        if (stopped_) return false;
        if (!facts_.read) facts_.readProblem = error_;
        if (holds && facts_.read) facts_.after = fileIdentityOf(path_);
        facts_.textBytes = decoded.text.size();
        return true;
    }

private:
    Progress part(qint64 from, qint64 scale) {
        if (!progress_) return {};
        return [this, from, scale](qint64 done, qint64 total) {
            const qint64 at = from + (total > 0 ? done * scale / total : 0);
            stopped_ = stopped_ || !progress_(std::min(at, 2 * size_), 2 * size_);
            return !stopped_;
        };
    }
    void readWithHash(qint64 room) {
        std::optional<quint64> readHash;
        facts_.read = commonFunctions::ReadTextFile(path_, decoded, error_, part(0, 2 * size_), &readHash,
                                                    room > 0 ? &spent : nullptr, room);
        if (!facts_.read && !stopped_) facts_.hashProblem = error_;
        // No hash: the file changed size as it was read, so it is not the base.
        facts_.hash = facts_.read ? readHash : std::nullopt;
    }
    // False when no thread could be had (nothing done).
    bool hashBesideRead() {
        std::atomic<bool> stopHash{false};
        base::Task<Hashed> hashing = base::runInBackground([&] {
            Hashed h;
            h.ok = hashFile(path_, h.hash, h.why, &stopHash, {}, base_.hashKind);
            return h;
        });
        if (!hashing.onThread()) return false;
        facts_.read = commonFunctions::ReadTextFile(path_, decoded, error_, part(0, 2 * size_));
        if (!stopped_) took(hashing.get());
        stopHash = true;
        hashing.wait();
        return true;
    }
    void hashAlone() {
        Hashed h;
        h.ok = hashFile(path_, h.hash, h.why, nullptr, part(0, size_), base_.hashKind);
        if (!stopped_) took(h);
    }
    void took(const Hashed& h) {
        if (h.ok)
            facts_.hash = h.hash;
        else
            facts_.hashProblem = h.why;
    }

    const Base& base_;
    const QString& path_;
    const Progress& progress_;
    BaseFacts& facts_;
    qint64 size_ = 0;  // of the file, when it is checked: the scale is twice that
    bool stopped_ = false;
    QString error_;
};

QString restoredFromCopy(const QString& why) {
    return QStringLiteral("%1: the page is restored from its own copy and the file is left as it is.").arg(why);
}

}  // namespace

bool fileTakenAsBase(const Base& base, const BaseFacts& f) {
    if (!f.checked || !f.read) return false;
    const bool holds = fileStillHoldsBase(base, f.before, [&] { return f.hash; });
    return holds && f.after == f.before && f.textBytes == base.textBytes;
}

// The base, in this order: the file when it holds it; its base copy in the session folder
// (made after the first edit, it holds the base whatever became of the file); the journal's
// own copy; failing all, the text typed alone. The file is passed over for a reason the
// user is told: its name lost, gone, changed, or not readable.
BaseChoice chooseBase(const Base& base, const BaseFacts& f) {
    BaseChoice c;
    if (fileTakenAsBase(base, f)) {
        c.source = BaseChoice::Source::File;
        c.from = RestoredPage::From::File;
        return c;
    }
    const bool holds = f.checked && fileStillHoldsBase(base, f.before, [&] { return f.hash; });
    const QString unreadable = holds && !f.read ? f.readProblem : f.hashProblem;
    QString why;
    if (base.file.known) {
        if (f.shown.isEmpty())
            why = QStringLiteral("Its file's name was lost with the window's list of pages");
        else if (!unreadable.isEmpty())
            why = QStringLiteral("%1 could not be read (%2)").arg(f.shown, unreadable);
        else
            why = f.whyChanged;
    }
    if (f.baseCopyRead) {
        c.source = BaseChoice::Source::BaseCopy;
        c.from = RestoredPage::From::FileChangedCopy;
        // Kept as the journal knew it, and the finding with it: a Save asks before it
        // replaces what is there now.
        c.fileChangedSince = true;
        c.note = restoredFromCopy(why);
        return c;
    }
    if (base.hasCopy) {
        c.source = BaseChoice::Source::JournalCopy;
        c.from = base.file.known ? RestoredPage::From::FileChangedCopy : RestoredPage::From::Copy;
        if (c.from == RestoredPage::From::FileChangedCopy) {
            // The same, from the journal's own copy of a small file.
            c.fileChangedSince = true;
            c.note = restoredFromCopy(why);
        }
        return c;
    }
    // No base to be had: what was typed still comes back, in order, on a page of its own.
    const QString lacking =
        f.noBaseCopy.isEmpty() ? QStringLiteral("the journal keeps no copy of a file this large") : f.noBaseCopy;
    if (!f.typed) {
        c.note = QStringLiteral("%1 and %2; nothing was typed in it that can come back without it.").arg(why, lacking);
        return c;
    }
    c.source = BaseChoice::Source::Typed;
    c.from = RestoredPage::From::Inserts;
    c.note = QStringLiteral(
                 "%1 and %2: the text typed in it comes back in the order it was typed, on "
                 "a new untitled page, and the file is left as it is.")
                 .arg(why, lacking);
    return c;
}

namespace {

// The base's text as the choice says, onto a fresh document; null for none.
std::shared_ptr<text::Document> loadBase(const BaseChoice& c, const Replay& r, DecodedFile& decoded, QByteArray& copied,
                                         QByteArray& typed) {
    auto doc = std::make_shared<text::Document>();
    switch (c.source) {
    case BaseChoice::Source::File:
        if (decoded.census && decoded.census->finished() && decoded.census->size() == decoded.text.size())
            doc->load(std::move(decoded.text), *decoded.census);
        else
            doc->load(std::move(decoded.text));
        break;
    case BaseChoice::Source::BaseCopy: doc->load(std::move(copied)); break;
    case BaseChoice::Source::JournalCopy: doc->load(r.base.copy); break;
    case BaseChoice::Source::Typed: doc->load(std::move(typed)); break;
    case BaseChoice::Source::None: return nullptr;
    }
    return doc;
}

// The base copy's read (a second for a gigabyte) keeps the check's progress where it is
// and hears Cancel; false when it was told to stop.
bool readTheBaseCopy(const Replay& r, const PageFile& file, const QString& sessionFolder, const Progress& progress,
                     BaseFacts& facts, QByteArray& copied) {
    const qint64 end = checkBytes(r, file);
    bool stopped = false;
    const Progress asking = !progress ? Progress() : [&](qint64, qint64) {
        stopped = stopped || !progress(end, end);
        return !stopped;
    };
    facts.baseCopyRead = readBaseCopy(sessionFolder, r, copied, facts.noBaseCopy, asking);
    return !stopped;
}

// The edits replayed onto the chosen base, and what that leaves of the page.
void replayTheEdits(const Replay& r, const Progress& progress, std::shared_ptr<text::Document> doc, RestoredPage& out) {
    QString problem;
    const bool replayed = replayOnto(*doc, r, progress, problem);
    if (!replayed && problem.isEmpty()) {
        out.cancelled = true;
        out.from = RestoredPage::From::Nothing;
        return;
    }
    if (!replayed) {
        out.complete = false;
        out.editsFit = false;
        addNote(out.note, QStringLiteral("Its journal is damaged (%1): what came before is restored.").arg(problem));
    }
    out.doc = std::move(doc);
    out.unsaved = !r.edits.empty() || !r.baseSaved || out.from == RestoredPage::From::FileChangedCopy;
    if (!r.base.file.known && out.doc->byteLength() == 0 && r.edits.empty()) out.unsaved = false;
}

}  // namespace

// The restore as facts, a decision, then the work: the file checked and the base copy read
// as far as they are needed, chooseBase, then the base loaded and the edits replayed.
RestoredPage restorePage(const Replay& r, const PageFile& file, const Progress& asked, QByteArrayView journalBytes,
                         const QString& sessionFolder) {
    const RestoreScale scale(r, file, asked);
    RestoredPage out;
    noteJournalState(r, journalBytes, out);
    if (!r.hasBase) return out;
    BaseFacts facts;
    facts.shown = QDir::toNativeSeparators(file.path);
    const qint64 room = replayRoom(r);
    FileCheck check(r.base, file.path, scale.check, facts);
    if (r.base.file.known && !file.path.isEmpty() && !check.run(room)) {
        out.cancelled = true;
        return out;
    }
    QByteArray copied, typed;
    if (!fileTakenAsBase(r.base, facts)) {
        check.decoded = DecodedFile{};
        if (r.base.file.known && !file.path.isEmpty()) facts.whyChanged = whyFileIsNotTheBase(file.path, facts.shown);
        if (r.base.baseCopy.known && !readTheBaseCopy(r, file, sessionFolder, scale.check, facts, copied)) {
            out.cancelled = true;
            return out;
        }
        if (!facts.baseCopyRead && !r.base.hasCopy) typed = typedInserts(r);
        facts.typed = !typed.isEmpty();
    }
    const BaseChoice choice = chooseBase(r.base, facts);
    out.from = choice.from;
    if (!choice.note.isEmpty()) addNote(out.note, choice.note);
    if (choice.source == BaseChoice::Source::File) {
        out.identity = facts.before;
        out.contact = FileContact::Loaded;
    }
    if (choice.fileChangedSince) {
        out.identity = r.base.file;
        out.fileChangedSince = true;
    }
    std::shared_ptr<text::Document> doc = loadBase(choice, r, check.decoded, copied, typed);
    if (!doc) return out;
    if (choice.source == BaseChoice::Source::Typed) {
        out.unsaved = true;
        out.editsFit = false;  // the journal describes another text: it starts again
        out.doc = std::move(doc);
        return out;
    }
    doc->takeRoom(std::move(check.spent), room);
    replayTheEdits(r, scale.replay(asked), std::move(doc), out);
    return out;
}

JournalHead readJournalHead(const QString& path) {
    JournalHead h;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return h;
    h.present = true;
    h.bytes = f.size();
    h.lastChanged = QFileInfo(path).lastModified();
    QByteArray head;
    qint64 at = 0;
    // The base, and the hash and base copy of its file that may follow it: at most a few
    // records, none of them an edit.
    for (int n = 0; n < 5 && at < h.bytes; ++n) {
        if (!f.seek(at)) break;
        const QByteArray header = f.read(recordHeaderBytes);
        if (header.size() < recordHeaderBytes) {
            head += header;  // cut short: the reader says so
            h.editsFollow = n > 0;
            break;
        }
        quint32 length = 0;
        for (int i = 0; i < 4; ++i) length |= quint32(quint8(header[4 + i])) << (8 * i);
        const auto type = RecordType(quint8(header[16]));
        const bool base = type == RecordType::Checkpoint || type == RecordType::Saved ||
                          type == RecordType::FileHash || type == RecordType::BaseCopy;
        if (n > 0 && !base) {
            h.editsFollow = true;
            break;
        }
        const qint64 whole =
            recordHeaderBytes + qint64(std::min<quint32>(length, quint32(maxPayloadBytes))) + recordTrailerBytes;
        if (!f.seek(at)) break;
        head += f.read(whole);
        at += whole;
        if (n == 0 && !base) break;  // not a base first: the reader decides what it is
    }
    const Replay r = readJournal(head);
    h.hasBase = r.hasBase;
    h.base = r.base;
    h.base.copy = QByteArray();
    h.baseSaved = r.baseSaved;
    h.editsFollow = h.editsFollow || !r.edits.empty();
    if (!r.hasBase && r.damaged) {
        h.damaged = true;
        h.problem = endsInsideLastRecord(head, r.validBytes) && head.size() >= h.bytes
                        ? QStringLiteral("it ends inside its first record, cut short as the program stopped")
                        : r.problem;
    }
    return h;
}

bool OrphanPage::unsaved() const { return restored ? page.unsaved : head.present && head.unsaved(); }

int OrphanWindow::unsavedPages() const {
    int n = 0;
    for (const OrphanPage& p : pages) n += p.unsaved() ? 1 : 0;
    return n;
}

QDateTime OrphanWindow::lastChanged() const {
    QDateTime t;
    for (const OrphanPage& p : pages)
        if (p.unsaved() && (!t.isValid() || p.lastChanged > t)) t = p.lastChanged;
    return t;
}

namespace {

// What the user is told of a journal whose writing failed with `err`: why, and that what
// came after is not in it. `more`: the journal holds text that can come back.
QString whyTheJournalStopped(int err, bool more) {
    const QString why = err == ENOSPC || err == EDQUOT
                            ? QStringLiteral("the disk was full")
                            : QStringLiteral("writing it failed (%1)").arg(QString::fromLocal8Bit(std::strerror(err)));
    return more ? QStringLiteral("Its journal could not be written on, as %1: what was typed in it after that "
                                 "cannot be restored.")
                      .arg(why)
                : QStringLiteral("Its journal could not be written, as %1: what was typed in it cannot be restored.")
                      .arg(why);
}

}  // namespace

OrphanWindow readOrphanHead(HeldSession session) {
    OrphanWindow w;
    const QString folder = session.folder();
    w.session = std::move(session);
    Manifest m;
    QFile mf(folder + QStringLiteral("/manifest"));
    const bool opened = mf.open(QIODevice::ReadOnly);
    const bool haveManifest = opened && decodeManifest(mf.read(qint64(1) << 20), m);
    if (!haveManifest) {
        // None: killed before it was first written, nothing to say. Damaged: said, since
        // the pages' captions and files are lost with it.
        if (opened)
            w.notes << QStringLiteral(
                "The list of the window's pages is damaged: each page with a journal comes back "
                "as an untitled page.");
        m = Manifest{};
        const QStringList names = QDir(folder).entryList({QStringLiteral("page*")}, QDir::Files, QDir::Name);
        // Journals only: not a compaction's new file, nor a writer's mark (writer.h).
        for (const QString& n : names)
            if (!n.contains(QLatin1Char('.'))) m.pages.push_back({n, QStringLiteral("Untitled"), {}, false, {}});
        m.windowTitle = QStringLiteral("Untitled");
    }
    w.windowTitle = m.windowTitle;
    w.currentPage = m.currentPage;
    w.openedFromFile = m.openedFromFile;
    w.dialogFileName = m.dialogFileName;
    w.dialogFileTitle = m.dialogFileTitle;
    for (const ManifestPage& e : m.pages) {
        OrphanPage p;
        p.entry = e;
        p.journalPath = folder + QLatin1Char('/') + e.journal;
        p.head = readJournalHead(p.journalPath);
        p.lastChanged = p.head.lastChanged;
        p.stoppedBy = stoppedWith(folder, e.journal);
        if (p.stoppedBy) p.stopNote = whyTheJournalStopped(p.stoppedBy, p.head.unsaved() && !p.head.damaged);
        if (!p.head.present && e.unsaved)
            p.headNote = QStringLiteral(
                             "Its journal %1 is missing: what was typed in it since it was last saved "
                             "cannot be restored.")
                             .arg(e.journal);
        w.pages.push_back(std::move(p));
    }
    return w;
}

namespace {

// What each page's restore will take, in bytes: the progress's scale is their sum.
std::vector<qint64> restoreCosts(const OrphanWindow& w) {
    std::vector<qint64> bytes;
    for (const OrphanPage& p : w.pages) {
        const FileIdentity id = p.entry.file.path.isEmpty() ? FileIdentity{} : fileIdentityOf(p.entry.file.path);
        const bool checked = p.head.present && p.head.hasBase && p.head.base.file.known;
        // A page with no file to check has its replay alone: guessed from its journal's size
        // (a few bytes an edit), as the journal is not read yet.
        const qint64 replayGuess = p.head.bytes * (replayUnitBytes / 4);
        bytes.push_back(p.head.present ? (checked && id.known ? 2 * id.size : replayGuess) : id.known ? id.size : 0);
    }
    return bytes;
}

// A page restored from its journal's bytes, and what the window's list of pages adds.
RestoredPage restoreJournalled(OrphanPage& p, const QByteArray& journal, const Progress& part,
                               const QString& sessionFolder) {
    const ManifestPage& e = p.entry;
    p.replay = readJournal(journal);
    p.lastChanged = QFileInfo(p.journalPath).lastModified();
    RestoredPage page = restorePage(p.replay, e.file, part, journal, sessionFolder);
    // Cut short where the writer failed, not where the program stopped: stopNote says so.
    if (p.stoppedBy) {
        for (const QString& cut : {cutInLast, cutInFirst}) page.note.remove(cut);
        page.note = page.note.trimmed();
    }
    // A journal a checkpoint compacted holds the text alone, no longer its file's
    // identity: the window's list of pages knew it.
    if (!page.identity.known && page.from != RestoredPage::From::Inserts && !e.file.path.isEmpty()) {
        page.identity = e.identity;
        page.fileChangedSince = e.changedSince;
    }
    // What the page last did with its file, unless the restore has just read it.
    if (page.contact == FileContact::Unknown) page.contact = e.contact;
    return page;
}

// A page never typed in has no journal: nothing of it is unsaved, its file is all.
RestoredPage restoreUnjournalled(const OrphanPage& p, const Progress& part) {
    const ManifestPage& e = p.entry;
    RestoredPage page;
    if (e.unsaved) {
        page.note = p.headNote;  // its file alone is not what the page held
        page.from = RestoredPage::From::Nothing;
        return page;
    }
    if (e.file.path.isEmpty()) {
        page.from = RestoredPage::From::Copy;  // an untitled page nobody typed in
        page.doc = std::make_shared<text::Document>();
        return page;
    }
    DecodedFile d;
    QString error;
    bool stopped = false;
    const FileIdentity id = fileIdentityOf(e.file.path);
    const bool read = commonFunctions::ReadTextFile(
        e.file.path, d, error, !part ? Progress() : [&](qint64 done, qint64 all) {
            stopped = stopped || !part(done, all);
            return !stopped;
        });
    page.cancelled = stopped;
    if (read) {
        page.from = RestoredPage::From::File;
        page.identity = id;
        page.contact = FileContact::Loaded;
        page.doc = std::make_shared<text::Document>();
        if (d.census && d.census->finished() && d.census->size() == d.text.size())
            page.doc->load(std::move(d.text), *d.census);
        else
            page.doc->load(std::move(d.text));
    }
    return page;
}

}  // namespace

bool restoreOrphan(OrphanWindow& w, const Progress& progress) {
    const std::vector<qint64> bytes = restoreCosts(w);
    qint64 total = 0;
    for (qint64 b : bytes) total += b;
    qint64 before = 0;
    for (size_t k = 0; k < w.pages.size(); ++k) {
        OrphanPage& p = w.pages[k];
        const qint64 from = before, own = bytes[k];
        before += own;
        const Progress part = !progress ? Progress() : [&, from, own](qint64 done, qint64 all) {
            const qint64 at = from + (all > 0 ? std::min(done, all) * own / all : 0);
            return progress(std::min(at, total), total);
        };
        QFile jf(p.journalPath);
        RestoredPage page = jf.open(QIODevice::ReadOnly) ? restoreJournalled(p, jf.readAll(), part, w.session.folder())
                                                         : restoreUnjournalled(p, part);
        if (page.cancelled) {
            w.cancelled = true;
            return false;
        }
        p.page = std::move(page);
        p.restored = true;
    }
    return true;
}

OrphanWindow readOrphan(HeldSession session, const Progress& progress) {
    OrphanWindow w = readOrphanHead(std::move(session));
    if (!restoreOrphan(w, progress)) w.pages.clear();
    return w;
}

}  // namespace recovery
