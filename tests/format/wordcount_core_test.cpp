// Word Count: the counted values and the message text.
#include "format/core/wordcount.h"
#include "support/wordcount_reference.h"
#include "text/document.h"
#include <gtest/gtest.h>

TEST(WordCount, Values) {
    struct Row {
        QString text;
        qint64 words, without, with;
    };
    const Row rows[] = {
        {"hello world", 2, 10, 11},
        {"hello  world", 3, 10, 12},
        {" ", 2, 0, 1},
        {"a\r\nb", 2, 4, 4},
        {"a\r\n", 2, 3, 3},
        {"a\tb", 1, 3, 3},
        {"\r\n\r\n\r\n", 4, 6, 6},
        {"a\nb", 1, 3, 3},      // lone LF is no line break
        {"a\rb", 1, 3, 3},      // nor a lone CR
        {"a\r\r\nb", 2, 5, 5},  // CR then CR LF: one break
        {"a\n\r\nb", 2, 5, 5},
        {QStringLiteral("é ß"), 2, 2, 3},
        {QString::fromUcs4(U"\U0001F600"), 1, 2, 2},  // one character is one UTF-16 unit
    };
    for (const Row& r : rows) {
        const WordCount c = countWords(r.text);
        EXPECT_FALSE(c.empty) << r.text.toStdString();
        EXPECT_EQ(c.words, r.words) << r.text.toStdString();
        EXPECT_EQ(c.charactersWithoutSpaces, r.without) << r.text.toStdString();
        EXPECT_EQ(c.charactersWithSpaces, r.with) << r.text.toStdString();
        // On a document whose text is in two pieces cut at every byte (a CR LF across them
        // included), the counts are the same.
        const QByteArray bytes = r.text.toUtf8();
        for (qsizetype k = 0; k <= bytes.size(); ++k) {
            text::Document doc;
            doc.load(bytes.left(k));
            doc.replaceBytes(k, 0, bytes.mid(k));
            const WordCount d = countWords(doc);
            EXPECT_FALSE(d.empty) << r.text.toStdString() << " cut at " << k;
            EXPECT_EQ(d.words, r.words) << r.text.toStdString() << " cut at " << k;
            EXPECT_EQ(d.charactersWithoutSpaces, r.without) << r.text.toStdString() << " cut at " << k;
            EXPECT_EQ(d.charactersWithSpaces, r.with) << r.text.toStdString() << " cut at " << k;
        }
    }
    EXPECT_TRUE(countWords(QString()).empty);
    EXPECT_TRUE(countWords(text::Document()).empty);
}

TEST(WordCount, MessageTextBothLayouts) {
    EXPECT_EQ(wordCountMessage(countWords(QString())).toStdString(),
              "Words =0\r\nCharacters(without spaces) = 0\r\nCharacters(with spaces) =    0");
    EXPECT_EQ(wordCountMessage(countWords(QStringLiteral("hello world"))).toStdString(),
              "Words =    2\r\nCharacters(without spaces) = 10  \r\nCharacters(with spaces) =    11");
    // A single blank is text, not an empty page.
    EXPECT_EQ(wordCountMessage(countWords(QStringLiteral(" "))).toStdString(),
              "Words =    2\r\nCharacters(without spaces) = 0  \r\nCharacters(with spaces) =    1");
}

// Counts are not limited to 16 or 32 bits of scan position.
TEST(WordCount, LongPagesCountPastSixteenBits) {
    const QString text = QString(70000, QLatin1Char(' ')) + QStringLiteral("x\r\n");
    const WordCount c = countWords(text);
    EXPECT_EQ(c.blanks, 70000);
    EXPECT_EQ(c.lineBreaks, 1);
    EXPECT_EQ(c.words, 70002);
    EXPECT_EQ(c.charactersWithoutSpaces, 3);
    EXPECT_EQ(c.charactersWithSpaces, 70003);
}
