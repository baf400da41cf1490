#pragma once
// The window's side of the journal: the journal watching the window's state, and the window
// an orphan's pages come back into. The window itself (app/) implements RestoreTarget;
// recovery knows it only through it.
//
// Pages are the workspace's 0-based page indexes. Nothing here throws; a journal that cannot
// be written says so itself (sessionjournal.h).
#include "app/core/workspace.h"
#include <QByteArray>
#include <QString>
#include <QTimer>

class SessionJournal;
class MessageBoxes;
class ProgressWindows;
struct Services;
namespace recovery {
struct OrphanWindow;
}

// The session journal listening to a window's workspace, for as long as it lives: every
// page there is and every page added later is attached to its journal; a page loaded,
// saved, closed or dropped tells its journal; and whenever the window's state changes in
// what a restore needs (its title, current page, pages in order with their captions, files,
// identities and saved flags, the Open flag and the dialog's file) the manifest is written
// again. A state that makes the same manifest writes nothing.
//
// The manifest waits for the event loop (or the journal's next flush, or this going): an
// operation's steps make one manifest, of the state they leave, as a handler's end would;
// a page closed is left out of it at once, before its journal goes.
class WindowJournal : private WorkspaceObserver {
public:
    // Attaches ws's pages and records the manifest at once.
    WindowJournal(Workspace& ws, SessionJournal& journal);
    ~WindowJournal();
    WindowJournal(const WindowJournal&) = delete;
    WindowJournal& operator=(const WindowJournal&) = delete;

private:
    void pageAdded(int page) override;
    void pageLoaded(int page, const PageFile& file, const FileIdentity& identity, const QByteArray& text) override;
    void pageSaved(int page, quint64 hash) override;
    void pageClosed(int page) override;
    void pageForgotten(int page) override;
    void stateChanged() override;
    void ended() override;
    // The manifest of the state as it is now, written when it differs from the last.
    void record();

    Workspace& ws_;
    SessionJournal& journal_;
    QByteArray recorded_;  // the manifest last written
    QTimer pending_;       // runs while a change waits to be recorded
};

// The window an orphan's pages are restored into, and the journal's window at start-up.
class RestoreTarget {
public:
    virtual Workspace& workspace() = 0;
    virtual MessageBoxes& msg() const = 0;
    virtual const Services& services() const = 0;
    virtual ProgressWindows& progressWindows() = 0;
    // The journal of the window's pages (not owned; null keeps none).
    virtual void setJournal(SessionJournal* journal) = 0;
    virtual SessionJournal* journal() const = 0;

    // A page more, as New Tab makes it, current; false when the window holds ten pages.
    virtual bool addRestoredPage() = 0;
    // The page's tab selected, reading `caption`.
    virtual void showPage(int page, const QString& caption) = 0;
    virtual void selectTab(int page) = 0;
    virtual int selectedTab() const = 0;
    // The window's controls drawn again from the workspace: the title, the commands, the
    // tabs, the dialog's file.
    virtual void showWorkspace() = 0;

protected:
    ~RestoreTarget() = default;
};

namespace recovery {
// Brings an orphaned window's pages back into `w`, at start-up: page 0 takes the first.
// Pages are counted as changed when their text is in no file; nothing is written to any
// file. Returns how many pages came back.
int restorePages(RestoreTarget& w, OrphanWindow& orphan);
}  // namespace recovery
