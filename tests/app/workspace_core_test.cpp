// The window's state model without a window: the page counters through New Tab and
// closing, the scan Exit makes, and the search position after each kind of search.
#include "app/core/workspace.h"
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

// Start-up, then pages 1..3 added as New Tab adds them (each current and saved on show).
Workspace fourPages() {
    // The result has four open, saved pages, with page 3 current and an added count of 3.
    Workspace ws;
    ws.start();
    for (int i = 1; i <= 3; ++i) {
        const int n = ws.addPage();
        // The page must be made current first: showNewPage takes no index, and it is the current
        // page that it marks as saved.
        ws.setCurrentPage(n);
        ws.showNewPage(QStringLiteral("Untitled"));
    }
    return ws;
}

}  // namespace

TEST(Workspace, StartsWithPageZeroAloneAndSaved) {
    Workspace ws;
    // Page 0 exists from construction, otherwise this call would throw as it does for a missing
    // page. It is start() that marks it saved.
    EXPECT_FALSE(ws.pageSaved(0)) << "before start-up page 0 counts as changed";
    ws.start();
    const WorkspaceState s = ws.snapshot();
    EXPECT_EQ(s.pages.size(), 1u);
    EXPECT_TRUE(s.pages[0].pageSaved);
    EXPECT_TRUE(s.pages[0].open);
    EXPECT_EQ(s.addedPages, 0);
    EXPECT_TRUE(s.pagesOpen);
    EXPECT_EQ(ws.windowCaption(), QStringLiteral("Untitled-Scrivlet"));
    EXPECT_EQ(s.search.searchFrom, 1);
    EXPECT_EQ(s.search.matchAt, 1);
}

TEST(Workspace, PageCountersFollowNewTabAndClosing) {
    Workspace ws = fourPages();
    EXPECT_EQ(ws.lastPageIndex(), 3);
    EXPECT_EQ(ws.state().addedPages, 3);
    EXPECT_EQ(ws.state().pages.size(), 4u);

    // Closing lowers the count from 3 to 2 but removes no entry from the page list, so the indexes
    // of the other pages stay valid.
    ws.closePage(1);
    EXPECT_EQ(ws.state().addedPages, 2);
    EXPECT_FALSE(ws.state().pages[1].open);
    EXPECT_EQ(ws.lastPageIndex(), 3) << "a closed page keeps its index";
    EXPECT_EQ(ws.addPage(), 4) << "indexes are never handed out twice";

    // Closing every page: the last one goes through hidePage and setNoPagesOpen.
    for (int i : {0, 2, 3}) ws.closePage(i);
    // Page 4 brought the count back to 3 and the three closings took it to 0. These two calls
    // finish the job and leave it at -1.
    ws.hidePage(4);
    ws.setNoPagesOpen();
    EXPECT_EQ(ws.state().addedPages, -1);
    EXPECT_FALSE(ws.pagesOpen());
    // Page 4 was added but never shown, so it still counts as changed. Being hidden is what keeps
    // it out of the scan.
    EXPECT_EQ(ws.firstUnsavedOpenPage(), -1);
}

TEST(Workspace, TenPagesAreTheLimit) {
    Workspace ws;
    ws.start();
    int added = 0;
    // The bound of 20 ends the loop if the limit is never reported, so a failure shows as a wrong
    // count and not as a hang. Page 0 is already there, which leaves room for 9 more.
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
        bool saved[4];
        bool open[4];
        int expected;
    };
    // In the third row page 0 is changed but closed, page 1 is saved and page 2 is changed and
    // open, so the scan answers 2. A result of -1 means that no open page has changes.
    const Case cases[] = {
        {"all saved", {true, true, true, true}, {true, true, true, true}, -1},
        {"first changed", {false, true, false, true}, {true, true, true, true}, 0},
        {"a closed changed page plays no part", {false, true, false, true}, {false, true, true, true}, 2},
        {"only closed pages changed", {false, false, true, true}, {false, false, true, true}, -1},
        {"the last page", {true, true, true, false}, {true, true, true, true}, 3},
    };
    for (const Case& c : cases) {
        // Every row starts from a fresh set of pages, so closings do not carry over. At least two
        // pages stay open in each, so the steps for closing the last page are not needed.
        Workspace ws = fourPages();
        for (int i = 0; i < 4; ++i) {
            ws.setPageSaved(i, c.saved[i]);
            if (!c.open[i]) ws.closePage(i);
        }
        EXPECT_EQ(ws.firstUnsavedOpenPage(), c.expected) << c.what;
    }
}

TEST(Workspace, NewPageOnShowIsSavedAndNotFromAFile) {
    Workspace ws = fourPages();
    // These two calls leave the window as if a file had just been opened. The flag belongs to the
    // window and not to a page, so showing a new page has to clear it.
    ws.setOpenedFromFile(true);
    ws.setNames(QStringLiteral("/tmp/a.txt"), QStringLiteral("a"));
    const int n = ws.addPage();
    // A page is handed out as changed and becomes saved when it is shown.
    EXPECT_FALSE(ws.pageSaved(n));
    ws.setCurrentPage(n);
    ws.showNewPage(QStringLiteral("Untitled"));
    EXPECT_TRUE(ws.pageSaved(n));
    EXPECT_FALSE(ws.state().openedFromFile);
    EXPECT_EQ(ws.state().pageTitle, QStringLiteral("Untitled"));
    EXPECT_EQ(ws.state().fileName, QStringLiteral("a")) << "the caption of the last named page stays";
    EXPECT_EQ(ws.windowCaption(), QStringLiteral("Untitled-Scrivlet"));
    // The path given to setNames above does not reach the new page, whose own file record starts
    // empty.
    EXPECT_TRUE(ws.pageFile(n).path.isEmpty());
}

// Where the next search starts after each kind of search, from a window whose last search
// found "abc" at 7 (the next starts at 8) and whose sought text may have changed since.
// Positions start at 1; a match's length is in UTF-16 units.
TEST(Workspace, SearchPositionAfterEachKindOfSearch) {
    enum class Event { FindAt, FindNone, ReplaceAllFound, ReplaceAllNone };
    const struct {
        const char* what;
        const char* findWhat;  // the sought text when the search runs
        qint64 searchFrom;     // where it starts
        Event event;
        qint64 at;  // FindAt: where it found
        // The expected values are the sought text, the next start, the match position and the
        // match length. Found at 12, "abc" gives a next start of 13 and a length of 3. The emoji
        // takes two UTF-16 units, so with the "x" before it the length is 3. For the empty text
        // the start still moves from 3 to 4, so repeating the search does not stay in one place.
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
        // This leaves a length of 3, which differs from the 2 of "de", so the rows can tell a
        // length that was kept from one that was taken anew. Every row builds on this state, hence
        // the hard stop.
        ASSERT_EQ(ws.search(), (SearchPosition{QStringLiteral("abc"), 8, 7, 3}));
        ws.setFindWhat(QString::fromUtf8(c.findWhat));
        // The start given here does not survive the event: a find replaces it with the match
        // position plus one, and the other outcomes with 1.
        ws.setSearchFrom(c.searchFrom);
        switch (c.event) {
        case Event::FindAt: ws.recordFind(c.at); break;
        // Positions start at 1, so 0 is free to mean that nothing was found.
        case Event::FindNone: ws.recordFind(0); break;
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
    // The valid indexes are 0 to 3, so 4 is the first one past the end; -1 and 9 lie further out
    // on either side. The check must come before any change, or closePage(9) could lower the count
    // and then throw.
    EXPECT_THROW(ws.setPageSaved(4, false), std::out_of_range);
    EXPECT_THROW(ws.setPageFile(-1, PageFile{}), std::out_of_range);
    EXPECT_THROW(ws.closePage(9), std::out_of_range);
    EXPECT_THROW((void)ws.pageSaved(4), std::out_of_range);
    const WorkspaceState after = ws.snapshot();
    EXPECT_EQ(after.addedPages, before.addedPages);
    // The loop below indexes both lists by the size of one, so unequal sizes must end the test
    // here.
    ASSERT_EQ(after.pages.size(), before.pages.size());
    for (size_t i = 0; i < after.pages.size(); ++i) {
        EXPECT_EQ(after.pages[i].pageSaved, before.pages[i].pageSaved);
        EXPECT_EQ(after.pages[i].open, before.pages[i].open);
    }
}

TEST(Workspace, ASnapshotDoesNotFollowLaterChanges) {
    Workspace ws = fourPages();
    // The snapshot is a copy of the values at this moment: page 2 stays saved in it and the answer
    // stays empty, while the workspace moves on. The number 6 is kept as the text "6".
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
    // The text is read during the call, so the page must still have its whole document when it
    // reports that it goes.
    void pageGone(Page& p) override { gone.push_back(p.document.bytes(0, p.document.byteLength())); }
};
}  // namespace

TEST(Workspace, RestoringASnapshotDropsThePageHandedOutSinceAndKeepsTheOthers) {
    Workspace ws;
    ws.start();
    ws.page(0).document.load(QByteArray("kept"));
    ws.page(0).selection = {1, 3, false};
    // The address is kept to show that restoring leaves the page object in place and does not
    // build an equal one, so pointers to it stay valid.
    const Page* zero = &ws.page(0);
    const WorkspaceState before = ws.snapshot();

    // New Tab, then the Open that filled it is cancelled.
    const int n = ws.addPage();
    ws.setCurrentPage(n);
    ws.showNewPage(QStringLiteral("Untitled"));
    ws.setPageCaption(n, QStringLiteral("notes"));
    // This changes a page that was there before the snapshot, so restoring has to put back its
    // state as well as drop the new page.
    ws.setPageSaved(0, false);
    ws.page(n).document.load(QByteArray("dropped"));
    GoneWatcher watcher;
    // The page holds a plain pointer to the watcher, which is destroyed before the workspace
    // because it is declared later. Restoring drops the page first, so the pointer is gone by
    // then.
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
    // Unlike closing, restoring takes the index count back, so 1 is used again. Neither the text
    // "dropped" nor the caption "notes" may show up in the new page.
    EXPECT_EQ(ws.page(1).document.byteLength(), 0);
    EXPECT_TRUE(ws.pageCaption(1).isEmpty());
}

TEST(Workspace, EachPageKeepsItsCaptionInTheSnapshot) {
    // The helper passes "Untitled" to showNewPage for pages 1 to 3, but that sets the window's
    // title and not the page's caption. Page 1 therefore still has an empty caption below.
    Workspace ws = fourPages();
    ws.setPageCaption(2, QStringLiteral("notes"));
    const WorkspaceState s = ws.snapshot();
    ASSERT_EQ(s.pages.size(), 4u);
    EXPECT_EQ(s.pages[0].caption, QStringLiteral("Untitled")) << "page 0's tab is there from the start";
    EXPECT_EQ(s.pages[2].caption, QStringLiteral("notes"));
    EXPECT_TRUE(s.pages[1].caption.isEmpty()) << "a page's caption is its own";
}
