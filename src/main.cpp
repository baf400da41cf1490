#include "base/allocation.h"
#include "app/core/arguments.h"
#include "app/core/handover.h"
#include "app/desktop.h"
#include "app/frmmain.h"
#include "platform/qt/guardedapp.h"
#include "platform/qt/qtservices.h"
#include "recovery/core/session.h"
#include "recovery/sessionjournal.h"
#include "recovery/startup.h"
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <cstdio>

int main(int argc, char** argv) {
    fitAllocatorToAddressSpaceLimit();
    QStringList raw;
    for (int i = 1; i < argc; ++i) raw << QString::fromLocal8Bit(argv[i]);
    const Arguments args = parseArguments(raw);
    switch (args.action) {
    case Arguments::Action::Help:
        std::fputs(helpText(QStringLiteral("scrivlet")).toLocal8Bit().constData(), stdout);
        return 0;
    case Arguments::Action::Version: std::fputs(versionText().toLocal8Bit().constData(), stdout); return 0;
    case Arguments::Action::Error:
        std::fprintf(stderr, "scrivlet: %s\nTry 'scrivlet --help' for more information.\n",
                     args.error.toLocal8Bit().constData());
        return 2;
    case Arguments::Action::Run: break;
    }

    // Read before the platform plugin takes them from the environment.
    const QVariantMap platformData = launchPlatformData();

    // Qt's own options (-platform and the like) are not ours to take after "--".
    int qtArgc = 1;
    GuardedApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("Scrivlet"));
    QApplication::setApplicationVersion(QStringLiteral(SCRIVLET_VERSION));
    // The desktop entry's id: the Wayland app id, and the D-Bus name of the window.
    QApplication::setDesktopFileName(QStringLiteral("io.github.scrivlet.Scrivlet"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/scrivlet.svg")));

    // Files for a running window go there; this process ends with its answer.
    if (handover::launchOf(args) == handover::Launch::HandOver) {
        QStringList paths;
        for (const QString& f : args.files) paths << QFileInfo(f).absoluteFilePath();
        const HandOverResult r = handOverFiles(paths, platformData);
        if (r.kind == HandOverResult::Kind::Taken) return 0;
        if (r.kind == HandOverResult::Kind::Failed) {
            for (QString m : r.messages)
                std::fprintf(stderr, "scrivlet: %s\n",
                             m.replace(QLatin1String("\r\n"), QLatin1String("\n")).toLocal8Bit().constData());
            return 1;
        }
        // No window could take them: this process becomes the window that does.
    }

    QtMessageBoxes shownMsg;
    HeardMessageBoxes msg(shownMsg);
    QtDialogs dialogs;
    DetachedShell shell;
    SystemClock clock;
    QuitEnder ender;
    GuardedApplication::setMessageBoxes(&msg);
    frmmain w(Services{&msg, &dialogs, &shell, &clock, &ender});
    w.Form_Load();
    w.show();
    // After the window shows, so the question has a window to stand over.
    std::unique_ptr<SessionJournal> journal;
    if (args.recovery) {
        const QString self = QCoreApplication::applicationFilePath();
        journal = startRecovery(w, recovery::stateFolder(), args.restoreSession, self);
        flushJournalOnSignals(journal.get());
    }
    if (!args.files.isEmpty()) w.openCommandLineFiles(args.files);
    // Only now, with the restore question answered and its files open, is the window
    // offered to launchers and the desktop.
    DesktopService desktop(w, msg, QCoreApplication::applicationFilePath());
    desktop.start();
    const int rc = app.exec();
    w.setJournal(nullptr);
    return rc;
}
