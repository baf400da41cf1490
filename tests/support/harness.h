#pragma once
// Scripted stand-ins for the places where a person answers, and a window fixture.
#include "app/frmmain.h"
#include "platform/progress.h"
#include <QDir>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

struct ShownBox {
    QString prompt;
    int buttons;
    QString title;  // as the user sees it: the application title when none was given
};

// Answers message boxes from a script. A box the test did not expect fails the test.
class ScriptedMessageBoxes : public MessageBoxes {
public:
    int MsgBox(const QString& prompt, int buttons, const QString& title) override;
    // Queue the answer to the next box; the prompt is checked when given.
    void expect(int answer, const QString& prompt = QString());
    // The next box is closed with Esc (or its title bar's close box): it answers what the
    // real box answers then for its buttons (escapeAnswer).
    void expectEscape(const QString& prompt = QString()) { expect(pressEscape, prompt); }
    // Heard as each box shows, before it is answered (what the window held at that moment).
    std::function<void(const ShownBox&)> onShow;
    std::vector<ShownBox> shown;
    std::deque<std::pair<int, QString>> script;
    static constexpr int pressEscape = -1;
    bool allScriptUsed() const { return script.empty(); }
};

// One scripted answer to a common dialog: return false for Cancel, or fill cdl and
// return true.
using DialogAnswer = std::function<bool(CommonDialog&)>;

class ScriptedDialogs : public DialogBackend {
public:
    bool showOpen(CommonDialog& cdl) override { return next("open", cdl); }
    bool showSave(CommonDialog& cdl) override { return next("save", cdl); }
    bool showPrinter(CommonDialog& cdl) override { return next("printer", cdl); }
    bool showFont(CommonDialog& cdl) override { return next("font", cdl); }
    bool showColor(CommonDialog& cdl) override { return next("color", cdl); }
    void expect(const char* kind, DialogAnswer a) { script.emplace_back(kind, std::move(a)); }
    // Convenience: a file dialog confirmed with this path.
    void expectFile(const char* kind, const QString& path);
    void expectCancel(const char* kind);
    std::deque<std::pair<std::string, DialogAnswer>> script;
    std::vector<std::string> shown;

private:
    bool next(const char* kind, CommonDialog& cdl);
};

class RecordingShell : public Shell {
public:
    bool launch(const QString& program) override {
        launched.push_back(program);
        return true;
    }
    bool launchWith(const QString& program, const QStringList& arguments) override {
        launched.push_back(program);
        arguments_.push_back(arguments);
        return true;
    }
    std::vector<QString> launched;
    std::vector<QStringList> arguments_;
};

class FixedClock : public Clock {
public:
    QDateTime now() const override { return at; }
    QDateTime at = QDateTime(QDate(2026, 3, 14), QTime(15, 9, 26));
};

class RecordingEnder : public Ender {
public:
    void End() override { ++ends; }
    int ends = 0;
};

// Progress windows that press Cancel where the test says. Every report is counted.
class ScriptedProgress : public ProgressWindows {
public:
    std::unique_ptr<ProgressWindow> begin(const QString& label) override;
    // The next window begun presses Cancel at its `step`-th report (1-based), once.
    void cancelAt(int step) { cancelStep = step; }
    std::vector<QString> begun;  // the labels, in order
    int cancelStep = 0;          // 0: no Cancel scripted
    int reports = 0;             // reports heard by every window so far
    int cancels = 0;             // Cancels pressed so far
    int open = 0;                // windows begun and not yet closed
};

// A started main window with scripted services and a temporary folder.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    TextBox& page(int i) const;
    TextBox& current() const { return page(state().currentPage); }
    // The window's state as it is now (a copy: later commands do not change it).
    WorkspaceState state() const { return w->workspace().snapshot(); }
    QString tempPath(const QString& name) const { return dir.filePath(name); }
    // A file of these bytes in the temporary folder; its path.
    QString makeFile(const QString& name, const QByteArray& bytes);
    // Shows the Find panel and puts the focus in its search box.
    void focusFindBox();
    // Types text into the current page as a person would (key events).
    void typeText(const QString& text);
    // Runs `command` from the event loop, as a menu click would: through the event
    // dispatch and its guard.
    void dispatch(const std::function<void()>& command);

    ScriptedMessageBoxes msg;
    ScriptedDialogs dialogs;
    RecordingShell shell;
    FixedClock clock;
    RecordingEnder ender;
    ScriptedProgress progress;
    QTemporaryDir dir;
    std::unique_ptr<frmmain> w;
};

QString crlf(const QString& s);  // "a\nb" -> "a\r\nb"
