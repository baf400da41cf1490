#include "app/core/arguments.h"

Arguments parseArguments(const QStringList& args) {
    Arguments out;
    bool optionsEnded = false;
    for (const QString& a : args) {
        if (!optionsEnded && a == QLatin1String("--")) {
            optionsEnded = true;
        } else if (!optionsEnded && (a == QLatin1String("--help") || a == QLatin1String("-h"))) {
            if (out.action == Arguments::Action::Run) out.action = Arguments::Action::Help;
        } else if (!optionsEnded && (a == QLatin1String("--version") || a == QLatin1String("-v"))) {
            if (out.action == Arguments::Action::Run) out.action = Arguments::Action::Version;
        } else if (!optionsEnded && a == QLatin1String("--no-recovery")) {
            out.recovery = false;
        } else if (!optionsEnded && a.startsWith(QLatin1String("--restore-session="))) {
            out.restoreSession = a.mid(int(qstrlen("--restore-session=")));
            // A session folder's name, never a path.
            if (out.restoreSession.isEmpty() || out.restoreSession.contains(QLatin1Char('/')) ||
                out.restoreSession.startsWith(QLatin1Char('.'))) {
                out.action = Arguments::Action::Error;
                out.error = QStringLiteral("bad session name in '%1'").arg(a);
                return out;
            }
        } else if (!optionsEnded && a.startsWith(QLatin1Char('-')) && a.size() > 1) {
            out.action = Arguments::Action::Error;
            out.error = QStringLiteral("unknown option '%1'").arg(a);
            return out;
        } else {
            out.files << a;
        }
    }
    return out;
}

QString helpText(const QString& program) {
    return QStringLiteral(
               "Usage: %1 [FILE]...\n"
               "A plain-text editor with a tabbed workspace. Each FILE opens in a page of its own.\n"
               "\n"
               "  -h, --help     show this help and exit\n"
               "  -v, --version  show the version and exit\n"
               "  --no-recovery  keep no journal of unsaved pages (nothing is restored after a crash)\n"
               "  --             treat every following argument as a file name\n")
        .arg(program);
}

QString versionText() {
#ifdef SCRIVLET_VERSION
    return QStringLiteral("Scrivlet " SCRIVLET_VERSION "\n");
#else
    return QStringLiteral("Scrivlet\n");
#endif
}
