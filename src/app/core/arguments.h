#pragma once
#include <QString>
#include <QStringList>

// What the command line asks for, read with QCommandLineParser and its conventions
// (-h/--help, -v/--version, "--option=value" or "--option value", short options joined as
// "-hv", "--" ends the options, "-" alone is a file name). Arguments are file names, as
// given (relative ones are made absolute by whoever opens them). A parse that fails
// leaves action Error, error saying what was wrong, and files holding the names before
// the first bad argument; nothing else is set.
struct Arguments {
    enum class Action { Run, Help, Version, Error } action = Action::Run;
    QStringList files;
    bool recovery = true;    // false: --no-recovery, no journal of unsaved pages
    bool newWindow = false;  // --new-window: a window of its own even when one is running
    QString restoreSession;  // --restore-session=NAME (hidden): bring back that orphaned window, unasked
    QString error;           // for Action::Error: what was wrong
};

Arguments parseArguments(const QStringList& args);  // args without the program name
QString helpText(const QString& program);
QString versionText();
