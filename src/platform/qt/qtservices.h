#pragma once
#include "platform/services.h"
class QWidget;

class QtMessageBoxes : public MessageBoxes {
public:
    int MsgBox(const QString& prompt, int buttons, const QString& title) override;
};

class QtDialogs : public DialogBackend {
public:
    bool showOpen(CommonDialog& cdl) override;
    bool showSave(CommonDialog& cdl) override;
    bool showPrinter(CommonDialog& cdl) override;
    bool showFont(CommonDialog& cdl) override;
    bool showColor(CommonDialog& cdl) override;
};

class DetachedShell : public Shell {
public:
    bool launch(const QString& program) override { return launchWith(program, {}); }
    bool launchWith(const QString& program, const QStringList& arguments) override;
};

class SystemClock : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class QuitEnder : public Ender {
public:
    void End() override;
};

// "Text files (*.txt)|*.txt|All files (*.*)|*.*" in the form Qt's file dialogs take.
QString qtFilterFromPipes(const QString& filter);
