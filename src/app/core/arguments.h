#pragma once
#include <QString>
#include <QStringList>

// What the command line asks for. Arguments are file names; the options are --help,
// --version, --no-recovery and --restore-session=NAME, and "--" ends the options.
struct Arguments {
    enum class Action { Run, Help, Version, Error } action = Action::Run;
    QStringList files;
    bool recovery = true;    // false: --no-recovery, no journal of unsaved pages
    QString restoreSession;  // --restore-session=NAME: bring back that orphaned window, unasked
    QString error;           // for Action::Error: what was wrong
};

Arguments parseArguments(const QStringList& args);  // args without the program name
QString helpText(const QString& program);
QString versionText();
