// The window's state model without a window: the page counters through New Tab and
// closing, the scan Exit makes, the search position after each kind of search, which
// commands are available, the way Save takes, and each page's look.
#include "app/core/workspace.h"
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

// Start-up, then pages 1..3 added as New Tab adds them (each current and saved on show).
Workspace fourPages() {
    // start() supplies page 0 and the loop adds the rest, so a caller gets four open, saved pages
    // with page 3 current and addedPages at 3. Tests that need another page current must say so
    // themselves.
    Workspace ws;
    ws.start();
    for (int i = 1; i <= 3; ++i) {
        const int n = ws.addPage();
        // showNewPage is given no index and works on the current page, so the page has to be made
        // current first. Without this step page 0 would be marked saved over and over, and pages 1
        // to 3 would stay unsaved as addPage leaves them.
        ws.setCurrentPage(n);
        ws.showNewPage(QStringLiteral("Untitled"));
    }
    return ws;
}

}  // namespace

TEST(Workspace, StartsWithPageZeroAloneAndSaved) {
    Workspace ws;
    // Page 0 exists even before start(), since asking about a missing page throws. What start()
    // changes here is its saved flag.
    EXPECT_FALSE(ws.pageSaved(0)) << "before start-up page 0 counts as changed";
    ws.start();
    const WorkspaceState s = ws.snapshot();
    EXPECT_EQ(s.pages.size(), 1u);
    EXPECT_TRUE(s.pages[0].pageSaved);
    EXPECT_TRUE(s.pages[0].open);
    // The counter counts pages beyond the first, so one open page reads 0. It falls to -1 once no
    // page is left.
    EXPECT_EQ(s.addedPages, 0);
    EXPECT_TRUE(s.pagesOpen);
    EXPECT_EQ(ws.windowCaption(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_EQ(s.search.searchFrom, 1);
    EXPECT_EQ(s.search.matchAt, 1);
}

// The counter goes down with each closing while the index only grows. Traced: 3 added pages, one
// closed gives 2, one added gives 3, three closed give 0, and the last page's own route gives -1.
TEST(Workspace, PageCountersFollowNewTabAndClosing) {
    Workspace ws = fourPages();
    EXPECT_EQ(ws.lastPageIndex(), 3);
    EXPECT_EQ(ws.state().addedPages, 3);
    EXPECT_EQ(ws.state().pages.size(), 4u);

    ws.closePage(1);
    EXPECT_EQ(ws.state().addedPages, 2);
    EXPECT_FALSE(ws.state().pages[1].open);
    EXPECT_EQ(ws.lastPageIndex(), 3) << "a closed page keeps its index";
    // Page 1 is closed by now, yet its slot is not filled: the new index is one past the last, 3 +
    // 1 = 4. Putting back a snapshot is what winds the index back, as the restore tests further
    // down show.
    EXPECT_EQ(ws.addPage(), 4) << "indexes are never handed out twice";

    // Closing every page: the last one goes through hidePage and setNoPagesOpen.
    for (int i : {0, 2, 3}) ws.closePage(i);
    ws.hidePage(4);
    ws.setNoPagesOpen();
    EXPECT_EQ(ws.state().addedPages, -1);
    EXPECT_FALSE(ws.pagesOpen());
    // Page 4 was added but never shown, so its saved flag is still false. The scan gives -1 all
    // the same because the page is closed.
    EXPECT_EQ(ws.firstUnsavedOpenPage(), -1);
}

TEST(Workspace, TenPagesAreTheLimit) {
    Workspace ws;
    ws.start();
    int added = 0;
    // The bound of 20 ends the loop if the limit is never reported, so a broken limit fails the
    // checks below instead of hanging the test. Page 0 takes one of the ten places, which leaves
    // nine to add.
    while (!ws.pageLimitReached() && added < 20) {
        ws.addPage();
        ++added;
    }
    EXPECT_EQ(added, 9);
    EXPECT_EQ(ws.state().pages.size(), 10u);
}

TEST(Workspace, ExitScanFindsTheFirstOpenChangedPage) {
    struct Case {
        const char* what;
        // Position in both arrays is the page index, and -1 in expected means that no page holds
        // Exit up. In the third case page 0 is changed but closed, page 1 is saved, and page 2 is
        // both open and changed, so the answer is 2.
        bool saved[4];
        bool open[4];
        int expected;
    };
    const Case cases[] = {
        {"all saved", {true, true, true, true}, {true, true, true, true}, -1},
        {"first changed", {false, true, false, true}, {true, true, true, true}, 0},
        {"a closed changed page plays no part", {false, true, false, true}, {false, true, true, true}, 2},
        {"only closed pages changed", {false, false, true, true}, {false, false, true, true}, -1},
        {"the last page", {true, true, true, false}, {true, true, true, true}, 3},
    };
    for (const Case& c : cases) {
        Workspace ws = fourPages();
        for (int i = 0; i < 4; ++i) {
            // The flag is set for closed pages too, and before they are closed. The scan must then
            // pass over a page that is really marked changed, not one that merely looks saved.
            ws.setPageSaved(i, c.saved[i]);
            if (!c.open[i]) ws.closePage(i);
        }
        EXPECT_EQ(ws.firstUnsavedOpenPage(), c.expected) << c.what;
    }
}

TEST(Workspace, NewPageOnShowIsSavedAndNotFromAFile) {
    Workspace ws = fourPages();
    // These values are set first so that the reset by New Tab can be seen. On a fresh workspace
    // the checks for a page that came from no file would prove little.
    ws.setOpenedFromFile(true);
    ws.setNames(QStringLiteral("/tmp/a.txt"), QStringLiteral("a"));
    const int n = ws.addPage();
    // Adding a page and showing it are two steps. Between them the page counts as changed, and
    // showNewPage is what marks it saved.
    EXPECT_FALSE(ws.pageSaved(n));
    ws.setCurrentPage(n);
    ws.showNewPage(QStringLiteral("Untitled"));
    EXPECT_TRUE(ws.pageSaved(n));
    EXPECT_FALSE(ws.state().openedFromFile);
    EXPECT_EQ(ws.state().pageTitle, QStringLiteral("Untitled"));
    EXPECT_EQ(ws.state().fileName, QStringLiteral("a")) << "the caption of the last named page stays";
    // The window's caption is built from pageTitle, which showNewPage replaced, and not from
    // fileName, which still holds "a".
    EXPECT_EQ(ws.windowCaption(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_TRUE(ws.pageFile(n).path.isEmpty());
}

// Where the next search starts after each kind of search, from a window whose last search
// found "abc" at 7 (the next starts at 8) and whose sought text may have changed since.
// Positions start at 1; a match's length is in UTF-16 units.
TEST(Workspace, SearchPositionAfterEachKindOfSearch) {
    // FindNone and FindAt both go through recordFind. Since positions start at 1, the value 0 is
    // free to mean that nothing was found.
    enum class Event { FindAt, FindNone, ReplaceAllFound, ReplaceAllNone };
    const struct {
        const char* what;
        const char* findWhat;  // the sought text when the search runs
        qint64 searchFrom;     // where it starts
        Event event;
        qint64 at;  // FindAt: where it found
        // The fields are the sought text, the next start, the match's position and the match's
        // length. For "de" found at 2 that gives 3, 2 and 2: the start moves on by one and not by
        // the length, so overlapping matches can be found.
        SearchPosition expected;
    } cases[] = {
        {"found again further on", "abc", 8, Event::FindAt, 12, {"abc", 13, 12, 3}},
        {"found: the next starts one after the match's start", "abc", 8, Event::FindAt, 8, {"abc", 9, 8, 3}},
        {"not found: from the top again, the last match's length stays", "abc", 8, Event::FindNone, 0,
         {"abc", 1, 0, 3}},
        {"another text found: its own length", "de", 1, Event::FindAt, 2, {"de", 3, 2, 2}},
        {"another text not found: the old length stays", "de", 5, Event::FindNone, 0, {"de", 1, 0, 3}},
        {"a pair is two units", "x\U0001F600", 1, Event::FindAt, 4, {"x\U0001F600", 5, 4, 3}},
        {"the empty text found steps one on", "", 3, Event::FindAt, 3, {"", 4, 3, 0}},
        {"Replace All found: from the top, no match, its text's length", "de", 5, Event::ReplaceAllFound, 0,
         {"de", 1, 0, 2}},
        {"Replace All found nothing: the length stays", "de", 5, Event::ReplaceAllNone, 0, {"de", 1, 0, 3}},
    };
    for (const auto& c : cases) {
        Workspace ws;
        ws.start();
        ws.setFindWhat(QStringLiteral("abc"));
        ws.recordFind(7);
        // The rows that expect an old length of 3 rest on this starting point, so the test stops
        // here if it is wrong. recordFind(7) took the length from "abc" and set the next start to
        // 7 + 1 = 8.
        ASSERT_EQ(ws.search(), (SearchPosition{QStringLiteral("abc"), 8, 7, 3}));
        // Changing the sought text leaves the recorded length alone; only a successful search
        // replaces it. That is why "de" not found still reports 3, while "de" found reports 2.
        ws.setFindWhat(QString::fromUtf8(c.findWhat));
        ws.setSearchFrom(c.searchFrom);
        switch (c.event) {
        case Event::FindAt: ws.recordFind(c.at); break;
        case Event::FindNone: ws.recordFind(0); break;
        // The flag says whether anything was replaced. Either way the next search starts at 1 with
        // no match, and only true takes the length of the sought text, so "de" gives 2 with true
        // and keeps 3 with false.
        case Event::ReplaceAllFound: ws.recordReplaceAll(true); break;
        case Event::ReplaceAllNone: ws.recordReplaceAll(false); break;
        }
        const SearchPosition got = ws.search();
        EXPECT_EQ(got, c.expected) << c.what << ": got \"" << got.findWhat.toStdString() << "\" from "
                                   << got.searchFrom << " at " << got.matchAt << " length " << got.matchLength;
    }
}

TEST(Workspace, AMissingPageThrowsAndChangesNothing) {
    Workspace ws = fourPages();
    const WorkspaceState before = ws.snapshot();
    // Pages 0 to 3 exist, so 4 is the first index past the end, and -1 and 9 cover the other ways
    // to miss. The index must be checked before anything is written, or the comparison with the
    // earlier snapshot would show a half-made change.
    EXPECT_THROW(ws.setPageSaved(4, false), std::out_of_range);
    EXPECT_THROW(ws.setPageFile(-1, PageFile{}), std::out_of_range);
    EXPECT_THROW(ws.closePage(9), std::out_of_range);
    EXPECT_THROW((void)ws.pageSaved(4), std::out_of_range);
    const WorkspaceState after = ws.snapshot();
    EXPECT_EQ(after.addedPages, before.addedPages);
    // The loop below reads both lists by the same index, so a difference in size has to stop the
    // test first.
    ASSERT_EQ(after.pages.size(), before.pages.size());
    for (size_t i = 0; i < after.pages.size(); ++i) {
        EXPECT_EQ(after.pages[i].pageSaved, before.pages[i].pageSaved);
        EXPECT_EQ(after.pages[i].open, before.pages[i].open);
    }
}

TEST(Workspace, ASnapshotDoesNotFollowLaterChanges) {
    Workspace ws = fourPages();
    // The snapshot is a copy held by value, so page 2 stays saved in it after the live page is
    // marked changed. state() is read afresh below and does show the later answer, which is kept
    // as text: 6 becomes "6".
    const WorkspaceState s = ws.snapshot();
    ws.setPageSaved(2, false);
    ws.setAnswer(6);
    EXPECT_TRUE(s.pages[2].pageSaved);
    EXPECT_TRUE(s.answer.isEmpty());
    EXPECT_EQ(ws.state().answer, QStringLiteral("6"));
}

namespace {
// Counts the pages that told it they go, as the session journal hears them.
struct GoneWatcher : PageWatcher {
    std::vector<QByteArray> gone;  // each page's text as it went
    // The bytes are copied out during the call because the page is about to be destroyed. Keeping
    // the reference would leave it dangling once restore returns.
    void pageGone(Page& p) override { gone.push_back(p.document.bytes(0, p.document.byteLength())); }
};
}  // namespace

TEST(Workspace, RestoringASnapshotDropsThePageHandedOutSinceAndKeepsTheOthers) {
    Workspace ws;
    ws.start();
    ws.page(0).document.load(QByteArray("kept"));
    ws.page(0).selection = {1, 3, false};
    // The address is kept to prove that restore leaves the page object in place. If restore
    // rebuilt the surviving pages, pointers and references to them held elsewhere would dangle.
    const Page* zero = &ws.page(0);
    const WorkspaceState before = ws.snapshot();

    // New Tab, then the Open that filled it is cancelled.
    const int n = ws.addPage();
    ws.setCurrentPage(n);
    ws.showNewPage(QStringLiteral("Untitled"));
    ws.setPageCaption(n, QStringLiteral("notes"));
    // Page 0 was there when the snapshot was taken, so restore has to put this flag back as well
    // as drop page 1. The two halves of a restore are thus tested together.
    ws.setPageSaved(0, false);
    ws.page(n).document.load(QByteArray("dropped"));
    GoneWatcher watcher;
    // The watcher is destroyed before the workspace because it is declared later. That is harmless
    // here since the one page pointing at it goes during restore, while the watcher is still
    // alive.
    ws.page(n).journal = &watcher;
    ws.restore(before);

    EXPECT_EQ(watcher.gone, std::vector<QByteArray>{QByteArray("dropped")}) << "the page told its journal it went";
    EXPECT_EQ(ws.lastPageIndex(), 0);
    EXPECT_EQ(ws.state().addedPages, 0);
    EXPECT_EQ(ws.snapshot().pages.size(), 1u);
    EXPECT_THROW((void)ws.page(1), std::out_of_range);
    EXPECT_EQ(&ws.page(0), zero) << "the page that was there stays the same page";
    EXPECT_EQ(ws.page(0).document.bytes(0, ws.page(0).document.byteLength()), QByteArray("kept"));
    EXPECT_EQ(ws.page(0).selection, (text::Selection{1, 3, false}));
    EXPECT_TRUE(ws.pageSaved(0)) << "its state is the snapshot's again";
    EXPECT_EQ(ws.pageCaption(0), QStringLiteral("Untitled"));
    // The index is handed out again, to a fresh page.
    EXPECT_EQ(ws.addPage(), 1);
    // Index 1 held "dropped" and the caption "notes" a moment ago. Both must be gone, because an
    // index used again stands for a new page and not for the old one brought back.
    EXPECT_EQ(ws.page(1).document.byteLength(), 0);
    EXPECT_TRUE(ws.pageCaption(1).isEmpty());
}

TEST(Workspace, EachPageKeepsItsCaptionInTheSnapshot) {
    Workspace ws = fourPages();
    ws.setPageCaption(2, QStringLiteral("notes"));
    const WorkspaceState s = ws.snapshot();
    ASSERT_EQ(s.pages.size(), 4u);
    EXPECT_EQ(s.pages[0].caption, QStringLiteral("Untitled")) << "page 0's tab is there from the start";
    EXPECT_EQ(s.pages[2].caption, QStringLiteral("notes"));
    // The text handed to showNewPage becomes the window's title and not the page's caption. Pages
    // 1 to 3 therefore have empty captions until setPageCaption gives them one, while start()
    // names page 0.
    EXPECT_TRUE(s.pages[1].caption.isEmpty()) << "a page's caption is its own";
}

// ---- Command availability, the Save route, each page's look ----

namespace {

// The commands whose availability the window's state alone decides, each with its group.
enum class Group { Always, Never, Undo, Selection, Find, Pages, FindBox, ReplaceBox };
// A command is tested for availability here only if it has a row, so a new command needs one with
// the group it follows. Commands in a group must switch on and off together.
const std::pair<WindowCommand, Group> everyCommand[] = {
    {WindowCommand::New, Group::Always},
    {WindowCommand::NewTab, Group::Always},
    {WindowCommand::Open, Group::Always},
    {WindowCommand::Exit, Group::Always},
    {WindowCommand::WordWrap, Group::Never},
    {WindowCommand::Undo, Group::Undo},
    {WindowCommand::Cut, Group::Selection},
    {WindowCommand::Copy, Group::Selection},
    {WindowCommand::Delete, Group::Selection},
    {WindowCommand::Find, Group::Find},
    {WindowCommand::FindNext, Group::Find},
    {WindowCommand::Paste, Group::Pages},
    {WindowCommand::Replace, Group::Pages},
    {WindowCommand::SelectAll, Group::Pages},
    {WindowCommand::TimeDate, Group::Pages},
    {WindowCommand::Save, Group::Pages},
    {WindowCommand::SaveAs, Group::Pages},
    {WindowCommand::PageSetup, Group::Pages},
    {WindowCommand::Print, Group::Pages},
    {WindowCommand::WordCount, Group::Pages},
    {WindowCommand::Font, Group::Pages},
    {WindowCommand::ChangeCase, Group::Pages},
    {WindowCommand::Background, Group::Pages},
    {WindowCommand::FindPanelNext, Group::FindBox},
    {WindowCommand::ReplacePanelNext, Group::ReplaceBox},
    {WindowCommand::ReplacePanelOne, Group::ReplaceBox},
    {WindowCommand::ReplacePanelAll, Group::ReplaceBox},
};

// Which groups are on, as a string of their initials for readable failures.
std::string available(const Workspace& ws) {
    std::string on;
    // The names stand in the order of Group and are picked by its number, and the loop ends at
    // ReplaceBox. A new group needs a name at the same position, and if it comes last the loop's
    // end has to move too.
    const char* names[] = {"always", "never", "undo", "selection", "find", "pages", "findbox", "replacebox"};
    for (int g = 0; g <= int(Group::ReplaceBox); ++g) {
        // Starting all at true makes a group count as on unless one of its commands is off. A
        // group without any row would therefore read as on.
        bool any = false, all = true;
        for (const auto& [command, group] : everyCommand)
            if (int(group) == g) {
                any = any || ws.commandAvailable(command);
                all = all && ws.commandAvailable(command);
            }
        // A group that is partly on gives a text that matches no expected value, so the failing
        // check names the group at fault. The result is otherwise the names of the groups that are
        // on, parted by spaces, such as "always pages".
        if (any != all) return std::string("a group split: ") + names[g];
        if (all) on += std::string(on.empty() ? "" : " ") + names[g];
    }
    return on;
}

}  // namespace

// Each step of a window's life and the commands it leaves available, from start-up on.
TEST(Workspace, CommandAvailabilityFollowsTheState) {
    // One workspace runs through all the steps, so each row starts from what the rows before it
    // left. A row put in or moved can change what every later row should expect.
    Workspace ws;
    ws.start();
    const struct {
        const char* what;
        std::function<void(Workspace&)> step;
        const char* expected;
    } steps[] = {
        {"start-up", [](Workspace&) {}, "always pages"},
        {"the first character typed", [](Workspace& w) { w.textChanged(true); }, "always undo find pages"},
        {"Select All", [](Workspace& w) { w.setSelectionCommands(true); }, "always undo selection find pages"},
        {"every character deleted: Undo stays", [](Workspace& w) { w.textChanged(false); },
         "always undo selection pages"},
        {"a mouse-up without a selection", [](Workspace& w) { w.setSelectionCommands(false); }, "always undo pages"},
        {"Open starts: Undo goes", [](Workspace& w) { w.openStarted(); }, "always pages"},
        {"the Find panel's box typed into", [](Workspace& w) { w.searchBoxChanged(false, QStringLiteral("a")); },
         "always pages findbox"},
        {"the Replace panel's box typed into", [](Workspace& w) { w.searchBoxChanged(true, QStringLiteral("b")); },
         "always pages findbox replacebox"},
        {"the Find panel's box emptied", [](Workspace& w) { w.searchBoxChanged(false, QString()); },
         "always pages replacebox"},
        {"text again", [](Workspace& w) { w.textChanged(true); }, "always undo find pages replacebox"},
        {"a tab click changes nothing", [](Workspace& w) { w.switchTo(0, QStringLiteral("Untitled")); },
         "always undo find pages replacebox"},
        {"the last page closed: the panels keep theirs",
         [](Workspace& w) {
             // The selection is switched on first so that there is something to clear: Undo,
             // Selection, Find and the page commands are all on before the last page goes. Only
             // the search boxes' state is left untouched by the closing.
             w.setSelectionCommands(true);
             w.hidePage(0);
             w.setNoPagesOpen();
         },
         "always replacebox"},
        {"New Tab: the page commands only",
         [](Workspace& w) {
             const int n = w.addPage();
             w.setCurrentPage(n);
             w.showNewPage(QStringLiteral("Untitled"));
             // The earlier closing switched the page commands off, and this switches them on
             // again. Undo, Selection and Find stay off, because the new page has no text, no
             // selection and nothing to undo.
             w.setPagesOpen();
         },
         "always pages replacebox"},
    };
    for (const auto& s : steps) {
        s.step(ws);
        EXPECT_EQ(available(ws), s.expected) << s.what;
    }
}

TEST(Workspace, ATextChangeMarksTheCurrentPageChangedExactlyWhenItHoldsText) {
    Workspace ws = fourPages();
    // fourPages leaves page 3 current. Moving to page 2 gives the change a page with neighbours on
    // both sides, so a change marked on the wrong page can be noticed.
    ws.setCurrentPage(2);
    ws.textChanged(true);
    EXPECT_FALSE(ws.pageSaved(2));
    EXPECT_TRUE(ws.pageSaved(1)) << "only the current page";
    ws.textChanged(false);
    EXPECT_TRUE(ws.pageSaved(2)) << "an emptied page counts as saved";
}

// Save goes straight back to the page's file only after an Open, and only while the
// dialog names that very file; Save As always asks.
TEST(Workspace, TheSaveRouteFollowsTheOpenAndTheDialogsFile) {
    const QString own = QStringLiteral("/tmp/scrivlet-route/notes.txt");
    const struct {
        const char* what;
        bool opened;         // Open was chosen since the last New Tab
        const char* dialog;  // what the dialog names
        const char* file;    // the current page's own file
        bool isSave;
        SaveRoute expected;
    } cases[] = {
        {"an Open, the dialog naming the page's file", true, "/tmp/scrivlet-route/notes.txt",
         "/tmp/scrivlet-route/notes.txt", true, SaveRoute::Direct},
        {"Save As asks all the same", true, "/tmp/scrivlet-route/notes.txt", "/tmp/scrivlet-route/notes.txt", false,
         SaveRoute::Dialog},
        {"no Open since New Tab", false, "/tmp/scrivlet-route/notes.txt", "/tmp/scrivlet-route/notes.txt", true,
         SaveRoute::Dialog},
        {"the dialog names another page's file", true, "/tmp/scrivlet-route/other.txt", "/tmp/scrivlet-route/notes.txt",
         true, SaveRoute::Dialog},
        {"the dialog names nothing", true, "", "/tmp/scrivlet-route/notes.txt", true, SaveRoute::Dialog},
        {"the page has no file", true, "/tmp/scrivlet-route/notes.txt", "", true, SaveRoute::Dialog},
        {"the name as typed, without .txt", true, "/tmp/scrivlet-route/notes", "/tmp/scrivlet-route/notes.txt", true,
         SaveRoute::Direct},
        {"the same file spelt with a dot folder", true, "/tmp/scrivlet-route/./notes.txt",
         "/tmp/scrivlet-route/notes.txt", true, SaveRoute::Direct},
        {".txt is not taken off", true, "/tmp/scrivlet-route/notes.txt", "/tmp/scrivlet-route/notes", true,
         SaveRoute::Dialog},
    };
    for (const auto& c : cases) {
        Workspace ws = fourPages();
        ws.setCurrentPage(2);
        ws.setPageFile(2, PageFile{QString::fromUtf8(c.file), FileFormat{}});
        ws.setPageFile(1, PageFile{own, FileFormat{}});  // another page on the file changes nothing
        // The dialog's file is kept apart from the page's own file, and Save compares the two.
        // Setting it after the page files leaves each row free to make them agree or differ.
        ws.setDialogFile(QString::fromUtf8(c.dialog), QString());
        if (c.opened) ws.openStarted();
        // A Save goes direct when three things hold: an Open was started, the current page has a
        // file, and the dialog names it. The dialog's name may lack .txt, so "notes" matches
        // "notes.txt", but a dialog naming "notes.txt" does not match a page file "notes". Paths
        // are compared by meaning, so "/./" makes no difference.
        EXPECT_EQ(ws.saveRoute(c.isSave), c.expected) << c.what;
    }
    // New Tab after the Open clears the way; switching to the page with the file keeps it.
    Workspace ws = fourPages();
    // Page 3 is the current page here, so the first route is already direct. Pages 0 to 2 have no
    // file, which is why switching to page 1 is enough to bring the dialog back.
    ws.setPageFile(3, PageFile{own, FileFormat{}});
    ws.setDialogFile(own, QStringLiteral("notes.txt"));
    ws.openStarted();
    EXPECT_EQ(ws.saveRoute(true), SaveRoute::Direct);
    ws.switchTo(1, QStringLiteral("Untitled"));
    EXPECT_EQ(ws.saveRoute(true), SaveRoute::Dialog) << "another page current";
    ws.switchTo(3, QStringLiteral("notes"));
    EXPECT_EQ(ws.saveRoute(true), SaveRoute::Direct);
    const int n = ws.addPage();
    ws.setCurrentPage(n);
    ws.showNewPage(QStringLiteral("Untitled"));
    // Page 3 has the same file and the dialog still names it, just as when the route was direct.
    // The one thing that differs is that New Tab cleared the mark left by the Open.
    ws.switchTo(3, QStringLiteral("notes"));
    EXPECT_EQ(ws.saveRoute(true), SaveRoute::Dialog) << "New Tab ended the Open's way";
}

// A cancelled Open: the state it began with comes back whole, the commands' availability,
// the dialog's file and the page New Tab added included.
TEST(Workspace, ACancelledOpenPutsTheStateBack) {
    Workspace ws = fourPages();
    // The state is moved away from its start-up values before the snapshot is taken. Otherwise a
    // restore that merely reset everything would pass too.
    ws.textChanged(true);
    ws.setSelectionCommands(true);
    ws.setDialogFile(QStringLiteral("/tmp/a.txt"), QStringLiteral("a.txt"));
    ws.setNames(QStringLiteral("/tmp/a.txt"), QStringLiteral("a"));
    PageLook look;
    look.family = QStringLiteral("Courier");
    look.paper = 0xff102030u;
    ws.setPageLook(3, look);
    const WorkspaceState before = ws.snapshot();

    // What Open does before its load is cancelled: New Tab, a page made current and shown.
    const int n = ws.addPage();
    ws.setCurrentPage(n);
    ws.showNewPage(QStringLiteral("Untitled"));
    ws.setDialogFile(QStringLiteral("/tmp/b.txt"), QStringLiteral("b.txt"));
    ws.setPagesOpen();
    ws.setSelectionCommands(false);
    // Page 3 existed before the snapshot, so dropping the added page cannot undo this change.
    // restore has to write the old look back into a page that stays.
    ws.setPageLook(3, PageLook{});
    ws.restore(before);

    const WorkspaceState after = ws.snapshot();
    EXPECT_EQ(after.lastPageIndex, before.lastPageIndex);
    EXPECT_EQ(after.addedPages, before.addedPages);
    EXPECT_EQ(after.currentPage, before.currentPage);
    EXPECT_EQ(after.pages.size(), before.pages.size());
    EXPECT_EQ(after.commands, before.commands);
    EXPECT_EQ(after.dialog, before.dialog);
    EXPECT_EQ(after.pageTitle, before.pageTitle);
    EXPECT_EQ(ws.page(3).state.look, look);
    // Selection was switched off during the Open, so its place in this text shows that the flags
    // came back from the snapshot and were not worked out anew.
    EXPECT_EQ(available(ws), "always undo selection find pages");
    // The snapshot holds the last index, 3, so after the restore the next page is 4 again. A
    // cancelled Open thus uses up no index.
    EXPECT_EQ(ws.addPage(), n) << "the index New Tab took is handed out again";
}

TEST(Workspace, APageLookIsThePagesAndANewPageStartsWithPageZeros) {
    Workspace ws;
    ws.start();
    PageLook big;
    big.points = 20;
    big.bold = true;
    big.text = 0xffc80000u;
    ws.setPageLook(0, big);
    const int one = ws.addPage();
    // The look is copied at the moment the page is added. Changing page 0 afterwards does not
    // reach the new page, as the last check shows.
    EXPECT_EQ(ws.page(one).state.look, big) << "page 0's look as it is now";
    PageLook noSize = big;
    // A size of 0 means that none was given. setPageLook then keeps the page's 20 points and still
    // takes the other values, here the italics.
    noSize.points = 0;
    noSize.italic = true;
    ws.setPageLook(one, noSize);
    EXPECT_EQ(ws.page(one).state.look.points, 20) << "no size keeps the size";
    EXPECT_TRUE(ws.page(one).state.look.italic);
    EXPECT_FALSE(ws.page(0).state.look.italic) << "only that page";
    ws.setPageLook(0, PageLook{});
    EXPECT_EQ(ws.page(one).state.look.points, 20) << "a page made earlier keeps its own";
}

// ---- Observers ----
namespace {

// Writes down what it is told, one line each, and what it can read of the page named then.
class Recorder : public WorkspaceObserver {
public:
    // The recorder keeps a reference and does not register itself, so the workspace must outlive
    // it and the test must call addObserver. Reading the workspace inside the callbacks shows what
    // an observer can already see when it is told.
    explicit Recorder(Workspace& ws) : ws_(ws) {}
    std::vector<std::string> told;

    // The flag is printed as 1 or 0, so adding page 2 gives "added 2: open 1". The page is already
    // open when the observer hears of it.
    void pageAdded(int p) override { note("added", p, "open " + std::to_string(ws_.pageOpen(p))); }
    void pageLoaded(int p, const PageFile& f, const FileIdentity& id, const QByteArray& text) override {
        // The state is there before the observer hears of it.
        note("loaded", p,
             f.path.toStdString() + " inode " + std::to_string(id.inode) + " " + text.toStdString() + " saved " +
                 std::to_string(ws_.pageSaved(p)) + " same " +
                 std::to_string(ws_.pageFile(p).path == f.path && ws_.pageIdentity(p) == id));
    }
    void pageSaved(int p, quint64 hash) override {
        // The path is read from the workspace because the callback passes only the page and the
        // hash. A journal can rely on the page's file being known at this moment.
        note("saved", p, std::to_string(hash) + " " + ws_.pageFile(p).path.toStdString());
    }
    void pageClosed(int p) override { note("closed", p, "open " + std::to_string(ws_.pageOpen(p))); }
    // Told before the page goes: its text can still be read.
    void pageForgotten(int p) override { note("forgotten", p, ws_.page(p).document.bytes(0, 3).toStdString()); }
    // This notice names no page and says only that something differs. An observer that wants
    // details has to read the state itself.
    void stateChanged() override { told.push_back("changed"); }
    void ended() override { told.push_back("ended"); }

private:
    void note(const char* what, int p, const std::string& rest) {
        told.push_back(std::string(what) + " " + std::to_string(p) + ": " + rest);
    }
    Workspace& ws_;
};

}  // namespace

TEST(WorkspaceObserver, EachOperationTellsWhatItDid) {
    using Told = std::vector<std::string>;
    FileIdentity id;
    id.known = true;
    id.inode = 77;
    const PageFile file{QStringLiteral("/d/a.txt"), {}};
    const std::string changed = "changed";
    struct Case {
        const char* name;
        // Each operation is run twice on the same workspace, the second time with the recorder
        // removed. It must therefore be able to run again without throwing; adding pages, for
        // example, has to stay below the limit of ten.
        std::function<void(Workspace&)> op;
        Told told;
    };
    const Case cases[] = {
        {"addPage", [](Workspace& ws) { ws.addPage(); }, {"added 2: open 1", changed}},
        {"loadPage", [&](Workspace& ws) { ws.loadPage(1, file, id, "abc"); },
         {"loaded 1: /d/a.txt inode 77 abc saved 1 same 1", changed}},
        {"pageWritten",
         [&](Workspace& ws) {
             // The file has to be set first, since the line for the saved page reads its path
             // back. This call gives the "changed", and pageWritten then tells only that the page
             // was saved.
             ws.setPageFile(1, file);
             ws.pageWritten(1, 42);
         },
         {changed, "saved 1: 42 /d/a.txt"}},
        {"closePage", [](Workspace& ws) { ws.closePage(1); }, {"closed 1: open 0", changed}},
        {"hidePage", [](Workspace& ws) { ws.hidePage(0); }, {"closed 0: open 0", changed}},
        {"restore drops the pages added since, last first",
         [](Workspace& ws) {
             // Taking the snapshot and loading a document directly tell nothing, so the list holds
             // two notices for each added page. restore then names page 3 before page 2 and ends
             // with a single "changed" for the whole step. The texts have three letters because
             // the recorder reads three bytes.
             const WorkspaceState before = ws.snapshot();
             ws.page(ws.addPage()).document.load("two");
             ws.page(ws.addPage()).document.load("thr");
             ws.restore(before);
         },
         {"added 2: open 1", changed, "added 3: open 1", changed, "forgotten 3: thr", "forgotten 2: two", changed}},
        {"end", [](Workspace& ws) { ws.end(); }, {"ended"}},
        {"setPageSaved, changed", [](Workspace& ws) { ws.setPageSaved(1, false); }, {changed}},
        {"setPageSaved, as it was: every keystroke comes here",
         [](Workspace& ws) { ws.setPageSaved(1, true); }, {}},
        {"setPageIdentity", [&](Workspace& ws) { ws.setPageIdentity(1, id, FileContact::Saved); }, {changed}},
        {"setPageCaption", [](Workspace& ws) { ws.setPageCaption(1, QStringLiteral("b.txt")); }, {changed}},
        {"setNames", [](Workspace& ws) { ws.setNames(QStringLiteral("/d/b.txt"), QStringLiteral("b.txt")); }, {changed}},
        {"setOpenedFromFile", [](Workspace& ws) { ws.setOpenedFromFile(true); }, {changed}},
        {"setDialogFile",
         [](Workspace& ws) { ws.setDialogFile(QStringLiteral("/d/b.txt"), QStringLiteral("b.txt")); }, {changed}},
        {"openStarted", [](Workspace& ws) { ws.openStarted(); }, {changed}},
        {"textChanged, the first character", [](Workspace& ws) { ws.textChanged(true); }, {changed}},
        {"textChanged, the next keystrokes: nothing new",
         [](Workspace& ws) {
             // The first call marks the page changed and switches on Undo and Find, all under one
             // notice. The second finds everything as it should be and stays silent, so typing
             // does not make observers work on each key.
             ws.textChanged(true);
             ws.textChanged(true);
         },
         {changed}},
        {"textChanged, the page emptied",
         [](Workspace& ws) {
             ws.textChanged(true);
             ws.textChanged(false);
         },
         {changed, changed}},
        {"setSelectionCommands, changed and as it was",
         [](Workspace& ws) {
             ws.setSelectionCommands(true);
             ws.setSelectionCommands(true);
         },
         {changed}},
        {"setPageLook", [](Workspace& ws) { ws.setPageLook(1, PageLook{}); }, {changed}},
        {"setCurrentPage", [](Workspace& ws) { ws.setCurrentPage(0); }, {changed}},
        {"switchTo", [](Workspace& ws) { ws.switchTo(0, QStringLiteral("Untitled")); }, {changed}},
        {"showNewPage", [](Workspace& ws) { ws.showNewPage(QStringLiteral("Untitled")); }, {changed}},
        {"setNoPagesOpen, setPagesOpen",
         [](Workspace& ws) {
             ws.setNoPagesOpen();
             ws.setPagesOpen();
         },
         {changed, changed}},
        {"start", [](Workspace& ws) { ws.start(); }, {changed}},
        {"the search is no page's state",
         [](Workspace& ws) {
             // None of these calls may tell anything, since observers follow the pages. If one of
             // them began to, a search or typing in a panel's box would be announced as a change
             // to the pages.
             ws.setFindWhat(QStringLiteral("x"));
             ws.recordFind(3);
             ws.recordReplaceAll(true);
             ws.grab(1, 2);
             ws.setAnswer(6);
             ws.searchBoxChanged(true, QStringLiteral("y"));
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Page 0 and page 1, added as New Tab adds it (current, saved).
        Workspace ws;
        ws.start();
        // Page 1 ends up current and saved, which the table relies on: setPageSaved(1, true) is
        // then no change, textChanged acts on page 1, and the next page added is 2. The recorder
        // joins only afterwards, so the setup is not heard.
        ws.setCurrentPage(ws.addPage());
        ws.showNewPage(QStringLiteral("Untitled"));
        Recorder r(ws);
        ws.addObserver(&r);
        c.op(ws);
        // The whole list is compared, so a missing notice, an extra one or a different order all
        // fail.
        EXPECT_EQ(r.told, c.told);
        // Gone, it hears nothing more.
        ws.removeObserver(&r);
        // The list is emptied so that anything in it after the second run must have been told
        // after the removal.
        r.told.clear();
        c.op(ws);
        EXPECT_TRUE(r.told.empty());
    }
}

TEST(WorkspaceObserver, EveryObserverIsToldOnceAndAMissingPageTellsNobody) {
    Workspace ws;
    ws.start();
    Recorder a(ws), b(ws);
    ws.addObserver(&a);
    ws.addObserver(&b);
    ws.addObserver(&a);  // twice is once
    ws.closePage(0);
    // One closing gives exactly these two lines. Had the second addObserver for the first recorder
    // counted, its list would hold four.
    const std::vector<std::string> closed{"closed 0: open 0", "changed"};
    EXPECT_EQ(a.told, closed);
    EXPECT_EQ(b.told, closed);
    a.told.clear();
    // Only page 0 exists, so page 5 must be refused before the observers are called. An observer
    // told first would write down a save or a load that never happened.
    EXPECT_THROW(ws.pageWritten(5, 1), std::out_of_range);
    EXPECT_THROW(ws.loadPage(5, PageFile{}, FileIdentity{}, QByteArray()), std::out_of_range);
    EXPECT_TRUE(a.told.empty()) << "a page never handed out is the caller's fault: nothing is told";
}
