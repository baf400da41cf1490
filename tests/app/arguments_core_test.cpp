#include "app/core/arguments.h"
#include <gtest/gtest.h>

TEST(Arguments, TableOfCommandLines) {
    using A = Arguments::Action;
    struct Case {
        QStringList args;
        A action;
        QStringList files;
    };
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
        if (c.action == A::Run) EXPECT_EQ(got.restoreSession, c.restoreSession);
        EXPECT_EQ(got.files, c.files);
    }
}
