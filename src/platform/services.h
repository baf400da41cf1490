#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>

// Message-box button sets and answers, as the window's handlers speak them.
enum : int { vbOKOnly = 0, vbYesNoCancel = 3, vbYesNo = 4, vbQuestion = 32 };
enum : int { vbOK = 1, vbCancel = 2, vbYes = 6, vbNo = 7 };

// What Esc and the title bar's close box answer in a box of these buttons: Cancel where
// the box has one, else No, else OK. A question whose No throws something away offers
// Cancel, so that only the button that says so throws it away.
inline int escapeAnswer(int buttons) {
    switch (buttons & 7) {
    case vbYesNoCancel: return vbCancel;
    case vbYesNo: return vbNo;
    default: return vbOK;
    }
}

// The title the platform shows for a message box that has none of its own. It is the
// application's name as the platform knows it, which is not the name on the window: the
// program was built as "Penwick" and its window calls it Scrivlet, so notices and error
// reports that give no title still read "Penwick", as people have always seen them.
inline const QString& applicationTitle() {
    static const QString t = QStringLiteral("Penwick");
    return t;
}

// The title the program gives its own questions (unsaved work, Page Setup) and the
// Word Count notice.
inline const QString& programTitle() {
    static const QString t = QStringLiteral("Scrivlet");
    return t;
}

// Modal message boxes. An empty title shows the application title.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    virtual int MsgBox(const QString& prompt, int buttons = vbOKOnly, const QString& title = QString()) = 0;
};

// Starting another program, detached, with no shell in between.
class Shell {
public:
    virtual ~Shell() = default;
    // Returns false when nothing was started; callers may ignore it.
    virtual bool launch(const QString& program) = 0;
    // The same with arguments, passed as they are.
    virtual bool launchWith(const QString& program, const QStringList& arguments) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class CommonDialog;
// The system's file, print, font and colour choosers behind the `cdl` object.
// Each returns true when the user confirmed, having written its results into cdl.
class DialogBackend {
public:
    virtual ~DialogBackend() = default;
    virtual bool showOpen(CommonDialog& cdl) = 0;
    virtual bool showSave(CommonDialog& cdl) = 0;
    virtual bool showPrinter(CommonDialog& cdl) = 0;
    virtual bool showFont(CommonDialog& cdl) = 0;
    virtual bool showColor(CommonDialog& cdl) = 0;
};

// Ending the program: the real one quits the event loop; tests record it.
class Ender {
public:
    virtual ~Ender() = default;
    virtual void End() = 0;
};

class ProgressWindows;

struct Services {
    MessageBoxes* msg = nullptr;
    DialogBackend* dialogs = nullptr;
    Shell* shell = nullptr;
    Clock* clock = nullptr;
    Ender* ender = nullptr;
    // None given: the window makes real progress dialogs of its own.
    ProgressWindows* progress = nullptr;
};
