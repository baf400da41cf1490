#include "app/desktop.h"
#include "app/core/handover.h"
#include "app/frmmain.h"
#include <QApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QEvent>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <algorithm>
#include <cstring>
#include <time.h>
#include <xcb/xcb.h>

using namespace handover;

qint64 monotonicNow() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace {

class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
    ApplicationAdaptor(QObject* parent, DesktopService& s) : QDBusAbstractAdaptor(parent), s_(s) {}
public slots:
    void Activate(const QVariantMap& platform_data) { s_.activate(platform_data); }
    void Open(const QStringList& uris, const QVariantMap& platform_data, const QDBusMessage& call) {
        s_.open(uris, platform_data, call);
    }
    void ActivateAction(const QString& action_name, const QVariantList& parameter, const QVariantMap& platform_data,
                        const QDBusMessage& call) {
        Q_UNUSED(parameter);
        s_.activateAction(action_name, platform_data, call);
    }

private:
    DesktopService& s_;
};

class WindowAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.scrivlet.Scrivlet.Window")
public:
    WindowAdaptor(QObject* parent, DesktopService& s) : QDBusAbstractAdaptor(parent), s_(s) {}
public slots:
    qlonglong LastActive() { return s_.lastActive(); }
    QStringList Take(const QStringList& paths, const QVariantMap& platform_data, const QDBusMessage& call) {
        s_.take(paths, platform_data, call);
        return {};  // the reply is sent by take (delayed, or an error)
    }

private:
    DesktopService& s_;
};

// The object the adaptors hang on: it must be a QObject of its own for the bus.
class Exported : public QObject {
public:
    explicit Exported(DesktopService& s) {
        new ApplicationAdaptor(this, s);
        new WindowAdaptor(this, s);
    }
};

// A launcher for files this window cannot take, with the activation token in its
// environment (it passes the token on to the window that takes them).
bool startLauncher(const QString& program, const QStringList& arguments, const QVariantMap& platformData) {
    const QFileInfo fi(program);
    if (!fi.isFile() || !fi.isExecutable()) return false;
    QProcess p;
    p.setProgram(fi.absoluteFilePath());
    p.setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    if (!token.isEmpty()) env.insert(QStringLiteral("XDG_ACTIVATION_TOKEN"), token);
    const QString startup = platformData.value(QStringLiteral("desktop-startup-id")).toString();
    if (!startup.isEmpty()) env.insert(QStringLiteral("DESKTOP_STARTUP_ID"), startup);
    p.setProcessEnvironment(env);
    return p.startDetached();
}

#if QT_CONFIG(xcb)
xcb_atom_t x11Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// "remove: ID=..." for the launcher's startup id, in the 20-byte pieces of the startup
// notification protocol, so the desktop's launch feedback for it ends here.
void endStartupNotification(xcb_connection_t* c, xcb_window_t root, xcb_window_t from, const QString& id) {
    QByteArray escaped = id.toUtf8();
    escaped.replace('\\', "\\\\").replace('"', "\\\"");
    QByteArray message = "remove: ID=\"" + escaped + "\"";
    message.append('\0');
    const xcb_atom_t begin = x11Atom(c, "_NET_STARTUP_INFO_BEGIN"), more = x11Atom(c, "_NET_STARTUP_INFO");
    for (int at = 0; at < message.size(); at += 20) {
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 8;
        ev.window = from;
        ev.type = at == 0 ? begin : more;
        memcpy(ev.data.data8, message.constData() + at, size_t(std::min<qsizetype>(20, message.size() - at)));
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&ev));
    }
}
#endif

// X11. Under a window manager (it holds WM_S0) the manager decides: it is asked to
// activate the window with the time the user launched the files (the startup id's "_TIME"
// part), which its focus-stealing prevention weighs, not the time of the last event this
// window saw, which Qt's own request carries. With no manager the focus moves now: Qt's
// request with that old time is ignored by the server once another client has moved the
// focus since, and the launch is the user's own request. Either way the launcher's startup
// notification ends.
void activateOnX11(QWidget& w, const QString& startupId) {
#if QT_CONFIG(xcb)
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t window = xcb_window_t(w.winId());
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    if (!geometry) return;
    const xcb_window_t root = geometry->root;
    free(geometry);
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, x11Atom(c, "WM_S0")), nullptr);
    const bool managed = owner && owner->owner != XCB_NONE;
    free(owner);
    if (managed) {
        uint32_t time = XCB_CURRENT_TIME;
        const int t = startupId.lastIndexOf(QLatin1String("_TIME"));
        if (t >= 0) time = startupId.mid(t + 5).toUInt();
        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        ev.window = window;
        ev.type = x11Atom(c, "_NET_ACTIVE_WINDOW");
        ev.data.data32[0] = 1;  // from an application
        ev.data.data32[1] = time;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&ev));
    } else {
        xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    }
    if (!startupId.isEmpty()) endStartupNotification(c, root, window, startupId);
    xcb_flush(c);
#else
    Q_UNUSED(w);
    Q_UNUSED(startupId);
#endif
}

}  // namespace

DesktopService::DesktopService(frmmain& w, HeardMessageBoxes& heard, const QString& program, const QDBusConnection& bus)
    : w_(w), heard_(heard), program_(program), bus_(bus) {}

DesktopService::~DesktopService() {
    if (!started_) return;
    QDBusConnection& bus = bus_;
    bus.unregisterObject(objectPath);
    QDBusMessage m =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReleaseName"));
    m << serviceName;
    bus.call(m, QDBus::Block, 1000);
}

bool DesktopService::start() {
    QDBusConnection& bus = bus_;
    if (!bus.isConnected()) return false;
    auto* exported = new Exported(*this);
    exported->setParent(this);
    if (!bus.registerObject(objectPath, exported, QDBusConnection::ExportAdaptors)) return false;
    started_ = true;
    // A window that just started counts as the one last active.
    lastActive_ = monotonicNow();
    takeName();
    w_.installEventFilter(this);
    return true;
}

void DesktopService::takeName() {
    // Replacing the owner, and letting the next window activated replace this one; the
    // owner replaced stays in the queue, so the queue lists every window. (Qt's
    // registerService adds "do not queue" to a replacement: RequestName is called itself.)
    constexpr uint allowReplacement = 0x1, replaceExisting = 0x2;
    QDBusMessage m =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("RequestName"));
    m << serviceName << uint(allowReplacement | replaceExisting);
    bus_.send(m);
}

bool DesktopService::eventFilter(QObject* watched, QEvent* e) {
    if (watched == &w_ && e->type() == QEvent::WindowActivate) {
        lastActive_ = monotonicNow();
        takeName();
    }
    return QObject::eventFilter(watched, e);
}

QString DesktopService::refusal(int n, QString* errorName) const {
    const WorkspaceState& s = w_.workspace().state();
    // addedPages is -1 once the last page closed; an untouched page 0 gives way to the files.
    const int open = s.addedPages + 1 - (w_.firstPageUntouched() ? 1 : 0);
    // A modal dialog, or any nested event loop (a question, a progress window, a menu):
    // the window is in the middle of something and its state is not to be changed under it.
    const bool dialog = QApplication::activeModalWidget() != nullptr || QThread::currentThread()->loopLevel() > 1;
    const Refusal r = offer(open, pending_, n, dialog);
    if (errorName) *errorName = r == Refusal::NoRoom ? noRoomError : dialogOpenError;
    return refusalMessage(r, open, pending_, n);
}

void DesktopService::take(const QStringList& paths, const QVariantMap& platformData, const QDBusMessage& call) {
    // Every answer is sent from here, errors too.
    call.setDelayedReply(true);
    QDBusConnection& bus = bus_;
    for (const QString& p : paths)
        if (!QFileInfo(p).isAbsolute()) {
            bus.send(call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Not an absolute path: ") + p));
            return;
        }
    QString errorName;
    const QString no = refusal(int(paths.size()), &errorName);
    if (!no.isEmpty()) {
        bus.send(call.createErrorReply(errorName, no));
        return;
    }
    pending_ += int(paths.size());
    // Opened from the event loop, not inside the bus's dispatch: an Open may show its
    // progress window and its messages.
    QTimer::singleShot(0, this, [this, paths, platformData, call] { openFiles(paths, platformData, call); });
}

void DesktopService::openFiles(const QStringList& paths, const QVariantMap& platformData, const QDBusMessage& call) {
    raiseWindow(platformData);
    auto replied = std::make_shared<bool>(false);
    auto reply = [call, replied, bus = bus_](const QStringList& messages) {
        if (*replied) return;
        *replied = true;
        bus.send(call.createReply(QVariant(messages)));
    };
    // Also when the open ends by an exception (memory ran out: the guard of the event
    // dispatch reports it): the launcher is told, and the window is ready for the next.
    struct Done {
        DesktopService& s;
        HeardMessageBoxes& heard;
        int n;
        std::function<void(const QStringList&)> reply;
        bool finished = false;
        ~Done() {
            heard.setListener(nullptr);
            s.pending_ -= n;
            reply(finished ? QStringList() : QStringList{QStringLiteral("The window could not open the files.")});
        }
    } done{*this, heard_, int(paths.size()), reply};
    heard_.setListener([reply](const QString& prompt) { reply({prompt}); });
    w_.openCommandLineFiles(paths);
    done.finished = true;
}

void DesktopService::raiseWindow(const QVariantMap& platformData) {
    // Qt's Wayland plugin activates with the token it finds here (and clears it).
    const QString token = platformData.value(QStringLiteral("activation-token")).toString();
    if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
    if (w_.isMinimized()) w_.setWindowState(w_.windowState() & ~Qt::WindowMinimized);
    w_.show();
    w_.raise();
    w_.activateWindow();
    activateOnX11(w_, platformData.value(QStringLiteral("desktop-startup-id")).toString());
}

void DesktopService::activate(const QVariantMap& platformData) { raiseWindow(platformData); }

void DesktopService::open(const QStringList& uris, const QVariantMap& platformData, const QDBusMessage& call) {
    call.setDelayedReply(true);
    QDBusConnection& bus = bus_;
    QStringList paths;
    for (const QString& u : uris) {
        const QUrl url(u);
        if (!url.isLocalFile()) {
            bus.send(call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("Not a local file: ") + u));
            return;
        }
        paths << url.toLocalFile();
    }
    if (paths.isEmpty()) {
        raiseWindow(platformData);
        bus.send(call.createReply());
        return;
    }
    if (refusal(int(paths.size())).isEmpty()) {
        take(paths, platformData, call);
        return;
    }
    // Another window, or a new one: the launcher finds it.
    QStringList args{QStringLiteral("--")};
    args += paths;
    bus.send(startLauncher(program_, args, platformData)
                 ? call.createReply()
                 : call.createErrorReply(QDBusError::Failed, QStringLiteral("Cannot start ") + program_));
}

void DesktopService::activateAction(const QString& name, const QVariantMap& platformData, const QDBusMessage& call) {
    call.setDelayedReply(true);
    QDBusConnection& bus = bus_;
    if (name != QLatin1String("new-window")) {
        bus.send(call.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("No such action: ") + name));
        return;
    }
    bus.send(startLauncher(program_, {QStringLiteral("--new-window")}, platformData)
                 ? call.createReply()
                 : call.createErrorReply(QDBusError::Failed, QStringLiteral("Cannot start ") + program_));
}

QVariantMap launchPlatformData() {
    QVariantMap pd;
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty()) pd.insert(QStringLiteral("activation-token"), token);
    const QString startup = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    if (!startup.isEmpty()) pd.insert(QStringLiteral("desktop-startup-id"), startup);
    return pd;
}

HandOverResult handOverFiles(const QStringList& paths, const QVariantMap& platformData, QDBusConnection bus) {
    HandOverResult out;
    if (!bus.isConnected()) return out;
    QDBusMessage list =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListQueuedOwners"));
    list << serviceName;
    const QDBusMessage owners = bus.call(list, QDBus::Block, 2000);
    if (owners.type() != QDBusMessage::ReplyMessage || owners.arguments().isEmpty()) return out;

    // Asked all at once; a window that does not answer within a second is frozen or
    // gone, and passed over.
    std::vector<std::pair<QString, QDBusPendingCall>> asked;
    for (const QString& name : owners.arguments().first().toStringList()) {
        QDBusMessage m =
            QDBusMessage::createMethodCall(name, objectPath, windowInterface, QStringLiteral("LastActive"));
        m.setAutoStartService(false);
        asked.emplace_back(name, bus.asyncCall(m, 1000));
    }
    std::vector<Window> windows;
    for (auto& [name, pending] : asked) {
        QDBusPendingReply<qlonglong> r = pending;
        r.waitForFinished();
        if (r.isValid()) windows.push_back({name, r.value()});
    }
    for (const QString& name : offerOrder(std::move(windows))) {
        QDBusMessage m = QDBusMessage::createMethodCall(name, objectPath, windowInterface, QStringLiteral("Take"));
        m.setAutoStartService(false);
        m << paths << platformData;
        // Opening a large file takes seconds, with a progress window; the window answers
        // before any message of its own waits on a person.
        const QDBusMessage r = bus.call(m, QDBus::Block, 120000);
        if (r.type() == QDBusMessage::ReplyMessage) {
            out.messages = r.arguments().isEmpty() ? QStringList() : r.arguments().first().toStringList();
            out.kind = out.messages.isEmpty() ? HandOverResult::Kind::Taken : HandOverResult::Kind::Failed;
            return out;
        }
        // Refused, or gone since it answered: the next one.
        out.messages << r.errorMessage();
    }
    return out;
}

#include "desktop.moc"
