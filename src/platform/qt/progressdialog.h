#pragma once
#include "platform/progress.h"

class QWidget;

// Progress windows as QProgressDialogs, window-modal over `window`.
class QtProgressWindows : public ProgressWindows {
public:
    explicit QtProgressWindows(QWidget* window) : window_(window) {}
    std::unique_ptr<ProgressWindow> begin(const QString& label) override;
    // Work shorter than this (milliseconds) shows no dialog: a person would not notice it.
    // Tests lower it.
    static inline int thresholdMs = 500;

private:
    QWidget* window_;
};
