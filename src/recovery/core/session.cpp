/*
 * Keeps session folders on disk, each owned by the process that holds an flock on the lock file
 * inside, and turns a window's list of pages into JSON and back. HeldSession::create makes and
 * locks a fresh folder; for folders left behind, sessionFolders lists candidates and adopt tries
 * to take their locks. Both give the caller a HeldSession, whose descriptor carries the ownership
 * until it is moved, destroyed or ended by removeAll. encodeManifest and decodeManifest touch no
 * files and share encodingName and breaksName, so both sides spell the values alike.
 */
#include "recovery/core/session.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace recovery {

namespace {

QString reason(int err) { return QString::fromLocal8Bit(std::strerror(err)); }
const QString lockName = QStringLiteral("lock");

// With create, O_EXCL makes an existing lock file an error; without it nothing is made and a
// missing file gives -1. O_CLOEXEC keeps the descriptor out of programs started from here, which
// would otherwise go on holding the lock after this process had died.
int openLock(const QString& folder, bool create) {
    const QByteArray p = QFile::encodeName(folder + QLatin1Char('/') + lockName);
    const int fd = ::open(p.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT | O_EXCL : 0), 0600);
    // An orphan in a folder that can no longer be written (a disk remounted read-only) is
    // still locked, and so still read, through a read-only descriptor: flock needs no more.
    if (fd < 0 && !create && (errno == EROFS || errno == EACCES))
        return ::open(p.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return fd;
}

// The lock file still is the one in the folder: another process that adopted the
// session may have removed it between our open and our flock.
bool stillThere(const QString& folder, int fd) {
    struct stat a {
    }, b{};
    const QByteArray p = QFile::encodeName(folder + QLatin1Char('/') + lockName);
    // The lock belongs to the inode and not to the name, so the open file is compared with what
    // the name leads to now. Inode numbers repeat across file systems, hence the device.
    return ::fstat(fd, &a) == 0 && ::lstat(p.constData(), &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

}  // namespace

QString stateFolder() {
    const QByteArray xdg = qgetenv("XDG_STATE_HOME");
    if (!xdg.isEmpty() && xdg.startsWith('/')) return QFile::decodeName(xdg) + QStringLiteral("/scrivlet");
    return QDir::homePath() + QStringLiteral("/.local/state/scrivlet");
}

// Walks the path from the top and makes what is missing. The path must be absolute, since each
// part is put behind a slash: "a/b" would be taken as /a/b.
bool makePrivateFolder(const QString& path, QString& error) {
    const QString clean = QDir::cleanPath(path);
    const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString at;
    for (const QString& part : parts) {
        at += QLatin1Char('/') + part;
        const QByteArray p = QFile::encodeName(at);
        struct stat st {};
        if (::lstat(p.constData(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) continue;
            // A link to a folder is fine above our own folders (a home on another disk), not for them.
            if (S_ISLNK(st.st_mode) && at.size() < clean.size() - QStringLiteral("/scrivlet/sessions").size()) {
                struct stat t {};
                if (::stat(p.constData(), &t) == 0 && S_ISDIR(t.st_mode)) continue;
            }
            error = QStringLiteral("%1 is not a folder").arg(at);
            return false;
        }
        // EEXIST counts as success, because another starting program may make the same folder
        // between the lstat and this call.
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) {
            error = QStringLiteral("%1 could not be made (%2)").arg(at, reason(errno));
            return false;
        }
    }
    return true;
}

HeldSession::~HeldSession() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

// The source gives up its descriptor, or its destructor would close it and free the lock the new
// object counts on.
HeldSession::HeldSession(HeldSession&& o) noexcept : folder_(std::move(o.folder_)), lockFd_(o.lockFd_) {
    o.lockFd_ = -1;
}

HeldSession& HeldSession::operator=(HeldSession&& o) noexcept {
    if (this != &o) {
        if (lockFd_ >= 0) ::close(lockFd_);
        folder_ = std::move(o.folder_);
        lockFd_ = o.lockFd_;
        o.lockFd_ = -1;
    }
    return *this;
}

QString HeldSession::name() const { return QFileInfo(folder_).fileName(); }

bool HeldSession::create(const QString& root, HeldSession& out, QString& error) {
    const QString sessions = root + QStringLiteral("/sessions");
    if (!makePrivateFolder(sessions, error)) return false;
    // mkdir decides who owns a name: it succeeds for one process and gives EEXIST to the others,
    // which try again with a new name, up to 20 times.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // Milliseconds, process id and four hex digits, for example 1700000000000-4242-00af for a
        // random 175. The time has to stay in front, as sessionFolders sorts by name.
        const QString name = QStringLiteral("%1-%2-%3")
                                 .arg(QDateTime::currentMSecsSinceEpoch())
                                 .arg(::getpid())
                                 .arg(QRandomGenerator::global()->generate() & 0xFFFF, 4, 16, QLatin1Char('0'));
        const QString folder = sessions + QLatin1Char('/') + name;
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
            if (errno == EEXIST) continue;
            error = QStringLiteral("%1 could not be made (%2)").arg(folder, reason(errno));
            return false;
        }
        // Until this file exists, sessionFolders passes the folder over, so a half made session is
        // not offered for adoption.
        const int fd = openLock(folder, true);
        if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = QStringLiteral("%1 could not be locked (%2)").arg(folder, reason(errno));
            if (fd >= 0) ::close(fd);
            ::unlink(QFile::encodeName(folder + QLatin1Char('/') + lockName).constData());
            ::rmdir(QFile::encodeName(folder).constData());
            return false;
        }
        // Assigning an empty object first releases whatever session the caller's object held.
        out = HeldSession();
        out.folder_ = folder;
        out.lockFd_ = fd;
        return true;
    }
    error = QStringLiteral("no new session folder could be made in %1").arg(sessions);
    return false;
}

// Does not wait: LOCK_NB turns a held lock into an immediate false. flock also conflicts between
// two opens in one process, so the program's own running session is refused too.
bool HeldSession::adopt(const QString& folder, HeldSession& out) {
    const int fd = openLock(folder, false);
    if (fd < 0) return false;
    // The name is checked once the lock is held. Checked earlier, the file could still be removed
    // by its last holder in the gap, and this process would own a lock that nobody else can find.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !stillThere(folder, fd)) {
        ::close(fd);
        return false;
    }
    out = HeldSession();
    out.folder_ = folder;
    out.lockFd_ = fd;
    return true;
}

void HeldSession::removeAll() {
    // An empty path means the current folder to QDir, and the loop below would delete the files
    // there.
    if (folder_.isEmpty()) return;
    QDir d(folder_);
    // The lock file goes last, so a folder with journals always has its lock.
    for (const QString& f : d.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (f != lockName) d.remove(f);
    // The lock is still held while its name goes. A process that had already opened the file can
    // get the lock after the close below, but stillThere then finds the name gone and adopt
    // refuses.
    d.remove(lockName);
    QDir().rmdir(folder_);
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

std::vector<QString> sessionFolders(const QString& root) {
    std::vector<QString> out;
    QDir d(root + QStringLiteral("/sessions"));
    // Text order is time order while the leading milliseconds have the same number of digits:
    // 1699999999999 comes before 1700000000000. A missing sessions folder gives an empty list.
    for (const QString& name : d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (QFileInfo::exists(d.filePath(name) + QLatin1Char('/') + lockName)) out.push_back(d.filePath(name));
    return out;
}

namespace {
// These words are part of the manifest's format. decodeManifest compares against them, so a
// changed word makes older manifests fall back to the default encoding, and a new encoding must be
// added to the list there too.
const char* encodingName(TextEncoding e) {
    switch (e) {
    case TextEncoding::Utf8: return "utf-8";
    case TextEncoding::Utf16LE: return "utf-16le";
    case TextEncoding::Utf16BE: return "utf-16be";
    case TextEncoding::Windows1252: return "windows-1252";
    }
    return "utf-8";
}
const char* breaksName(LineBreaks b) {
    switch (b) {
    case LineBreaks::CRLF: return "crlf";
    case LineBreaks::LF: return "lf";
    case LineBreaks::CR: return "cr";
    case LineBreaks::AsIs: return "as-is";
    }
    return "lf";
}
}  // namespace

QByteArray encodeManifest(const Manifest& m) {
    QJsonArray pages;
    for (const ManifestPage& p : m.pages) {
        QJsonObject o;
        o[QStringLiteral("journal")] = p.journal;
        o[QStringLiteral("caption")] = p.caption;
        o[QStringLiteral("path")] = p.file.path;
        o[QStringLiteral("encoding")] = QLatin1String(encodingName(p.file.format.encoding));
        o[QStringLiteral("bom")] = p.file.format.bom;
        o[QStringLiteral("lineBreaks")] = QLatin1String(breaksName(p.file.format.lineBreaks));
        o[QStringLiteral("unsaved")] = p.unsaved;
        if (p.identity.known) {
            // As strings: a JSON number holds 53 bits, an inode or a time in ns may need 64.
            QJsonObject id;
            id[QStringLiteral("device")] = QString::number(p.identity.device);
            id[QStringLiteral("inode")] = QString::number(p.identity.inode);
            id[QStringLiteral("size")] = QString::number(p.identity.size);
            id[QStringLiteral("mtimeNs")] = QString::number(p.identity.mtimeNs);
            if (p.identity.ctimeKnown) id[QStringLiteral("ctimeNs")] = QString::number(p.identity.ctimeNs);
            o[QStringLiteral("identity")] = id;
        }
        if (p.contact != FileContact::Unknown)
            o[QStringLiteral("contact")] = QLatin1String(p.contact == FileContact::Saved ? "saved" : "loaded");
        if (p.changedSince) o[QStringLiteral("changedSince")] = true;
        pages.append(o);
    }
    QJsonObject root;
    root[QStringLiteral("format")] = 1;
    root[QStringLiteral("windowTitle")] = m.windowTitle;
    root[QStringLiteral("currentPage")] = m.currentPage;
    root[QStringLiteral("pages")] = pages;
    root[QStringLiteral("openedFromFile")] = m.openedFromFile;
    root[QStringLiteral("dialogFileName")] = m.dialogFileName;
    root[QStringLiteral("dialogFileTitle")] = m.dialogFileTitle;
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Fills a local Manifest and moves it out at the very end. One bad page refuses the whole
// manifest, while an unknown word for encoding, line breaks or contact just leaves a default.
bool decodeManifest(const QByteArray& bytes, Manifest& out) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return false;
    const QJsonObject root = doc.object();
    if (root.value(QStringLiteral("format")).toInt() != 1 || !root.value(QStringLiteral("pages")).isArray())
        return false;
    Manifest m;
    m.windowTitle = root.value(QStringLiteral("windowTitle")).toString();
    m.currentPage = root.value(QStringLiteral("currentPage")).toInt();
    m.openedFromFile = root.value(QStringLiteral("openedFromFile")).toBool();
    m.dialogFileName = root.value(QStringLiteral("dialogFileName")).toString();
    m.dialogFileTitle = root.value(QStringLiteral("dialogFileTitle")).toString();
    for (const QJsonValue& v : root.value(QStringLiteral("pages")).toArray()) {
        if (!v.isObject()) return false;
        const QJsonObject o = v.toObject();
        ManifestPage p;
        p.journal = o.value(QStringLiteral("journal")).toString();
        // A name, never a path: a damaged manifest must not point elsewhere.
        if (p.journal.isEmpty() || p.journal.contains(QLatin1Char('/')) || p.journal.startsWith(QLatin1Char('.')))
            return false;
        p.caption = o.value(QStringLiteral("caption")).toString();
        p.file.path = o.value(QStringLiteral("path")).toString();
        const QString enc = o.value(QStringLiteral("encoding")).toString();
        for (TextEncoding e :
             {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE, TextEncoding::Windows1252})
            if (enc == QLatin1String(encodingName(e))) p.file.format.encoding = e;
        p.file.format.bom = o.value(QStringLiteral("bom")).toBool();
        p.unsaved = o.value(QStringLiteral("unsaved")).toBool();
        if (o.value(QStringLiteral("identity")).isObject()) {
            const QJsonObject id = o.value(QStringLiteral("identity")).toObject();
            bool ok[4] = {};
            // A missing field, or one stored as a JSON number, becomes an empty string here and
            // fails to parse, which clears its ok flag.
            p.identity.device = id.value(QStringLiteral("device")).toString().toULongLong(&ok[0]);
            p.identity.inode = id.value(QStringLiteral("inode")).toString().toULongLong(&ok[1]);
            p.identity.size = id.value(QStringLiteral("size")).toString().toLongLong(&ok[2]);
            p.identity.mtimeNs = id.value(QStringLiteral("mtimeNs")).toString().toLongLong(&ok[3]);
            // One odd field and nothing of it is believed: an identity that is wrong would
            // let a Save replace another program's file without asking.
            p.identity.known = ok[0] && ok[1] && ok[2] && ok[3] && p.identity.size >= 0 && !p.file.path.isEmpty();
            // Written since the ctime was kept; without it, unknown.
            if (id.contains(QStringLiteral("ctimeNs"))) {
                // An absent ctimeNs leaves the rest of the identity standing, but one that cannot
                // be parsed discards all of it.
                bool ctimeOk = false;
                p.identity.ctimeNs = id.value(QStringLiteral("ctimeNs")).toString().toLongLong(&ctimeOk);
                p.identity.ctimeKnown = ctimeOk;
                p.identity.known = p.identity.known && ctimeOk;
            }
            if (!p.identity.known) p.identity = FileIdentity{};
        }
        const QString contact = o.value(QStringLiteral("contact")).toString();
        p.contact = contact == QLatin1String("saved")    ? FileContact::Saved
                    : contact == QLatin1String("loaded") ? FileContact::Loaded
                                                         : FileContact::Unknown;
        p.changedSince = o.value(QStringLiteral("changedSince")).toBool();
        const QString br = o.value(QStringLiteral("lineBreaks")).toString();
        for (LineBreaks b : {LineBreaks::CRLF, LineBreaks::LF, LineBreaks::CR, LineBreaks::AsIs})
            if (br == QLatin1String(breaksName(b))) p.file.format.lineBreaks = b;
        m.pages.push_back(p);
    }
    // With three pages the valid values are 0 to 2, and a stored 3 becomes 0. With no pages the
    // result is 0 as well, so check pages before using it as an index.
    if (m.currentPage < 0 || m.currentPage >= int(m.pages.size())) m.currentPage = 0;
    out = std::move(m);
    return true;
}

}  // namespace recovery
