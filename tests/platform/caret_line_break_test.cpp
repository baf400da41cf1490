// Found by the random command sequences: a Find Next for an empty sought text steps the
// caret one character at a time and so puts it between the CR and the LF of a line break.
// Typing there split the break in two, and SelStart then reported a place one off from
// where the next typing went. Typed and pasted text now goes in after the LF.
#include "platform/qt/searchbox.h"
#include "platform/qt/textbox.h"
#include "support/harness.h"
#include <QTest>

TEST_F(WindowTest, TypingNeverSplitsALineBreak) {
    TextBox& t = current();
    t.setText(QStringLiteral("a\r\nb"));
    // An empty sought text: the third search puts the caret before the LF.
    w->Find1_Click();
    w->txttoFind->setText(QStringLiteral("x"));
    w->txttoFind->setText(QString());
    w->workspace().setSearchFrom(3);
    w->FindNext1_Click();
    EXPECT_EQ(t.SelStart(), 2);
    typeText(QStringLiteral("z"));
    EXPECT_EQ(t.Text(), QStringLiteral("a\r\nzb"));
    EXPECT_EQ(t.SelStart(), 4);
    typeText(QStringLiteral("y"));
    EXPECT_EQ(t.Text(), QStringLiteral("a\r\nzyb"));

    // Pasted text the same.
    t.setSelStart(2);
    t.setSelText(QStringLiteral("p"));
    EXPECT_EQ(t.Text(), QStringLiteral("a\r\npzyb"));
    EXPECT_EQ(t.SelStart(), 4);
}
