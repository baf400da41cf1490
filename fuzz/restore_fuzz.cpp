// The restore of an orphaned session on any bytes, in real files in a temporary folder: a
// manifest and two page journals cut from the input, beside a page file they may name.
//  1. It never crashes or hangs, the question's read (first records) and the restore alike.
//  2. It never writes a user's file: the page file's bytes and times are as they were, and
//     nothing appears or goes beside it.
//  3. A journal whose first record is damaged has no base in the whole read either, and a
//     page restored from its file or a copy holds a document the size it says.
#include "fuzz_scratch.h"
#include "recovery/core/restore.h"
#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace {

struct FileState {
    QByteArray bytes;
    qint64 mtimeNs = -1;
    bool operator==(const FileState& o) const { return bytes == o.bytes && mtimeNs == o.mtimeNs; }
};

FileState stateOf(const QString& path) {
    FileState s;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return s;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) s.bytes = f.readAll();
    return s;
}

void write(const QString& path, QByteArrayView bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes.data(), bytes.size()) != bytes.size())
        std::abort();
}

// Splits the input at the first two occurrences of a separator: manifest, page0, page1.
std::vector<QByteArrayView> parts(QByteArrayView in) {
    std::vector<QByteArrayView> out;
    static const QByteArrayView sep("\n--8<--\n");
    for (int k = 0; k < 2; ++k) {
        const qsizetype at = in.indexOf(sep);
        if (at < 0) break;
        out.push_back(in.first(at));
        in = in.sliced(at + sep.size());
    }
    out.push_back(in);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString scratch = fuzzscratch::folder(QStringLiteral("scrivlet-restore"));
    if (scratch.isEmpty()) std::abort();
    const QString userFolder = scratch + QStringLiteral("/user");
    const QString userFile = userFolder + QStringLiteral("/notes.txt");
    static bool made = false;
    if (!made) {
        QDir().mkpath(userFolder);
        write(userFile, "one\ntwo\n");
        made = true;
    }
    const FileState before = stateOf(userFile);
    const QStringList beside = QDir(userFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    // A fresh orphan: its folder made and its lock let go, then filled from the input.
    const QString root = scratch + QStringLiteral("/state");
    QDir(root).removeRecursively();
    QString folder, error;
    {
        recovery::HeldSession s;
        if (!recovery::HeldSession::create(root, s, error)) std::abort();
        folder = s.folder();
    }
    const std::vector<QByteArrayView> in = parts(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    // The manifest may name the user's file by a marker, so its pages reach it.
    QByteArray manifest = in[0].toByteArray();
    manifest.replace("@FILE@", QFile::encodeName(userFile));
    if (!manifest.isEmpty()) write(folder + QStringLiteral("/manifest"), manifest);
    for (size_t k = 1; k < in.size(); ++k) write(folder + QStringLiteral("/page%1").arg(k - 1), in[k]);

    recovery::HeldSession s;
    if (!recovery::HeldSession::adopt(folder, s)) std::abort();
    recovery::OrphanWindow w = recovery::readOrphanHead(std::move(s));
    for (const recovery::OrphanPage& p : w.pages) {
        if (!p.head.damaged) continue;
        QFile f(p.journalPath);
        if (f.open(QIODevice::ReadOnly) && recovery::readJournal(f.readAll()).hasBase) {
            std::fprintf(stderr, "a damaged first record, and yet a base in the whole read\n");
            std::abort();
        }
    }
    if (!recovery::restoreOrphan(w)) std::abort();  // nothing asked it to stop
    for (const recovery::OrphanPage& p : w.pages) {
        const recovery::RestoredPage& r = p.page;
        if (r.from != recovery::RestoredPage::From::Nothing && !r.doc) {
            std::fprintf(stderr, "a page restored without a document\n");
            std::abort();
        }
        if (r.doc && r.doc->byteLength() != r.text().size()) std::abort();
    }
    if (!(stateOf(userFile) == before) ||
        QDir(userFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden) != beside) {
        std::fprintf(stderr, "the restore changed the user's folder\n");
        std::abort();
    }
    return 0;
}
