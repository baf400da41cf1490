#pragma once
#include "page/page.h"
#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

// The window's state: its pages (page/page.h: text, selection, saved flag, file, caption),
// the current page's names, the search position and the panel drag. No widgets: a test can
// read all of it at once as a plain value (snapshot) and a handler can change it only
// through the operations below. Each page is held here, once; the window's controls are
// views bound to a page by its index.
//
// Pages are numbered from 0 in the order they were handed out and never renumbered: a
// closed page keeps its index and its entry. Positions of the search are 1-based UTF-16
// units (0 means "none"). No operation throws except where it says so; a page index that
// was never handed out is a caller's fault and throws std::out_of_range, changing nothing.

// Where Find Next stands. A small value: copied out, changed only through Workspace.
struct SearchPosition {
    QString findWhat;        // the sought text, from whichever search box changed last
    qint64 searchFrom = 0;   // the 1-based position the next search starts at
    qint64 matchAt = 0;      // the 1-based start of the last match; 0: the last search found none
    qint64 matchLength = 0;  // UTF-16 units of the last match
    bool operator==(const SearchPosition& o) const {
        return findWhat == o.findWhat && searchFrom == o.searchFrom && matchAt == o.matchAt &&
               matchLength == o.matchLength;
    }
};

// The window's commands, as its menus offer them. Which are available is the window's
// state (commandAvailable); the menus only show it.
enum class WindowCommand {
    New,
    NewTab,
    Open,
    Save,
    SaveAs,
    PageSetup,
    Print,
    Exit,
    Undo,
    Cut,
    Copy,
    Paste,
    Delete,
    Find,
    FindNext,
    Replace,
    SelectAll,
    TimeDate,
    WordWrap,
    WordCount,
    Background,
    ChangeCase,
    Font,
    // The search panels' buttons: the Find panel's Find Next, the Replace panel's three.
    FindPanelNext,
    ReplacePanelNext,
    ReplacePanelOne,
    ReplacePanelAll,
};

// What the commands that follow the text, the selection and the search boxes were last
// given (the page commands follow pagesOpen). Not per page: a tab click changes none.
struct CommandState {
    bool undo = false;       // Undo: on with every text change, off when Open starts
    bool selection = false;  // Cut, Copy, Delete: as the last Select All or mouse-up left them
    bool find = false;       // Find, Find Next: the last text change left the page non-empty
    // Each search panel's buttons: its own box held text when it last changed.
    bool findBox = false, replaceBox = false;
    bool operator==(const CommandState& o) const {
        return undo == o.undo && selection == o.selection && find == o.find && findBox == o.findBox &&
               replaceBox == o.replaceBox;
    }
};

// The file the common dialog last named (full path and name without folder): what Save
// compares with the page's own file, and what the dialog shows when it opens again.
struct DialogFile {
    QString name, title;
    bool operator==(const DialogFile& o) const { return name == o.name && title == o.title; }
};

// Which way Save takes: straight back to the page's own file, or through the save dialog.
enum class SaveRoute { Direct, Dialog };

// Told of each change to a workspace as the operation makes it, on the caller's thread,
// after the state has changed (the session journal's window side listens). A page handed
// out is told before anything reads it; a page that goes is told before it goes. An
// observer must not change the workspace it is told of.
class WorkspaceObserver {
public:
    // Page `page` was handed out: open, empty.
    virtual void pageAdded(int page) = 0;
    // The page now holds the file `file` read (identity taken before the read); `text` is
    // its text as read, shared with the page's document.
    virtual void pageLoaded(int page, const PageFile& file, const FileIdentity& identity, const QByteArray& text) = 0;
    // The page's text was just written to its file (pageFile), its bytes hashing to `hash`.
    virtual void pageSaved(int page, quint64 hash) = 0;
    // The page's tab was closed: its text goes, nothing of it is to be brought back.
    virtual void pageClosed(int page) = 0;
    // The page is about to go (a restore drops it): its index may be handed out again.
    virtual void pageForgotten(int page) = 0;
    // Something of the window's state may have changed (names, flags, a page's state; not
    // the search or the panel drag).
    virtual void stateChanged() = 0;
    // The program ends cleanly: nothing is left to bring back.
    virtual void ended() = 0;

protected:
    ~WorkspaceObserver() = default;
};

// Everything at once, as tests and the random command sequences compare it.
struct WorkspaceState {
    int currentPage = 0;    // the page whose tab is selected
    int lastPageIndex = 0;  // the highest index handed out
    int addedPages = 0;     // open pages beyond the first; -1 once the last one closed
    bool pagesOpen = false;
    // Each page's value part (its document stays in the workspace), one per index handed
    // out, [0, lastPageIndex].
    std::vector<PageState> pages;
    // The window title's page part: the full path after Open or Save, the tab caption after
    // New Tab or a tab click.
    QString pageTitle;
    QString fileName;             // the tab caption of the page last opened or saved under a name
    bool openedFromFile = false;  // Open was chosen (even cancelled) since the last New Tab
    QString answer;               // the last question's answer code, as decimal text
    SearchPosition search;
    CommandState commands;
    DialogFile dialog;  // with openedFromFile it decides Save's way
    int dragX = 0, dragY = 0;  // where a tool panel was taken hold of, in twips of the panel
};

class Workspace {
public:
    // A window's first page, 0, exists from the start, unsaved, with no file, its tab
    // reading "Untitled".
    Workspace();

    // The whole state as a value, each page's state copied in (ten pages at most: cheap).
    WorkspaceState snapshot() const;
    WorkspaceState state() const { return snapshot(); }
    // Page `page` itself: its document, selection and state. The reference stays valid
    // until the page is dropped (restore to a snapshot taken before it was handed out).
    Page& page(int page) { return *pages_.at(size_t(page)); }
    const Page& page(int page) const { return *pages_.at(size_t(page)); }
    int currentPage() const { return s_.currentPage; }
    int lastPageIndex() const { return s_.lastPageIndex; }
    bool pagesOpen() const { return s_.pagesOpen; }
    bool pageSaved(int page) const { return this->page(page).state.pageSaved; }
    bool pageOpen(int page) const { return this->page(page).state.open; }
    const PageFile& pageFile(int page) const { return this->page(page).state.pageFile; }
    const FileIdentity& pageIdentity(int page) const { return this->page(page).state.identity; }
    const QString& pageCaption(int page) const { return this->page(page).state.caption; }
    const QString& fileName() const { return s_.fileName; }
    const SearchPosition& search() const { return s_.search; }

    // The title bar's text for the current page. The one place it is spelt.
    QString windowCaption() const;
    // A window holds ten pages at most (page 0 and nine added ones).
    bool pageLimitReached() const { return s_.addedPages >= 9; }
    // What New Tab says when it is reached.
    static inline const QString pageLimitMessage =
        QStringLiteral("You can't add more than 10 page in a single window.");
    // Whether `command` is available now (the one rule the menus are drawn from).
    bool commandAvailable(WindowCommand command) const;
    // The way Save (`isSave`) or Save As takes on the current page: the direct write only
    // for Save after an Open (even a cancelled one) and while the dialog's file is the
    // page's own (the one it was read from or written to, or that with ".txt" added).
    SaveRoute saveRoute(bool isSave) const;
    // Whether `path` names page `page`'s own file, so or with ".txt" added. Empty: no.
    bool namesPagesFile(int page, const QString& path) const;
    const DialogFile& dialogFile() const { return s_.dialog; }

    // The first open page that would lose changes if the window closed; -1 when none.
    int firstUnsavedOpenPage() const;

    // ---- Pages ----
    // Start-up: page 0 alone, current, counted as saved, titled "Untitled"; the search
    // starts at the top.
    void start();
    // Hands out the next index (an open page, empty, not saved, no file, no caption, the
    // look page 0 has now) and returns it. Failure to allocate (std::bad_alloc) leaves the workspace as it was.
    int addPage();
    // The current page was just made by New Tab: empty and so saved, named `caption`.
    void showNewPage(const QString& caption);
    // The tab strip selected `page`, whose tab reads `caption`. Not checked against the
    // pages: the strip is the judge, and a handler that reads a missing page fails there.
    void switchTo(int page, const QString& caption);
    void setCurrentPage(int page);
    void setPageSaved(int page, bool saved);
    void setPageFile(int page, const PageFile& file);
    // The page's file as this window last read or wrote it (`how`), and whether it is known
    // to have changed since all the same (a restore's finding).
    void setPageIdentity(int page, const FileIdentity& identity, FileContact how = FileContact::Loaded,
                         bool changedSince = false);
    // The caption of the page's tab, as the tab strip shows it.
    void setPageCaption(int page, const QString& caption);
    // Back to an earlier snapshot: a command cancelled half way takes back everything it
    // did. A page handed out since goes, document and all; the views bound to it must go
    // first. The pages there were keep their text and selection.
    void restore(const WorkspaceState& earlier);
    // The current page's names: its full path and its tab caption.
    void setNames(const QString& pageTitle, const QString& fileName);
    void setOpenedFromFile(bool fromFile);
    // The file the common dialog named last (a dialog confirmed, Open read, a restore).
    void setDialogFile(const QString& name, const QString& title);
    // Open began: Save may go straight back to a file from now on, and Undo is off.
    void openStarted();
    // The current page's text changed and is now empty or not (`hasText`): Undo is on, the
    // search commands follow the text, and the page counts as saved exactly when empty.
    // Every keystroke comes here: observers hear only of a change.
    void textChanged(bool hasText);
    // Cut, Copy and Delete are offered (a selection is shown) or not; told when it changes.
    void setSelectionCommands(bool selected);
    // The page's font and colours; a size of 0 points or less keeps the size it had.
    void setPageLook(int page, const PageLook& look);
    // The page now holds `file` just read (its identity taken before the read), saved;
    // `text` is what was read.
    void loadPage(int page, const PageFile& file, const FileIdentity& identity, const QByteArray& text);
    // The page's text was just written to its file (setPageFile first), hashing to `hash`.
    void pageWritten(int page, quint64 hash);
    // A page's tab was hidden while others stay open: one added page fewer.
    void closePage(int page);
    // The last open page's tab was hidden; setNoPagesOpen follows.
    void hidePage(int page);
    // The page commands are available (again, after New Tab) or not, with no page open:
    // then none of them is, those that follow the text and the selection included (the
    // panels' buttons follow their boxes only).
    void setPagesOpen();
    void setNoPagesOpen();
    void setAnswer(int answer);
    // The program ends cleanly (End): the observers are told.
    void end();

    // ---- Observers ----
    // `o` is told of every change from now on, until removed; not owned.
    void addObserver(WorkspaceObserver* o);
    void removeObserver(WorkspaceObserver* o);

    // ---- Search ----
    void setFindWhat(const QString& text) { s_.search.findWhat = text; }
    // The Find panel's or the Replace panel's box (`replacePanel`) now reads `text`: it is
    // the sought text, and that panel's buttons are offered while it is not empty.
    void searchBoxChanged(bool replacePanel, const QString& text);
    void setSearchFrom(qint64 from) { s_.search.searchFrom = from; }
    void setMatchAt(qint64 at) { s_.search.matchAt = at; }
    // A Find Next found findWhat at the 1-based `at` (0: not found, and the next search
    // starts from the top again).
    void recordFind(qint64 at);
    // Replace All finished (`found`: it found at least one match); the next search starts
    // from the top.
    void recordReplaceAll(bool found);

    // ---- Panel drag ----
    void grab(int x, int y) {
        s_.dragX = x;
        s_.dragY = y;
    }

private:
    PageState& entry(int i) { return page(i).state; }
    template <class F>
    void tell(F f) {
        for (WorkspaceObserver* o : observers_) f(*o);
    }
    void changed() {
        tell([](WorkspaceObserver& o) { o.stateChanged(); });
    }
    // The window's own part; its `pages` stays empty (pages_ hold them).
    WorkspaceState s_;
    // One per index handed out, each where it was made: views and the journal hold them.
    std::vector<std::unique_ptr<Page>> pages_;
    std::vector<WorkspaceObserver*> observers_;
};
