// Word Count on a real page.
#include "support/harness.h"
#include "platform/qt/textbox.h"
#include <QAction>

using WordCountTest = WindowTest;

TEST_F(WordCountTest, ShowsCountsUnderTitleAndStoresAnswer) {
    struct Row {
        QString text;
        const char* message;
    };
    // The second row has two blanks and one CR LF: 2 + 1 + 1 = 4 words. Its 17 characters take in
    // the CR and the LF, and only the two blanks are left out of the 15.
    const Row rows[] = {
        {QString(), "Words =0\r\nCharacters(without spaces) = 0\r\nCharacters(with spaces) =    0"},
        {QStringLiteral("hello  world\r\nbye"),
         "Words =    4\r\nCharacters(without spaces) = 15  \r\nCharacters(with spaces) =    17"},
    };
    for (const Row& r : rows) {
        current().setText(r.text);
        // Read after setText, so the comparison below shows what the command itself does to the
        // flag.
        const bool saved = state().pages[0].pageSaved;
        // Emptied so that the "1" below must come from this run and not from the row before.
        state().answer.clear();
        msg.expect(vbOK, QString::fromLatin1(r.message));
        w->wordcount1->trigger();
        ASSERT_EQ(msg.shown.size(), 1u);
        EXPECT_EQ(msg.shown[0].title, QStringLiteral("Scrivlet"));
        EXPECT_EQ(msg.shown[0].buttons, vbOKOnly);
        EXPECT_EQ(state().answer, QStringLiteral("1"));
        EXPECT_EQ(current().Text(), r.text);
        EXPECT_EQ(state().pages[0].pageSaved, saved);
        msg.shown.clear();
    }
}

TEST_F(WordCountTest, CountsTheCurrentPage) {
    page(0).setText(QStringLiteral("one two three"));
    w->newtab1->trigger();
    // The typed LF is counted as a CR LF: 4 characters and 2 words. The first page would give 3
    // words.
    typeText(QStringLiteral("a\nb"));
    msg.expect(vbOK,
               QStringLiteral("Words =    2\r\nCharacters(without spaces) = 4  \r\nCharacters(with spaces) =    4"));
    w->wordcount1->trigger();
}
