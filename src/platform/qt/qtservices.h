#pragma once
#include "platform/commondialog.h"
#include "platform/services.h"
#include <memory>
class QPrinter;
class QWidget;

// The Qt part of the common dialog object: the window its dialogs belong to (none: the
// active window at the time) and the printer the print dialog configures.
class QtDialogSurface : public DialogSurface {
public:
    explicit QtDialogSurface(QWidget* owner = nullptr);
    ~QtDialogSurface() override;
    QWidget* owner() const { return owner_; }
    // Made on first use: setting up a printer asks the print system for its defaults.
    QPrinter& printer();

private:
    QWidget* owner_;
    std::unique_ptr<QPrinter> printer_;
};
// The Qt part of `cdl`, given to it on first use when it has none.
QtDialogSurface& qtSurface(CommonDialog& cdl);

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
