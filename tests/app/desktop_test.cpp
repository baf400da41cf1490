// Files handed to running windows over a real, private dbus-daemon: the window last active
// with room takes them, a full window or one with a dialog open is passed over, and a file
// the window cannot open is named in the launcher's answer.
#include "app/desktop.h"
#include "support/harness.h"
#include "platform/qt/guardedapp.h"
#include "platform/qt/tabstrip.h"
#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QProcess>
#include <QTest>
#include <future>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// One window on the bus, with its own scripted services and connection.
struct BusWindow {
    explicit BusWindow(const QString& address, const QString& name)
        : bus(QDBusConnection::connectToBus(address, name)) {
        w = std::make_unique<frmmain>(Services{&heard, &dialogs, &shell, &clock, &ender, &progress});
        w->Form_Load();
        w->show();
        service = std::make_unique<DesktopService>(*w, heard, QStringLiteral("/nonexistent/scrivlet"), bus);
    }
    ~BusWindow() {
        service.reset();
        w.reset();
        QDBusConnection::disconnectFromBus(bus.name());
    }
    // The window as activated by the window system now.
    void activate() {
        QEvent e(QEvent::WindowActivate);
        QCoreApplication::sendEvent(w.get(), &e);
    }
    int openPages() const { return w->workspace().state().addedPages + 1; }

    ScriptedMessageBoxes msg;
    HeardMessageBoxes heard{msg};
    ScriptedDialogs dialogs;
    RecordingShell shell;
    FixedClock clock;
    RecordingEnder ender;
    ScriptedProgress progress;
    QDBusConnection bus;
    std::unique_ptr<frmmain> w;
    std::unique_ptr<DesktopService> service;
};

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                      QStringLiteral("--address=unix:path=") + dir.filePath(QStringLiteral("bus"))});
        ASSERT_TRUE(daemon.waitForStarted(5000)) << "dbus-daemon: " << daemon.errorString().toStdString();
        ASSERT_TRUE(daemon.waitForReadyRead(5000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override {
        windows.clear();
        for (const QString& n : launcherNames) QDBusConnection::disconnectFromBus(n);
        daemon.kill();
        daemon.waitForFinished(5000);
    }
    BusWindow& addWindow() {
        windows.push_back(std::make_unique<BusWindow>(address, QStringLiteral("window-%1").arg(connections++)));
        EXPECT_TRUE(windows.back()->service->start());
        // Later windows must be later on the clock than earlier ones.
        QTest::qWait(5);
        return *windows.back();
    }
    QString makeFile(const QString& name, const QByteArray& bytes = "text\n") {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }
    // Launchers run on threads of their own with their own connections, as separate
    // programs would, while this thread runs the windows' event loop.
    std::future<HandOverResult> launch(const QStringList& paths, const QVariantMap& platformData = {}) {
        // A name of its own: a connection of an earlier test's bus must not be found again.
        const QString name = QStringLiteral("launcher-%1").arg(connections++);
        launcherNames << name;
        const QDBusConnection c = QDBusConnection::connectToBus(address, name);
        return std::async(std::launch::async,
                          [paths, platformData, c] { return handOverFiles(paths, platformData, c); });
    }
    static HandOverResult wait(std::future<HandOverResult>& f) {
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000));
        return f.get();
    }
    HandOverResult handOver(const QStringList& paths, const QVariantMap& platformData = {}) {
        auto f = launch(paths, platformData);
        return wait(f);
    }
    QString titleOf(BusWindow& b) const { return b.w->windowTitle(); }

    QTemporaryDir dir;
    QProcess daemon;
    QString address;
    std::vector<std::unique_ptr<BusWindow>> windows;
    QStringList launcherNames;
    static inline int connections = 0;
};

using Kind = HandOverResult::Kind;

TEST_F(DesktopTest, TheWindowLastActiveTakesTheFilesAndAFullOneIsPassedOver) {
    BusWindow& a = addWindow();
    BusWindow& b = addWindow();  // started last: the one last active
    const QString one = makeFile("one.txt");
    ASSERT_EQ(handOver({one}).kind, Kind::Taken);
    EXPECT_EQ(titleOf(b), one + "-Scrivlet");
    EXPECT_EQ(titleOf(a), QStringLiteral("Untitled-Scrivlet"));

    a.activate();
    const QString two = makeFile("two.txt"), three = makeFile("three.txt");
    ASSERT_EQ(handOver({two, three}).kind, Kind::Taken);
    EXPECT_EQ(titleOf(a), three + "-Scrivlet");
    EXPECT_EQ(a.openPages(), 2);  // the untouched first page gave way
    EXPECT_EQ(titleOf(b), one + "-Scrivlet");

    // A window as it started takes ten: its untouched first page gives way.
    BusWindow& c = addWindow();
    QStringList ten;
    for (int i = 0; i < 10; ++i) ten << makeFile(QStringLiteral("t%1.txt").arg(i));
    ASSERT_EQ(handOver(ten).kind, Kind::Taken);
    EXPECT_EQ(c.openPages(), 10);
    EXPECT_EQ(titleOf(c), ten.last() + "-Scrivlet");
    a.activate();

    // a: eight more make ten; the next file goes on to b, the window active before it.
    QStringList eight;
    for (int i = 0; i < 8; ++i) eight << makeFile(QStringLiteral("f%1.txt").arg(i));
    ASSERT_EQ(handOver(eight).kind, Kind::Taken);
    EXPECT_EQ(a.openPages(), 10);
    const QString four = makeFile("four.txt");
    ASSERT_EQ(handOver({four}).kind, Kind::Taken);
    EXPECT_EQ(titleOf(b), four + "-Scrivlet");
    EXPECT_EQ(a.openPages(), 10);
    EXPECT_EQ(titleOf(a), eight.last() + "-Scrivlet");
}

// On Wayland a window may take the focus only with the activation token of the launch that
// asked for it: the launcher reads the one its desktop gave it, hands it over with the files,
// and the window puts it where Qt's Wayland plugin activates with it, before it raises.
TEST_F(DesktopTest, TheLaunchersActivationTokenReachesTheWindowThatTakesTheFiles) {
    qputenv("XDG_ACTIVATION_TOKEN", "token-of-the-launch");
    qputenv("DESKTOP_STARTUP_ID", "startup-of-the-launch");
    const QVariantMap pd = launchPlatformData();
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
    EXPECT_EQ(pd.value(QStringLiteral("activation-token")).toString(), QStringLiteral("token-of-the-launch"));
    EXPECT_EQ(pd.value(QStringLiteral("desktop-startup-id")).toString(), QStringLiteral("startup-of-the-launch"));
    EXPECT_TRUE(launchPlatformData().isEmpty());

    BusWindow& a = addWindow();
    const QString one = makeFile("one.txt");
    ASSERT_EQ(handOver({one}, pd).kind, Kind::Taken);
    EXPECT_EQ(titleOf(a), one + "-Scrivlet");
    EXPECT_EQ(qgetenv("XDG_ACTIVATION_TOKEN"), QByteArray("token-of-the-launch"));
    qunsetenv("XDG_ACTIVATION_TOKEN");
    // A launch without one leaves none behind.
    ASSERT_EQ(handOver({makeFile("two.txt")}).kind, Kind::Taken);
    EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
}

TEST_F(DesktopTest, NoWindowTakesFilesItHasNoRoomForOrWhileADialogIsOpen) {
    struct Case {
        const char* what;
        int filesBefore;  // opened in the window first
        int files;        // then offered
        bool dialog;
        const char* refusalHas;
    };
    const Case cases[] = {
        {"ten pages", 10, 1, false, "room for 0 more pages, not 1"},
        {"eight pages, three files", 8, 3, false, "room for 2 more pages, not 3"},
        {"a dialog open", 1, 1, true, "dialog"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        windows.clear();
        BusWindow& w = addWindow();
        QStringList before, offered;
        for (int i = 0; i < c.filesBefore; ++i) before << makeFile(QStringLiteral("before%1.txt").arg(i));
        // Nine at a time: a start's untouched first page gives way only after its files.
        for (int i = 0; i < before.size(); i += 9) w.w->openCommandLineFiles(before.mid(i, 9));
        ASSERT_EQ(w.openPages(), c.filesBefore);
        for (int i = 0; i < c.files; ++i) offered << makeFile(QStringLiteral("offered%1.txt").arg(i));
        QDialog dialog(w.w.get());
        if (c.dialog) {
            dialog.setModal(true);
            dialog.show();
        }
        const HandOverResult r = handOver(offered);
        EXPECT_EQ(r.kind, Kind::NoWindow);
        ASSERT_EQ(r.messages.size(), 1);
        EXPECT_NE(r.messages[0].indexOf(c.refusalHas), -1) << r.messages[0].toStdString();
        EXPECT_EQ(w.openPages(), c.filesBefore);
        dialog.hide();
    }
}

TEST_F(DesktopTest, AFileTheWindowCannotOpenIsNamedInTheAnswer) {
    BusWindow& w = addWindow();
    const QString missing = dir.filePath("missing.txt"), there = makeFile("there.txt");
    w.msg.expect(vbOK);
    const HandOverResult r = handOver({missing, there});
    EXPECT_EQ(r.kind, Kind::Failed);
    ASSERT_EQ(r.messages.size(), 1);
    EXPECT_NE(r.messages[0].indexOf(missing), -1) << r.messages[0].toStdString();
    // The other file opened all the same, as Open would have opened it.
    EXPECT_EQ(titleOf(w), there + "-Scrivlet");
    EXPECT_TRUE(w.msg.allScriptUsed());
}

TEST_F(DesktopTest, WithNoWindowOnTheBusTheLauncherOpensItsOwn) {
    const HandOverResult r = handOver({makeFile("alone.txt")});
    EXPECT_EQ(r.kind, Kind::NoWindow);
    EXPECT_TRUE(r.messages.isEmpty());
}

}  // namespace

// A file handed over is known by the same identity rule as one opened: rewritten in place
// by another program at its old size with its mtime put back, Save asks before replacing it.
TEST_F(DesktopTest, AFileHandedOverAndRewrittenBehindItsMtimeIsNotReplacedWithoutAsking) {
    BusWindow& a = addWindow();
    const QString f = makeFile("handed.txt", "handed over\n");
    ASSERT_EQ(handOver({f}).kind, Kind::Taken);
    ASSERT_EQ(titleOf(a), f + "-Scrivlet");
    const FileIdentity loaded = fileIdentityOf(f);
    QTest::qWait(25);  // the file clock may tick only every few ms
    {
        QFile w(f);
        ASSERT_TRUE(w.open(QIODevice::ReadWrite));
        ASSERT_EQ(w.write("HANDED OVER\n"), 12);
    }
    const struct timespec t[2] = {{loaded.mtimeNs / 1000000000, long(loaded.mtimeNs % 1000000000)},
                                  {loaded.mtimeNs / 1000000000, long(loaded.mtimeNs % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(f).constData(), t, 0), 0);
    ASSERT_EQ(fileIdentityOf(f).mtimeNs, loaded.mtimeNs);
    ASSERT_EQ(fileIdentityOf(f).size, loaded.size);

    a.dialogs.expectFile("save", f);
    a.msg.expect(vbYes, f + QStringLiteral("\r\nDo you want to replace it"));
    a.msg.expect(vbNo, f + QStringLiteral("\r\nThis file was changed by another program since it was loaded here. "
                                          "Do you want to replace it"));
    a.w->Save1_Click();
    EXPECT_TRUE(a.msg.allScriptUsed());
    EXPECT_EQ(a.msg.shown.size(), 2u);
    QFile r(f);
    ASSERT_TRUE(r.open(QIODevice::ReadOnly));
    EXPECT_EQ(r.readAll(), QByteArray("HANDED OVER\n"));
}
