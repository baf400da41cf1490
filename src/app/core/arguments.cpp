#include "app/core/arguments.h"
#include <QCommandLineParser>

namespace {

// The options, once: the parse and the help text read the same list.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Show the version and exit.")};
    QCommandLineOption newWindow{
        QStringLiteral("new-window"),
        QStringLiteral("Open the files in a new window, even when a Scrivlet window is running.")};
    QCommandLineOption noRecovery{
        QStringLiteral("no-recovery"),
        QStringLiteral("Keep no journal of unsaved pages (nothing is restored after a crash).")};
    // Given by the program itself to the further windows of a restore.
    QCommandLineOption restoreSession{QStringLiteral("restore-session"), QString(), QStringLiteral("NAME")};

    explicit Options(QCommandLineParser& p) {
        restoreSession.setFlags(QCommandLineOption::HiddenFromHelp);
        p.setApplicationDescription(
            QStringLiteral("A plain-text editor with a tabbed workspace. Each FILE opens in a page of its own, in the\n"
                           "Scrivlet window last active on this desktop when one is running and has room, else in\n"
                           "a new window. \"--\" makes every following argument a file name."));
        p.addOptions({help, version, newWindow, noRecovery, restoreSession});
        p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("A file to open."), QStringLiteral("[FILE]..."));
    }
};

// The raw argument that is the unknown option `name`, as the user wrote it.
int indexOfOption(const QStringList& args, const QString& name) {
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--")) break;
        if (a.startsWith(QLatin1String("--"))) {
            if (a.mid(2).section(QLatin1Char('='), 0, 0) == name) return i;
        } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1 && a.mid(1).contains(name)) {
            return i;
        }
    }
    return -1;
}

}  // namespace

Arguments parseArguments(const QStringList& args) {
    Arguments out;
    QCommandLineParser p;
    const Options o(p);
    QStringList withProgram = args;
    withProgram.prepend(QStringLiteral("scrivlet"));
    const bool parsed = p.parse(withProgram);
    if (!parsed) {
        out.action = Arguments::Action::Error;
        int bad = int(args.size());
        if (!p.unknownOptionNames().isEmpty()) {
            const QString name = p.unknownOptionNames().first();
            bad = indexOfOption(args, name);
            // As written: "--name" without its value, or "-x" out of a run like "-hx".
            const bool asLong = bad >= 0 ? args[bad].startsWith(QLatin1String("--")) : name.size() > 1;
            out.error = QStringLiteral("unknown option '%1'")
                            .arg(asLong ? QStringLiteral("--") + name : QStringLiteral("-") + name);
        } else {
            out.error = p.errorText();
        }
        // The names before the bad argument, for a message that wants them.
        const QStringList files = p.positionalArguments();
        for (int i = 0, f = 0; i < bad && i < args.size() && f < files.size(); ++i)
            if (args[i] == files[f]) out.files << files[f++];
        return out;
    }
    out.files = p.positionalArguments();
    out.recovery = !p.isSet(o.noRecovery);
    out.newWindow = p.isSet(o.newWindow);
    if (p.isSet(o.restoreSession)) {
        out.restoreSession = p.value(o.restoreSession);
        // A session folder's name, never a path.
        if (out.restoreSession.isEmpty() || out.restoreSession.contains(QLatin1Char('/')) ||
            out.restoreSession.startsWith(QLatin1Char('.'))) {
            out.action = Arguments::Action::Error;
            out.error = QStringLiteral("bad session name in '--restore-session=%1'").arg(out.restoreSession);
            return out;
        }
    }
    if (p.isSet(o.help))
        out.action = Arguments::Action::Help;
    else if (p.isSet(o.version))
        out.action = Arguments::Action::Version;
    return out;
}

QString helpText(const QString& program) {
    QCommandLineParser p;
    const Options o(p);
    // Without a QCoreApplication the parser cannot know the program's name.
    QString text = p.helpText();
    text.replace(QLatin1String("<executable_name>"), program);
    return text;
}

QString versionText() {
#ifdef SCRIVLET_VERSION
    return QStringLiteral("Scrivlet " SCRIVLET_VERSION "\n");
#else
    return QStringLiteral("Scrivlet\n");
#endif
}
