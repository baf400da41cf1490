/*
 * Runs parseArguments over tables of command lines and compares the action, files, option values
 * and error text it returns, then reads helpText. Each row is a parse of its own, so rows share no
 * state and can be added in any order. The tables pair options with the same words after `--`,
 * where they must come back as file names.
 */
#include "app/core/arguments.h"
#include <gtest/gtest.h>

TEST(Arguments, TableOfCommandLines) {
    using A = Arguments::Action;
    struct Case {
        QStringList args;
        A action;
        QStringList files;
    };
    // Files gathered before a bad argument stay in the result and those after it do not: `a.txt
    // -x` keeps a.txt, `--frobnicate a.txt` keeps nothing. A lone `-` is a file name, and
    // characters a shell would act on come through as plain text.
    const Case cases[] = {
        {{}, A::Run, {}},
        {{"a.txt", "b.txt"}, A::Run, {"a.txt", "b.txt"}},
        {{"--help"}, A::Help, {}},
        {{"-h", "x"}, A::Help, {"x"}},
        {{"--version"}, A::Version, {}},
        {{"--", "-notes.txt", "--help"}, A::Run, {"-notes.txt", "--help"}},
        {{"-"}, A::Run, {"-"}},
        {{"a; rm -rf ~", "$(touch x)"}, A::Run, {"a; rm -rf ~", "$(touch x)"}},
        {{"--frobnicate", "a.txt"}, A::Error, {}},
        {{"a.txt", "-x"}, A::Error, {"a.txt"}},
    };
    for (const Case& c : cases) {
        const Arguments got = parseArguments(c.args);
        EXPECT_EQ(got.action, c.action) << c.args.join(' ').toStdString();
        EXPECT_EQ(got.files, c.files) << c.args.join(' ').toStdString();
    }
    EXPECT_NE(parseArguments({"--frobnicate"}).error.indexOf("--frobnicate"), -1);
}

TEST(Arguments, RecoveryOptions) {
    struct Case {
        QStringList args;
        Arguments::Action action;
        bool recovery;
        QString restoreSession;
        QStringList files;
    };
    using A = Arguments::Action;
    // Recovery stays on unless `--no-recovery` comes as an option, and rows that end in an error
    // expect it on too. A session name may not be empty, climb folders with `../` or begin with a
    // dot.
    const Case cases[] = {
        {{"a.txt"}, A::Run, true, {}, {"a.txt"}},
        {{"--no-recovery", "a.txt"}, A::Run, false, {}, {"a.txt"}},
        {{"--", "--no-recovery"}, A::Run, true, {}, {"--no-recovery"}},
        {{"--restore-session=1797-42-beef"}, A::Run, true, "1797-42-beef", {}},
        {{"--restore-session="}, A::Error, true, {}, {}},
        {{"--restore-session=../../elsewhere"}, A::Error, true, {}, {}},
        {{"--restore-session=.hidden"}, A::Error, true, {}, {}},
    };
    for (const Case& c : cases) {
        const Arguments got = parseArguments(c.args);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.recovery, c.recovery);
        // Error rows leave open what restoreSession holds, so it is compared only where the
        // program would run.
        if (c.action == A::Run) EXPECT_EQ(got.restoreSession, c.restoreSession);
        EXPECT_EQ(got.files, c.files);
    }
}

// What each window option asks for, and errors named as the user wrote them.
TEST(Arguments, WindowOptionsAndErrors) {
    using A = Arguments::Action;
    struct Case {
        QStringList args;
        A action;
        bool newWindow;
        QStringList files;
        QString errorHas;  // for errors: the bad argument as it reads in the message
    };
    // Short options may be joined: `-hx` is an error about `-x` although `-h` is known, and `-hv`
    // gives help, not the version. A file named twice is kept twice. A session name given as the
    // next word is used up by its option and must not turn up among the files.
    const Case cases[] = {
        {{"--new-window"}, A::Run, true, {}, {}},
        {{"a.txt", "--new-window", "b.txt"}, A::Run, true, {"a.txt", "b.txt"}, {}},
        {{"--", "--new-window"}, A::Run, false, {"--new-window"}, {}},
        {{"--new-window=yes"}, A::Error, false, {}, {}},
        {{"-hx"}, A::Error, false, {}, "'-x'"},
        {{"a.txt", "--frob=1", "b.txt"}, A::Error, false, {"a.txt"}, "'--frob'"},
        {{"a.txt", "a.txt", "-q"}, A::Error, false, {"a.txt", "a.txt"}, "'-q'"},
        {{"-hv"}, A::Help, false, {}, {}},
        {{"--restore-session"}, A::Error, false, {}, "--restore-session"},
        {{"--restore-session", "s-1", "a.txt"}, A::Run, false, {"a.txt"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Arguments got = parseArguments(c.args);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.files, c.files);
        if (c.action == A::Run) EXPECT_EQ(got.newWindow, c.newWindow);
        if (c.action == A::Error) {
            EXPECT_FALSE(got.error.isEmpty());
            if (!c.errorHas.isEmpty()) EXPECT_NE(got.error.indexOf(c.errorHas), -1) << got.error.toStdString();
        }
    }
    EXPECT_EQ(parseArguments({"--restore-session", "s-1"}).restoreSession, "s-1");
}

TEST(Arguments, HelpListsThePublicOptionsOnly) {
    const QString help = helpText("scrivlet");
    EXPECT_TRUE(help.startsWith("Usage: scrivlet ")) << help.toStdString();
    for (const char* o : {"--help", "--version", "--new-window", "--no-recovery", "FILE"})
        EXPECT_TRUE(help.contains(o)) << o;
    // The parser accepts `--restore-session`, but the help must keep quiet about it.
    EXPECT_FALSE(help.contains("restore-session"));
    EXPECT_FALSE(help.contains("<executable_name>"));
}
