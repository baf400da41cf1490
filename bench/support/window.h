#pragma once
// What every benchmark needs: a started window with scripted services, and the process's
// memory figures.
#include "support/harness.h"
#include "platform/qt/textbox.h"
#include <QApplication>

// A started main window. Boxes answers its message boxes (ScriptedMessageBoxes fails on
// any box it was not told to expect).
template <class Boxes = ScriptedMessageBoxes>
struct BenchWindow {
    Boxes msg;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    FixedClock clock;
    RecordingEnder ender;
    frmmain w{Services{&msg, &dialogs, &shell, &clock, &ender}};
    BenchWindow() {
        w.Form_Load();
        w.show();
        QApplication::setActiveWindow(&w);
        QApplication::processEvents();
    }
    TextBox& current() { return *w.txtcurrent[size_t(w.workspace().currentPage())]; }
};

// A figure of /proc/self/status ("VmRSS:", "VmHWM:") in KB; -1 when there is none.
long procStatusKb(const char* key);
// Lets the high-water mark start again from the current resident size (Linux).
void resetPeak();
