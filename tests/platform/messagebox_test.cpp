// The real message box: what Esc and the title bar's close box answer, the rule the
// scripted boxes of the tests answer by (escapeAnswer).
#include "platform/qt/qtservices.h"
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

enum class Dismiss { Escape, CloseBox };

// Shows a real box of `buttons` and dismisses it as a person would; its answer.
int dismissed(int buttons, Dismiss how) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen) return;
        seen = true;
        if (how == Dismiss::Escape)
            QTest::keyClick(box, Qt::Key_Escape);
        else
            box->close();  // what the window manager's close box asks for
    });
    poll.start();
    // A box that never goes would hang the test: it ends the loop after five seconds.
    QTimer::singleShot(5000, [] {
        if (QWidget* w = QApplication::activeModalWidget()) w->hide();
    });
    QtMessageBoxes boxes;
    const int answer = boxes.MsgBox(QStringLiteral("A question"), buttons, QStringLiteral("Test"));
    EXPECT_TRUE(seen);
    return answer;
}

}  // namespace

TEST(MessageBox, EscapeAndTheCloseBoxAnswerCancelWhereThereIsOneElseNoElseOk) {
    struct Case {
        int buttons;
        int answer;
    } cases[] = {
        {vbYesNoCancel + vbQuestion, vbCancel},
        {vbYesNo + vbQuestion, vbNo},
        {vbOKOnly, vbOK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeAnswer(c.buttons), c.answer) << c.buttons;
        for (Dismiss how : {Dismiss::Escape, Dismiss::CloseBox})
            EXPECT_EQ(dismissed(c.buttons, how), c.answer)
                << "buttons " << c.buttons << (how == Dismiss::Escape ? ", Esc" : ", close box");
    }
}
