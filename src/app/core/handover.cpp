/*
 * Holds the decisions of a handover as plain functions of their arguments: whether a launch offers
 * its files, in which order windows are asked, and whether a window accepts.
 */
#include "app/core/handover.h"
#include <algorithm>

namespace handover {

Refusal offer(int openPages, int pending, int files, bool dialogOpen) {
    if (dialogOpen) return Refusal::DialogOpen;
    // Promised pages count as taken: with 7 open and 1 pending, 2 files make 10 and fit, 3 are
    // refused.
    if (openPages + pending + files > maxPages) return Refusal::NoRoom;
    return Refusal::None;
}

QString refusalMessage(Refusal r, int openPages, int pending, int files) {
    switch (r) {
    case Refusal::None: return {};
    case Refusal::DialogOpen: return QStringLiteral("The window has a dialog open.");
    case Refusal::NoRoom: {
        const int room = std::max(0, maxPages - openPages - pending);
        return QStringLiteral("The window has room for %1 more page%2, not %3.")
            .arg(room)
            .arg(room == 1 ? QString() : QStringLiteral("s"))
            .arg(files);
    }
    }
    return {};
}

Launch launchOf(const Arguments& args) {
    if (args.files.isEmpty() || args.newWindow || !args.restoreSession.isEmpty()) return Launch::NewWindow;
    return Launch::HandOver;
}

QStringList offerOrder(std::vector<Window> windows) {
    std::sort(windows.begin(), windows.end(), [](const Window& a, const Window& b) {
        if (a.lastActive != b.lastActive) return a.lastActive > b.lastActive;
        return a.busName < b.busName;
    });
    QStringList out;
    // The list is sorted by now, so a name given twice keeps the place of its latest activity.
    for (const Window& w : windows)
        if (!out.contains(w.busName)) out << w.busName;
    return out;
}

}  // namespace handover
