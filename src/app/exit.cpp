// Exit, the window's close box, and New Window.
#include "app/frmmain.h"
#include "platform/errors.h"
#include "platform/qt/tabstrip.h"
#include "platform/qt/textbox.h"
#include <QCoreApplication>
#include <QDir>

void frmmain::Exit1_Click() {
    try {
        if (!ws_.pagesOpen()) {
            End();
            return;
        }
        if (ws_.firstUnsavedOpenPage() < 0) {
            End();
            return;
        }
        const int a = msg().MsgBox(QStringLiteral("Do you want to close application without saving any file?"),
                                   vbYesNoCancel + vbQuestion, programTitle());
        // Recorded before the branch, so the workspace keeps the answer whichever way it goes.
        ws_.setAnswer(a);
        if (a == vbYes) {
            End();
            return;
        }
        // No and Cancel both end up here: nothing is saved or closed, and typing goes on in the
        // current page.
        currentText()->SetFocus();
    } catch (const PlatformError& e) { showError(e); }
}

// Cancel becomes true even after a Yes. closeEvent therefore goes by ended_, which End sets, to
// tell a finished program from a refused close.
void frmmain::Form_Unload(bool& Cancel) {
    Exit1_Click();
    Cancel = true;
}

void frmmain::New1_Click() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("/scrivlet.exe");
#else
    const QString name = QStringLiteral("/scrivlet");
#endif
    const QString path = QCoreApplication::applicationDirPath() + name;
    if (svc_.shell) svc_.shell->launch(QDir::toNativeSeparators(path));
}
