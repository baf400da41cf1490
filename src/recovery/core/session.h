#pragma once
// Where the journals live and who owns them. Pure: Qt6::Core plus POSIX.
//
// $XDG_STATE_HOME/scrivlet/ (default ~/.local/state/scrivlet/) holds sessions/, one
// folder per running program, 0700, each with a "lock" file the program holds with
// flock(LOCK_EX) for as long as it runs. The kernel drops the lock when the process dies,
// however it dies, so a folder whose lock can be taken is an orphan, and whoever takes
// the lock is the only one to adopt it.
//
// Failure: functions return false or an empty result and fill `error` with a sentence
// naming the folder and the reason; nothing is left half made that a later start would
// take for a session (a folder without a lock file is never adopted).
#include "files/core/fileidentity.h"
#include "files/core/textfile.h"
#include <QDateTime>
#include <QString>
#include <vector>

namespace recovery {

// $XDG_STATE_HOME/scrivlet, or ~/.local/state/scrivlet when XDG_STATE_HOME is unset or
// not absolute.
QString stateFolder();
// Makes a folder and its missing parents 0700; refuses a symbolic link in its place.
bool makePrivateFolder(const QString& path, QString& error);

// A session folder whose lock this process holds: its own, or an adopted orphan.
class HeldSession {
public:
    HeldSession() = default;
    ~HeldSession();  // lets the lock go; the folder stays
    HeldSession(HeldSession&& o) noexcept;
    HeldSession& operator=(HeldSession&& o) noexcept;
    HeldSession(const HeldSession&) = delete;
    HeldSession& operator=(const HeldSession&) = delete;

    // A new session folder under `root`/sessions, locked.
    static bool create(const QString& root, HeldSession& out, QString& error);
    // Takes the named session's lock when nobody holds it. False for a live session, a
    // missing one or one another process adopted first.
    static bool adopt(const QString& folder, HeldSession& out);

    bool valid() const { return lockFd_ >= 0; }
    QString folder() const { return folder_; }
    QString name() const;
    // Removes every file in the folder, then the folder; the lock goes with it.
    void removeAll();

private:
    QString folder_;
    int lockFd_ = -1;
};

// Every session folder under `root`/sessions that has a lock file, live or not, oldest
// first (names begin with the start time). HeldSession::adopt tells orphans apart.
std::vector<QString> sessionFolders(const QString& root);

// What a window showed: enough to bring it back.
struct ManifestPage {
    QString journal;  // file name in the session folder
    QString caption;  // the tab's caption
    PageFile file;    // path and format; path empty for an untitled page
    // The page held unsaved text when this was written: its journal must be there.
    bool unsaved = false;
    // The file as the window last read or wrote it. A journal compacted by a checkpoint
    // no longer names its file, so a restored page takes its identity from here and Save
    // still asks before replacing what another program wrote since.
    FileIdentity identity{};
    FileContact contact = FileContact::Unknown;  // whether the page read or wrote it then
    bool changedSince = false;  // known to have changed since all the same (a restore said so)
};
struct Manifest {
    QString windowTitle;
    int currentPage = 0;  // index into pages
    std::vector<ManifestPage> pages;
    // What decides Save's way (a straight write back or the dialog): the window's Open flag
    // and its file dialog's last name. A manifest from before them gives the dialog.
    bool openedFromFile = false;
    QString dialogFileName, dialogFileTitle;
};
QByteArray encodeManifest(const Manifest& m);
// False on anything that is not a manifest this program wrote; `m` is left as it was.
bool decodeManifest(const QByteArray& bytes, Manifest& m);

}  // namespace recovery
