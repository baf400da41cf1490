#pragma once
#include <QApplication>
#include <functional>

class MessageBoxes;

// The application with a guard at the top of the event dispatch: a command that runs out
// of memory (std::bad_alloc) ends with a message, not with the program. Commands compute
// their result before they write the page, so the page keeps the text it had. Any other
// exception is not ours to hide and goes on to end the program.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
    // Where the message goes; without one it goes to standard error.
    static void setMessageBoxes(MessageBoxes* msg);
    // Runs `work` inside the same guard, for work outside the event dispatch (files named on
    // the command line open before the event loop runs) or work that must not unwind
    // through Qt's own code (one dropped file of several). False: memory ran out, and the
    // message was shown.
    static bool guarded(const std::function<void()>& work);
};
