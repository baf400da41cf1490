// The content hash: the published XXH64 answers, the same value however the bytes arrive,
// and a file hashed as its bytes are.
#include "files/core/contenthash.h"
#include "support/files.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(ContentHash, GivesThePublishedAnswers) {
    struct Case {
        const char* bytes;
        quint64 hash;
    };
    // Below one 32-byte stripe, and above it (the four-lane path).
    const Case cases[] = {
        {"", 0xEF46DB3751D8E999ull},
        {"a", 0xD24EC4F1A98C6E5Bull},
        {"abc", 0x44BC2CF5AD770999ull},
        {"Nobody inspects the spammish repetition", 0xFBCEA83C8A378BF1ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(ContentHash::of(c.bytes), c.hash);
    }
}

TEST(ContentHash, IsTheSameHoweverTheBytesAreCut) {
    QByteArray bytes;
    for (int i = 0; i < 100; ++i) bytes.append(char(i * 37 + 11));
    const quint64 whole = ContentHash::of(bytes);
    for (qsizetype a = 0; a <= bytes.size(); ++a)
        for (qsizetype b = a; b <= bytes.size(); b += 7) {
            ContentHash h;
            h.add(QByteArrayView(bytes).first(a));
            h.add(QByteArrayView(bytes).sliced(a, b - a));
            h.add(QByteArrayView(bytes).sliced(b));
            ASSERT_EQ(h.value(), whole) << "cut at " << a << " and " << b;
        }
    // One byte differs: another hash.
    QByteArray other = bytes;
    other[50] = char(other[50] ^ 1);
    EXPECT_NE(ContentHash::of(other), whole);
}

TEST(ContentHash, HashesAFileAsItsBytesAndSaysWhyNot) {
    QTemporaryDir tmp;
    const QString path = tmp.filePath(QStringLiteral("f.txt"));
    // Longer than one read piece, so pieces join.
    QByteArray bytes((qsizetype(1) << 20) + 5, 'x');
    bytes[7] = 'y';
    writeBytes(path, bytes);
    quint64 h = 0;
    QString error;
    ASSERT_TRUE(hashFile(path, h, error)) << error.toStdString();
    EXPECT_EQ(h, ContentHash::of(bytes));

    quint64 kept = 42;
    EXPECT_FALSE(hashFile(tmp.filePath(QStringLiteral("missing.txt")), kept, error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(kept, 42u);

    const std::atomic<bool> cancel{true};
    error = QStringLiteral("before");
    EXPECT_FALSE(hashFile(path, kept, error, &cancel));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(kept, 42u);
}
