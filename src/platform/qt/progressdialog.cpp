#include "platform/qt/progressdialog.h"
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>

namespace {

// Cancel is heard within this (milliseconds) of being pressed, plus one report's work.
constexpr qint64 passTicksMs = 40;

class QtProgressWindow : public ProgressWindow {
public:
    QtProgressWindow(QWidget* window, const QString& label) : dialog_(label, QStringLiteral("Cancel"), 0, 100, window) {
        dialog_.setObjectName(QStringLiteral("progressDialog"));
        // Its title is the program's, as a message box's is: the role tells them apart on X.
        dialog_.setWindowRole(QStringLiteral("progress"));
        dialog_.setWindowTitle(QStringLiteral("Scrivlet"));
        dialog_.setWindowModality(Qt::WindowModal);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        // Shown by step() once the threshold has passed, never by the dialog's own timer,
        // which would need the event loop this command is holding up.
        dialog_.setMinimumDuration(std::numeric_limits<int>::max());
        dialog_.setValue(0);
        clock_.start();
    }
    bool step(qint64 done, qint64 total) override {
        if (cancelled_) return false;
        const int percent = total > 0 ? int(std::clamp<qint64>(done * 100 / total, 0, 100)) : 0;
        const qint64 now = clock_.elapsed();
        if (!dialog_.isVisible() && now >= QtProgressWindows::thresholdMs) dialog_.show();
        if (dialog_.isVisible()) {
            // A new percentage is drawn at once (at most a hundred times in all).
            if (percent != dialog_.value()) dialog_.setValue(percent);
            // Cancel and repaints get through; the dialog is window-modal, so nothing in
            // the window can start meanwhile. An event pass at every report (every 4 MB,
            // 375 on a 1.5 GB page) is more than Cancel needs to be heard at once.
            if (now - lastPass_ >= passTicksMs) {
                lastPass_ = now;
                QCoreApplication::processEvents();
            }
        }
        cancelled_ = dialog_.wasCanceled();
        return !cancelled_;
    }
    bool cancelled() const override { return cancelled_; }

private:
    QProgressDialog dialog_;
    QElapsedTimer clock_;
    qint64 lastPass_ = -passTicksMs;
    bool cancelled_ = false;
};

}  // namespace

std::unique_ptr<ProgressWindow> QtProgressWindows::begin(const QString& label) {
    return std::make_unique<QtProgressWindow>(window_, label);
}
