#pragma once
#include <QString>
#include <QtGlobal>
#include <memory>

// A progress window for one long command: a percentage and Cancel, window-modal, so no
// other command can start while it runs. It appears only once the command has run longer
// than the threshold; shorter work keeps just the busy cursor.
class ProgressWindow {
public:
    virtual ~ProgressWindow() = default;
    // `done` of `total` (any unit, 0 <= done <= total). Returns false once Cancel was
    // pressed; the command then stops and puts back what it changed.
    virtual bool step(qint64 done, qint64 total) = 0;
    virtual bool cancelled() const = 0;
};

class ProgressWindows {
public:
    virtual ~ProgressWindows() = default;
    // `label` says what runs ("Opening notes.txt..."). The window goes when the result does.
    virtual std::unique_ptr<ProgressWindow> begin(const QString& label) = 0;
};
