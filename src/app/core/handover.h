#pragma once
// Handing files to a running window: the rules, apart from the bus that carries them.
//
// How the window that takes the files is found. Every window is its own process and, once
// it has started (its restore question answered, its command-line files open), exports
// org.freedesktop.Application and our own Window interface at objectPath and queues for
// the well-known name `serviceName` (replacement allowed). Each time a window is activated
// it takes the name over, so the name's owner is the window last active: that is where the
// desktop's DBusActivatable launch (Open on the name) lands. The launcher `scrivlet FILE...`
// asks the bus for every queued owner (ListQueuedOwners: all running windows, by their
// unique names, which never start anything), asks each when it was last active (a short
// timeout: a frozen window is passed over), and offers the files to each, most recent
// first (Take). A window takes them all or none: it refuses when its pages have no room
// for them all, or while a dialog of its own is open (a restore question, a file dialog),
// and the launcher tries the next. When none takes them, or there is no session bus, the
// launcher becomes a new window itself, as a start with no window running does. A window
// that dies holds no name (the bus drops it with the connection), so nothing goes stale;
// there are no lock files. Two launchers at once with no window running each become a
// window with its own files. A window asked to Open by the desktop that cannot take the
// files starts a launcher with them, which finds another window or opens one.
#include "app/core/arguments.h"
#include <QString>
#include <QStringList>
#include <vector>

namespace handover {

inline const QString serviceName = QStringLiteral("io.github.scrivlet.Scrivlet");
inline const QString objectPath = QStringLiteral("/io/github/scrivlet/Scrivlet");
inline const QString applicationInterface = QStringLiteral("org.freedesktop.Application");
inline const QString windowInterface = QStringLiteral("io.github.scrivlet.Scrivlet.Window");
// The D-Bus errors of a refusal; the launcher then tries the next window.
inline const QString noRoomError = QStringLiteral("io.github.scrivlet.Scrivlet.Error.NoRoom");
inline const QString dialogOpenError = QStringLiteral("io.github.scrivlet.Scrivlet.Error.DialogOpen");

// A window holds ten pages at most: page 0 and nine added.
constexpr int maxPages = 10;

enum class Refusal { None, NoRoom, DialogOpen };

// What a window answers when offered `files` (at least one): `openPages` open now (0 to
// maxPages) plus `pending` already promised to earlier offers; `dialogOpen` when a modal
// dialog or a nested event loop of its own runs.
Refusal offer(int openPages, int pending, int files, bool dialogOpen);
// The window's words for a refusal (empty for None).
QString refusalMessage(Refusal r, int openPages, int pending, int files);

// Where the launcher's files go: to a running window, or into a new window of its own.
enum class Launch { HandOver, NewWindow };
// Files and no --new-window (and no restore, which is the program's own start): HandOver.
Launch launchOf(const Arguments& args);

// A running window as the launcher sees it: its unique bus name and when it was last
// active (nanoseconds of the monotonic clock, the same for every process of the machine).
struct Window {
    QString busName;
    qint64 lastActive = 0;
};
// The order in which to offer the files: last active first; equal times by bus name, so
// the order is the same for every launcher.
QStringList offerOrder(std::vector<Window> windows);

}  // namespace handover
