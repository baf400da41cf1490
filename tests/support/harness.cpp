#include "support/harness.h"
#include "support/files.h"
#include "platform/qt/guardedapp.h"
#include "platform/qt/panel.h"
#include "platform/qt/searchbox.h"
#include "platform/qt/textbox.h"
#include <QApplication>
#include <QFileInfo>
#include <QTest>

int ScriptedMessageBoxes::MsgBox(const QString& prompt, int buttons, const QString& title) {
    shown.push_back({prompt, buttons, title.isEmpty() ? applicationTitle() : title});
    // Runs before the script is looked at, so the callback can still queue the answer to this very
    // box.
    if (onShow) onShow(shown.back());
    if (script.empty()) {
        ADD_FAILURE() << "unexpected message box: " << prompt.toStdString();
        // The low three bits of `buttons` select the button set; a box with OK alone has no Cancel
        // to answer with.
        return (buttons & 7) == vbOKOnly ? vbOK : vbCancel;
    }
    auto [answer, expected] = script.front();
    script.pop_front();
    // A null expected prompt accepts any text; an empty one that is not null is still compared.
    if (!expected.isNull()) { EXPECT_EQ(prompt.toStdString(), expected.toStdString()); }
    return answer == pressEscape ? escapeAnswer(buttons) : answer;
}

void ScriptedMessageBoxes::expect(int answer, const QString& prompt) { script.emplace_back(answer, prompt); }

bool ScriptedDialogs::next(const char* kind, CommonDialog& cdl) {
    shown.emplace_back(kind);
    if (script.empty()) {
        ADD_FAILURE() << "unexpected " << kind << " dialog";
        return false;
    }
    auto [expected, answer] = script.front();
    script.pop_front();
    // A wrong kind is reported, but the queued answer is still given.
    EXPECT_EQ(expected, kind);
    return answer(cdl);
}

void ScriptedDialogs::expectFile(const char* kind, const QString& path) {
    expect(kind, [path](CommonDialog& cdl) {
        cdl.FileName = path;
        cdl.FileTitle = QFileInfo(path).fileName();
        return true;
    });
}
void ScriptedDialogs::expectCancel(const char* kind) {
    expect(kind, [](CommonDialog&) { return false; });
}

void WindowTest::SetUp() {
    ASSERT_TRUE(dir.isValid());
    // Installed before the window is built, so that a box raised through the application during
    // Form_Load already meets the script.
    GuardedApplication::setMessageBoxes(&msg);
    w = std::make_unique<frmmain>(Services{&msg, &dialogs, &shell, &clock, &ender, &progress});
    w->Form_Load();
    w->show();
    QApplication::setActiveWindow(w.get());
}

void WindowTest::TearDown() {
    EXPECT_TRUE(msg.allScriptUsed()) << "message boxes expected but not shown";
    EXPECT_TRUE(dialogs.script.empty()) << "dialogs expected but not shown";
    w.reset();
    GuardedApplication::setMessageBoxes(nullptr);
}

namespace {
class ScriptedProgressWindow : public ProgressWindow {
public:
    ScriptedProgressWindow(ScriptedProgress& owner, int cancelStep) : owner_(owner), cancelStep_(cancelStep) {
        ++owner_.open;
    }
    ~ScriptedProgressWindow() override { --owner_.open; }
    bool step(qint64 done, qint64 total) override {
        EXPECT_LE(0, done);
        EXPECT_LE(done, total);
        ++owner_.reports;
        // With cancelStep 3, steps one and two return true, the third and all later ones false,
        // and `cancels` rises once. With 0 it never cancels, as the count starts at 1.
        if (!cancelled_ && ++steps_ == cancelStep_) {
            cancelled_ = true;
            ++owner_.cancels;
        }
        return !cancelled_;
    }
    bool cancelled() const override { return cancelled_; }

private:
    ScriptedProgress& owner_;
    int cancelStep_;
    int steps_ = 0;
    bool cancelled_ = false;
};
}  // namespace

std::unique_ptr<ProgressWindow> ScriptedProgress::begin(const QString& label) {
    begun.push_back(label);
    const int at = cancelStep;
    // The cancel applies to one window only; the next begins with none unless the test sets it
    // again.
    cancelStep = 0;
    return std::make_unique<ScriptedProgressWindow>(*this, at);
}

void WindowTest::dispatch(const std::function<void()>& command) {
    bool ran = false;
    // Queued, so the command runs from event delivery, not from the test's own call.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            ran = true;
            command();
        },
        Qt::QueuedConnection);
    QCoreApplication::processEvents();
    ASSERT_TRUE(ran) << "the command never came through the event loop";
}

QString WindowTest::makeFile(const QString& name, const QByteArray& bytes) {
    const QString p = tempPath(name);
    writeBytes(p, bytes);
    return p;
}

void WindowTest::focusFindBox() {
    w->frameFind->show();
    w->txttoFind->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w->txttoFind);
}

TextBox& WindowTest::page(int i) const { return *w->txtcurrent.at(size_t(i)); }

void WindowTest::typeText(const QString& text) {
    TextBox& t = current();
    t.setFocus();
    for (QChar c : text) {
        if (c == QLatin1Char('\n'))
            QTest::keyClick(&t, Qt::Key_Return);
        else
            QTest::keyClicks(&t, QString(c));
    }
}

QString crlf(const QString& s) {
    QString out = s;
    // Pairs are reduced to LF first, else the second replace would turn CR LF into CR CR LF. A
    // lone CR stays.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return out;
}
