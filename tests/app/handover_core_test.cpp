/*
 * Checks the rules that decide where a launch's files go, on plain values with no window or bus.
 * launchOf tells from the parsed arguments whether to look for a running window at all, offerOrder
 * ranks the windows, and offer accepts or refuses for one window. refusalMessage takes the same
 * counts as offer, so the reason it words matches the decision.
 */
#include "app/core/handover.h"
#include <gtest/gtest.h>

using namespace handover;

TEST(Handover, AWindowTakesAllTheFilesOrNone) {
    struct Case {
        int open, pending, files;
        bool dialog;
        Refusal want;
        const char* messageHas;
    };
    // A window holds ten pages, and pages promised but not yet open count as taken: 8 open and 1
    // pending leave room for 1, so two files are refused together and neither opens.
    const Case cases[] = {
        {1, 0, 1, false, Refusal::None, ""},
        {9, 0, 1, false, Refusal::None, ""},  // the tenth page
        {10, 0, 1, false, Refusal::NoRoom, "room for 0 more pages, not 1"},
        {8, 0, 3, false, Refusal::NoRoom, "room for 2 more pages, not 3"},
        {8, 1, 2, false, Refusal::NoRoom, "room for 1 more page, not 2"},  // promised to an earlier offer
        {0, 0, 10, false, Refusal::None, ""},                              // every page closed
        {0, 0, 11, false, Refusal::NoRoom, "room for 10 more pages, not 11"},
        {1, 0, 1, true, Refusal::DialogOpen, "dialog"},
        {10, 0, 1, true, Refusal::DialogOpen, "dialog"},  // the dialog is said first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.open << " open, " << c.pending << " pending, " << c.files
                                        << " files, dialog " << c.dialog);
        const Refusal r = offer(c.open, c.pending, c.files, c.dialog);
        EXPECT_EQ(r, c.want);
        const QString m = refusalMessage(r, c.open, c.pending, c.files);
        // A message exists exactly when the offer was refused.
        EXPECT_EQ(m.isEmpty(), c.want == Refusal::None);
        EXPECT_NE(m.indexOf(c.messageHas), -1) << m.toStdString();
    }
}

TEST(Handover, FilesGoToARunningWindowUnlessANewOneIsAsked) {
    struct Case {
        QStringList args;
        Launch want;
    };
    // Without files there is nothing to hand over, and restoring a session needs its own window
    // even when files are named too. `--no-recovery` does not affect the choice.
    const Case cases[] = {
        {{}, Launch::NewWindow},
        {{"a.txt"}, Launch::HandOver},
        {{"a.txt", "b.txt"}, Launch::HandOver},
        {{"--no-recovery", "a.txt"}, Launch::HandOver},
        {{"--new-window", "a.txt"}, Launch::NewWindow},
        {{"--new-window"}, Launch::NewWindow},
        {{"--", "--new-window"}, Launch::HandOver},  // a file of that name
        {{"--restore-session=s-1"}, Launch::NewWindow},
        {{"--restore-session=s-1", "a.txt"}, Launch::NewWindow},
    };
    for (const Case& c : cases) {
        const Arguments a = parseArguments(c.args);
        // Stops at a row that does not parse to Run, as launchOf's answer would then say nothing
        // about the rule under test.
        ASSERT_EQ(a.action, Arguments::Action::Run) << c.args.join(' ').toStdString();
        EXPECT_EQ(launchOf(a), c.want) << c.args.join(' ').toStdString();
    }
}

TEST(Handover, OfferedLastActiveFirst) {
    struct Case {
        std::vector<Window> windows;
        QStringList want;
    };
    // Names are compared as text, not as numbers: at equal times ":1.10" comes before ":1.9"
    // because '1' sorts before '9'. For the repeated name, ":1.3" counts as 9 and not 1, which
    // puts it ahead of ":1.5" at 4.
    const Case cases[] = {
        {{}, {}},
        {{{":1.4", 100}}, {":1.4"}},
        {{{":1.4", 100}, {":1.9", 300}, {":1.2", 200}}, {":1.9", ":1.2", ":1.4"}},
        // Equal times: by name, the same order for every launcher.
        {{{":1.9", 5}, {":1.10", 5}, {":1.2", 7}}, {":1.2", ":1.10", ":1.9"}},
        // A name listed twice is offered once, at its latest time.
        {{{":1.3", 1}, {":1.5", 4}, {":1.3", 9}}, {":1.3", ":1.5"}},
    };
    for (const Case& c : cases) EXPECT_EQ(offerOrder(c.windows), c.want);
}
