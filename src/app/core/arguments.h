#pragma once
#include <QString>
#include <QStringList>

// What the command line asks for. Arguments are file names; only --help and --version
// are options, and "--" ends the options.
struct Arguments {
    enum class Action { Run, Help, Version, Error } action = Action::Run;
    QStringList files;
    QString error;  // for Action::Error: what was wrong
};

Arguments parseArguments(const QStringList& args);  // args without the program name
QString helpText(const QString& program);
QString versionText();
