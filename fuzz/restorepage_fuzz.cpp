// The restore of one page (restorePage) from a journal the journal's own encoders wrote,
// against a real file in a temporary folder: a base on the file with its real identity, a
// copy of its text or none, then edits (typing, deletes, batches read in parts, Undos, an
// edit that does not fit), the file's hash (right, wrong, or of another file) and a base
// copy beside the journal (whole, missing, damaged or cut), the journal cut or damaged at
// a fuzzed byte, the file left as it was or changed in one of the ways another program
// changes it, and Cancel at a fuzzed report.
//  1. The page comes back from what the journal's order of bases says should hold it (the
//     file when it still holds the base, else the base copy when it is whole, else the
//     journal's copy, else the typed text alone), and its text is the edits of the sound
//     prefix applied to that base, up to the first that does not fit.
//  2. Whether the journal was complete and its edits fit, the identity the page keeps, and
//     a note exactly when something was not as it should be; text that no file holds is
//     never counted as saved.
//  3. A Cancel is never lost, and the progress stays on its scale.
//  4. Nothing is written: the file, the base copy and both folders are as they were.
#include "base/parallel.h"
#include "files/core/contenthash.h"
#include "fuzz_scratch.h"
#include "recovery/core/restore.h"
#include "support/decode_reference.h"
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <utility>
#include <fuzzer/FuzzedDataProvider.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "%s %s\n", what, detail.c_str());
    std::abort();
}

std::string hex(const QByteArray& b) { return b.toHex(' ').toStdString(); }

// A lone E9 or 80 makes the file Windows-1252; LF and CR make its breaks other than the page's.
const char* const kTokens[] = {"a", "b", "ab", "\n", "\r\n", "\r", "\xC3\xA9", "\xE9", "\x80", "\x9F", " "};

QByteArray tokens(FuzzedDataProvider& in, int most) {
    QByteArray t;
    for (int k = in.ConsumeIntegralInRange<int>(0, most); k > 0; --k)
        t += kTokens[in.ConsumeIntegralInRange<size_t>(0, std::size(kTokens) - 1)];
    return t;
}

void write(const QString& path, QByteArrayView bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes.data(), bytes.size()) != bytes.size())
        fail("cannot write", path.toStdString());
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct stat statOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) st.st_ino = 0;
    return st;
}

void setMtime(const QString& path, const timespec& t) {
    const timespec times[2] = {t, t};
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0) fail("utimensat");
}

// A folder's entries, each with its bytes and modification time.
std::vector<std::tuple<QString, QByteArray, qint64>> contents(const QString& folder) {
    std::vector<std::tuple<QString, QByteArray, qint64>> out;
    for (const QString& n : QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        const QString p = folder + QLatin1Char('/') + n;
        const struct stat st = statOf(p);
        out.emplace_back(n, readAll(p), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    }
    return out;
}

// One step the journal holds, as the model applies it.
struct Step {
    enum Kind { Insert, Delete, Batch, Undo } kind = Insert;
    qint64 pos = 0, length = 0;
    QByteArray bytes;
    std::vector<std::tuple<qint64, qint64, QByteArray>> edits;  // Batch: in the text before it
};

// `steps` applied to `text` in order; false at the first that does not fit, `text` holding
// the steps before it.
bool apply(QByteArray& text, const std::vector<Step>& steps) {
    QByteArray before;
    for (const Step& s : steps) {
        const qint64 n = text.size();
        if (s.kind == Step::Undo) {
            std::swap(text, before);
        } else if (s.kind == Step::Batch) {
            QByteArray out;
            qint64 from = 0;
            for (const auto& [pos, removed, t] : s.edits) {
                if (pos + removed > n) return false;
                out += text.mid(from, pos - from) + t;
                from = pos + removed;
            }
            before = std::exchange(text, out + text.mid(from));
        } else if (s.pos > n || (s.kind == Step::Delete && s.length > n - s.pos)) {
            return false;
        } else if (s.kind == Step::Insert) {
            text.insert(s.pos, s.bytes);
        } else {
            text.remove(s.pos, s.length);
        }
    }
    return true;
}

// What the journal says once a record is whole.
struct State {
    qsizetype end = 0;
    size_t steps = 0;
    bool hashKnown = false;
    quint64 hash = 0;
    HashKind hashKind = HashKind::Parts;
    bool copyKnown = false;
    recovery::BaseCopyRef copy;
};

struct Journal {
    QByteArray bytes;
    quint64 seq = 0;
    std::vector<Step> steps;
    std::vector<State> states;  // after each step or record, in order
    State now;
    void wrote() {
        now.end = bytes.size();
        now.steps = steps.size();
        states.push_back(now);
    }
};

// The base copy on disk, for the record to name.
constexpr const char* kCopyName = "base-00000000feedcafe";

// Edits, hashes and base copies after the base, from the input. `text` follows the edits
// that fit; `fileBytes` are the base's file's, `copyBytes` the base copy's.
void writeSteps(FuzzedDataProvider& in, Journal& j, QByteArray text, const FileIdentity& file,
                const QByteArray& fileBytes, const QByteArray& copyBytes, recovery::BaseCopyRef::Kind copyKind) {
    quint64 lastStep = 0;  // the first sequence of the last step an Undo may name
    QByteArray before;
    qint64 caret = -1;
    for (int op = in.ConsumeIntegralInRange<int>(0, 16); op > 0 && in.remaining_bytes() > 0; --op) {
        const qint64 n = text.size();
        const int what = in.ConsumeIntegralInRange<int>(0, 7);
        const qint64 typedAt = std::exchange(caret, -1);
        Step s;
        if (what == 0 || what == 1) {
            // Typing where it left off, an insert anywhere, or a delete.
            s.kind = what == 0 ? Step::Insert : Step::Delete;
            s.pos = typedAt >= 0 && in.ConsumeBool() ? typedAt : in.ConsumeIntegralInRange<qint64>(0, n);
            if (s.kind == Step::Insert) {
                s.bytes = tokens(in, 6);
                j.bytes += recovery::encodeInsert(++j.seq, s.pos, s.bytes);
                text.insert(s.pos, s.bytes);
                caret = s.pos + s.bytes.size();
            } else {
                s.length = in.ConsumeIntegralInRange<qint64>(0, n - s.pos);
                j.bytes += recovery::encodeDelete(++j.seq, s.pos, s.length);
                text.remove(s.pos, s.length);
            }
            lastStep = 0;
        } else if (what == 2) {
            // An edit past the end: the reader takes it, the replay stops there.
            s.kind = in.ConsumeBool() ? Step::Insert : Step::Delete;
            s.pos = n + in.ConsumeIntegralInRange<qint64>(s.kind == Step::Insert ? 1 : 0, 3);
            s.length = s.kind == Step::Insert ? 0 : in.ConsumeIntegralInRange<qint64>(1, 3);
            s.bytes = s.kind == Step::Insert ? QByteArray("x") : QByteArray();
            j.bytes += s.kind == Step::Insert ? recovery::encodeInsert(++j.seq, s.pos, s.bytes)
                                              : recovery::encodeDelete(++j.seq, s.pos, s.length);
            lastStep = 0;
        } else if (what == 3) {
            // A Replace All: edits in order (one maybe past the end), parts of a fuzzed size.
            const QByteArray shared = tokens(in, 3);
            s.kind = Step::Batch;
            bool changes = false, fits = true;
            for (qint64 at = 0; s.edits.size() < 24 && in.remaining_bytes() > 0;) {
                at += in.ConsumeIntegralInRange<qint64>(0, 12);
                if (at > n && !in.ConsumeBool()) break;
                const qint64 len =
                    in.ConsumeIntegralInRange<qint64>(0, std::max<qint64>(0, std::min<qint64>(4, n - at)));
                const QByteArray t = in.ConsumeBool() ? shared : tokens(in, 3);
                s.edits.emplace_back(at, len, t);
                changes = changes || len > 0 || !t.isEmpty();
                fits = fits && at + len <= n;
                at += len;
                if (!fits) break;
            }
            if (!changes) continue;  // a step that changes nothing is not written
            recovery::BatchEncoder batch(j.seq + 1, shared, in.ConsumeIntegralInRange<qsizetype>(1, 64));
            for (const auto& [pos, removed, t] : s.edits)
                if (!batch.add(pos, removed, t)) fail("an edit in order was refused");
            batch.finish();
            j.bytes += batch.take();
            lastStep = fits ? j.seq + 1 : 0;
            j.seq = batch.nextSequence() - 1;
            if (fits) {
                QByteArray t = text;
                apply(t, {s});
                before = std::exchange(text, t);
            }
        } else if (what == 4 && lastStep != 0) {
            s.kind = Step::Undo;
            j.bytes += recovery::encodeUndo(++j.seq, lastStep);
            lastStep = j.seq;
            std::swap(text, before);
        } else if (what == 5) {
            // The file's hash: right, of the wrong bytes, or of another file (of no use).
            FileIdentity id = file;
            const bool other = in.ConsumeBool() && in.ConsumeBool();
            if (other) id.inode ^= 1;
            const HashKind kind = in.ConsumeBool() ? HashKind::Whole : HashKind::Parts;
            const quint64 hash = contentHashOf(fileBytes, kind) ^ (in.ConsumeBool() && in.ConsumeBool() ? 1 : 0);
            j.bytes += recovery::encodeFileHash(++j.seq, id, hash, kind);
            if (!other) {
                j.now.hashKnown = true;
                j.now.hash = hash;
                j.now.hashKind = kind;
            }
            caret = typedAt;
            j.wrote();
            continue;
        } else if (what == 6) {
            // The base copy's record: as the copy was made, or of another size or hash.
            FileIdentity id = file;
            const bool other = in.ConsumeBool() && in.ConsumeBool();
            if (other) id.inode ^= 1;
            recovery::BaseCopyRef c;
            c.known = true;
            c.kind = copyKind;
            c.name = QString::fromLatin1(kCopyName);
            c.hashKind = in.ConsumeBool() ? HashKind::Whole : HashKind::Parts;
            c.size = copyBytes.size() + (in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0);
            c.hash = contentHashOf(copyBytes, c.hashKind) ^ (in.ConsumeIntegralInRange<int>(0, 7) == 0 ? 1 : 0);
            j.bytes += recovery::encodeBaseCopy(++j.seq, id, c);
            if (!other) {
                j.now.copyKnown = true;
                j.now.copy = c;
            }
            caret = typedAt;
            j.wrote();
            continue;
        } else {
            continue;
        }
        j.steps.push_back(std::move(s));
        j.wrote();
    }
}

// Ways another program leaves the file.
enum class Change { None, Touched, SameSizeTimeBack, SameSize, Longer, Gone, Folder, Replaced, count };

struct Expect {
    recovery::RestoredPage::From from = recovery::RestoredPage::From::Nothing;
    QByteArray text;
    bool fits = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString root = fuzzscratch::folder(QStringLiteral("scrivlet-restorepage"));
    if (root.isEmpty()) std::abort();
    const QString userFolder = root + QStringLiteral("/user"), session = root + QStringLiteral("/session");
    const QString path = userFolder + QStringLiteral("/notes.txt");
    for (const QString& folder : {userFolder, session}) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    FuzzedDataProvider in(data, size);

    // The file as it was loaded, and its page text as Open decodes it.
    const QByteArray fileBytes = tokens(in, 24);
    write(path, fileBytes);
    const FileIdentity loaded = fileIdentityOf(path);
    const timespec loadedTime = statOf(path).st_mtim;
    const QByteArray pageText = decodeFileBytes(fileBytes).text;

    // The base copy: the file's bytes or the page's text, whole, missing, damaged or cut.
    const auto copyKind =
        in.ConsumeBool() ? recovery::BaseCopyRef::Kind::FileBytes : recovery::BaseCopyRef::Kind::PageText;
    const QByteArray copyBytes = copyKind == recovery::BaseCopyRef::Kind::FileBytes ? fileBytes : pageText;
    const QString copyPath = session + QLatin1Char('/') + QString::fromLatin1(kCopyName);
    {
        QByteArray onDisk = copyBytes;
        const int fault = in.ConsumeIntegralInRange<int>(0, 5);
        if (fault == 1 && !onDisk.isEmpty()) onDisk[onDisk.size() / 2] = char(onDisk[onDisk.size() / 2] ^ 0x20);
        if (fault == 2 && !onDisk.isEmpty()) onDisk.chop(1);
        if (fault != 3) write(copyPath, onDisk);
    }

    Journal j;
    recovery::Base base;
    base.file = loaded;
    base.textBytes = pageText.size();
    base.hasCopy = in.ConsumeBool();
    if (base.hasCopy) base.copy = pageText;
    j.bytes += recovery::encodeBase(++j.seq, base, in.ConsumeBool());
    j.wrote();
    writeSteps(in, j, pageText, loaded, fileBytes, copyBytes, copyKind);

    // The journal cut, or a byte of it changed.
    QByteArray bytes = j.bytes;
    qsizetype soundEnd = bytes.size();
    const int damage = in.ConsumeIntegralInRange<int>(0, 3);
    if (damage >= 2 && !bytes.isEmpty()) {
        soundEnd = in.ConsumeIntegralInRange<qsizetype>(0, bytes.size() - 1);
        if (damage == 2)
            bytes.truncate(soundEnd);
        else
            bytes[soundEnd] = char(bytes[soundEnd] ^ in.ConsumeIntegralInRange<int>(1, 255));
    }
    const State* st = nullptr;
    for (const State& s : j.states)
        if (s.end <= soundEnd) st = &s;

    // What became of the file.
    const auto change = Change(in.ConsumeIntegralInRange<int>(0, int(Change::count) - 1));
    QByteArray other = fileBytes;
    for (qsizetype k = 0; k < other.size(); ++k) other[k] = other[k] == 'a' ? 'b' : 'a';
    timespec later = loadedTime;
    later.tv_sec += 1;
    switch (change) {
    case Change::None: break;
    case Change::Touched: setMtime(path, later); break;
    case Change::SameSizeTimeBack:
    case Change::SameSize:
        write(path, other);
        setMtime(path, change == Change::SameSize ? later : loadedTime);
        break;
    case Change::Longer: write(path, fileBytes + "a"); break;
    case Change::Gone: QFile::remove(path); break;
    case Change::Folder: QFile::remove(path), QDir().mkpath(path); break;
    case Change::Replaced: {
        const QString beside = path + QStringLiteral(".new");
        write(beside, fileBytes);
        setMtime(beside, loadedTime);
        if (::rename(QFile::encodeName(beside).constData(), QFile::encodeName(path).constData()) != 0) fail("rename");
        break;
    }
    case Change::count: break;
    }
    const bool named = in.ConsumeIntegralInRange<int>(0, 7) != 7;  // else the manifest lost its name
    const bool regular = change != Change::Gone && change != Change::Folder;
    const QByteArray nowBytes = regular ? readAll(path) : QByteArray();
    const FileIdentity now = fileIdentityOf(path);

    // Marks a few edits apart, or as the program spaces them; Cancel at a fuzzed report.
    recovery::Batch::setMarkSpacing(in.ConsumeBool() ? recovery::Batch::markEvery
                                                     : in.ConsumeIntegralInRange<int>(1, 8));
    const int stopAt = in.ConsumeBool() ? in.ConsumeIntegralInRange<int>(0, 12) : -1;
    // A few threads for the read's and the replay's parts at most (a start costs more than
    // the rest of a run under the sanitizers); the work takes the calling thread without.
    base::limitThreadStarts(in.ConsumeIntegralInRange<int>(0, 3));
    int reports = 0;
    bool stopped = false;
    qint64 scale = -1, last = 0;
    const Progress progress = [&](qint64 done, qint64 total) {
        if (scale < 0) scale = total;
        if (total != scale || done < 0 || done > total || done < last)
            fail("progress off its scale", std::to_string(done) + " of " + std::to_string(total) + " after " +
                                               std::to_string(last) + " of " + std::to_string(scale));
        last = done;
        stopped = stopped || reports++ == stopAt;
        return !stopped;
    };

    PageFile pf;
    if (named) pf.path = path;
    const auto userBefore = contents(userFolder), sessionBefore = contents(session);
    const recovery::Replay r = recovery::readJournal(bytes);
    const recovery::RestoredPage page = recovery::restorePage(r, pf, progress, bytes, session);
    if (contents(userFolder) != userBefore || contents(session) != sessionBefore) fail("the restore changed a folder");

    if (page.cancelled != stopped) fail(stopped ? "a Cancel was lost" : "cancelled, and nobody asked");
    if (stopped) return 0;
    const bool damaged = !st || st->end != bytes.size();

    // The base the journal's order says holds the page.
    Expect want;
    using From = recovery::RestoredPage::From;
    if (!st) {
        if (page.from != From::Nothing || page.doc || page.note.isEmpty()) fail("no base, and yet a page");
        return 0;
    }
    const std::vector<Step> steps(j.steps.begin(), j.steps.begin() + qsizetype(st->steps));
    const bool holds =
        named && regular && now.known &&
        (st->hashKnown ? now.size == loaded.size && contentHashOf(nowBytes, st->hashKind) == st->hash : now == loaded);
    const QByteArray nowText = decodeFileBytes(nowBytes).text;
    QByteArray copied;
    bool copyHolds = false;
    if (st->copyKnown && QFile::exists(copyPath)) {
        const QByteArray c = readAll(copyPath);
        copied = copyKind == recovery::BaseCopyRef::Kind::FileBytes ? decodeFileBytes(c).text : c;
        copyHolds = c.size() == st->copy.size && contentHashOf(c, st->copy.hashKind) == st->copy.hash &&
                    copied.size() == pageText.size();
    }
    if (holds && nowText.size() == pageText.size()) {
        want.from = From::File;
        want.text = nowText;
    } else if (copyHolds) {
        want.from = From::FileChangedCopy;
        want.text = copied;
    } else if (base.hasCopy) {
        want.from = From::FileChangedCopy;
        want.text = pageText;
    } else {
        for (const Step& s : steps)
            if (s.kind == Step::Insert) want.text += s.bytes;
        want.from = want.text.isEmpty() ? From::Nothing : From::Inserts;
        want.fits = false;
    }
    if (want.from != From::Inserts && want.from != From::Nothing) want.fits = apply(want.text, steps);

    const auto where = [&] {
        return "from " + std::to_string(int(page.from)) + ", expected " + std::to_string(int(want.from)) + "; text " +
               hex(page.text()) + ", expected " + hex(want.text) + "; note: " + page.note.toStdString();
    };
    if (page.from != want.from) fail("restored from another base:", where());
    if (page.from == From::Nothing) {
        if (page.doc || page.note.isEmpty()) fail("nothing restored, and yet a page or no reason");
        return 0;
    }
    if (!page.doc || page.text() != want.text) fail("the restored text", where());
    if (page.doc->byteLength() != want.text.size()) fail("the document's size");
    if (page.editsFit != want.fits) fail("whether the edits fit", where());
    if (page.from != From::Inserts && page.complete != (!damaged && want.fits)) fail("complete", where());
    if (page.from == From::File && !(page.identity == now)) fail("the identity of a page from its file");
    if (page.from == From::FileChangedCopy && !(page.identity == loaded)) fail("the identity of a page from a copy");
    const bool amiss = page.from != From::File || damaged || !want.fits;
    if (amiss == page.note.isEmpty()) fail(amiss ? "no note" : "a note, and nothing amiss", where());
    if (!page.unsaved && (!named || !regular || page.text() != nowText)) fail("text no file holds, counted as saved");
    return 0;
}
