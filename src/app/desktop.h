#pragma once
// The window on the session bus: org.freedesktop.Application (Activate, Open,
// ActivateAction) and our Window interface (LastActive, Take) at handover::objectPath,
// and the launcher that hands a command line's files to a running window. How the
// window is chosen is written in app/core/handover.h.
//
// Interfaces (D-Bus signatures):
//   org.freedesktop.Application.Activate(a{sv} platform_data)
//   org.freedesktop.Application.Open(as uris, a{sv} platform_data)        file: URIs only
//   org.freedesktop.Application.ActivateAction(s name, av parameter, a{sv} platform_data)
//                                              "new-window" only
//   io.github.scrivlet.Scrivlet.Window.LastActive() -> x   nanoseconds of CLOCK_MONOTONIC
//   io.github.scrivlet.Scrivlet.Window.Take(as paths, a{sv} platform_data) -> as messages
//       absolute paths; all are opened as Open opens a file, or none (a NoRoom or
//       DialogOpen error). The answer comes once the files are open, or with the first
//       message the window shows while it opens them (the file is named there), so a
//       launcher never waits on a person; an empty list: every file is open.
// platform_data: "activation-token" (xdg-activation, Wayland) raises the window with it;
// "desktop-startup-id" (X11): the window manager is asked to activate with its time, and
// its startup notification is ended ("remove") as the window is raised for the files.
#include "platform/services.h"
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>

class frmmain;
class QDBusMessage;

// Message boxes that tell a listener each prompt before showing it (the window's own
// boxes, unchanged otherwise).
class HeardMessageBoxes : public MessageBoxes {
public:
    explicit HeardMessageBoxes(MessageBoxes& shown) : shown_(shown) {}
    int MsgBox(const QString& prompt, int buttons, const QString& title) override {
        if (listener_) listener_(prompt);
        return shown_.MsgBox(prompt, buttons, title);
    }
    void setListener(std::function<void(const QString&)> l) { listener_ = std::move(l); }

private:
    MessageBoxes& shown_;
    std::function<void(const QString&)> listener_;
};

class DesktopService : public QObject {
    Q_OBJECT
public:
    // `program`: the launcher started with files this window cannot take. `bus`: where
    // the window is offered (the session bus; a private one in tests).
    DesktopService(frmmain& w, HeardMessageBoxes& heard, const QString& program,
                   const QDBusConnection& bus = QDBusConnection::sessionBus());
    ~DesktopService() override;
    // Exports the interfaces and queues for the name. False (and nothing registered) when
    // there is no session bus or it refused; the window then runs on alone.
    bool start();

    // The bus methods (through the adaptors).
    void activate(const QVariantMap& platformData);
    void open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& call);
    void activateAction(const QString& name, const QVariantMap& platformData, const QDBusMessage& call);
    qint64 lastActive() const { return lastActive_; }
    void take(const QStringList& paths, const QVariantMap& platformData, const QDBusMessage& call);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Empty when the window has room for `n` files and no dialog open; else the
    // refusal's message, and its D-Bus error name in `errorName`.
    QString refusal(int n, QString* errorName = nullptr) const;
    void openFiles(const QStringList& paths, const QVariantMap& platformData, const QDBusMessage& call);
    void raiseWindow(const QVariantMap& platformData);
    void takeName();

    frmmain& w_;
    HeardMessageBoxes& heard_;
    QString program_;
    qint64 lastActive_ = 0;
    QDBusConnection bus_;
    int pending_ = 0;  // files accepted and not yet opened
    bool started_ = false;
};

// The launcher's side. Offers `paths` (absolute) to the running windows in the order of
// handover::offerOrder. Taken: a window opened them all; Failed: a window took them and
// said `messages` while opening (the files it could not open are named there); NoWindow:
// no session bus, no window, or none could take them (refusals in `messages`).
struct HandOverResult {
    enum class Kind { Taken, Failed, NoWindow } kind = Kind::NoWindow;
    QStringList messages;
};
HandOverResult handOverFiles(const QStringList& paths, const QVariantMap& platformData,
                             QDBusConnection bus = QDBusConnection::sessionBus());

// platform_data for this launch: the activation token and startup id the launcher was
// given in its environment (read before the platform plugin takes them).
QVariantMap launchPlatformData();

// Nanoseconds of CLOCK_MONOTONIC.
qint64 monotonicNow();
