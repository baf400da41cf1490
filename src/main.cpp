#include "app/frmmain.h"
#include "platform/qt/qtservices.h"
#include <QApplication>
#include <QIcon>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scrivlet"));
    QApplication::setApplicationVersion(QStringLiteral(SCRIVLET_VERSION));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/scrivlet.svg")));

    QtMessageBoxes msg;
    QtDialogs dialogs;
    DetachedShell shell;
    SystemClock clock;
    QuitEnder ender;
    frmmain w(Services{&msg, &dialogs, &shell, &clock, &ender});
    w.Form_Load();
    w.show();
    return app.exec();
}
