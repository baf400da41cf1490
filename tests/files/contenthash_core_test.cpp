// The content hash: the published XXH64 answers, the same value however the bytes arrive,
// and a file hashed as its bytes are.
#include "files/core/contenthash.h"
#include "files/core/textfile.h"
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

// The Parts kind: one part is XXH64 of the bytes, more are XXH64 of the parts' hashes and
// the size. Streamed in any cuts, combined from parts hashed apart, or taken by the file read
// part by part, it is the same value; a byte changed anywhere, or a byte more, changes it.
TEST(ContentHash, InPartsIsTheSameHoweverItIsTakenAndChangesWithAnyByte) {
    const qint64 p = contentHashPartBytes;
    struct Case {
        const char* what;
        qint64 size;
    };
    const Case cases[] = {{"one part, short", 1000},
                          {"one part, exactly", p},
                          {"a byte past a part", p + 1},
                          {"two parts, exactly", 2 * p},
                          {"three parts", 2 * p + 777}};
    QTemporaryDir tmp;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bytes(qsizetype(c.size), Qt::Uninitialized);
        quint32 x = 1;
        for (char& b : bytes) b = char((x = x * 1664525u + 1013904223u) >> 24);
        const quint64 parts = ContentHash::of(bytes);
        std::vector<quint64> each;
        for (qint64 at = 0; at < c.size; at += p)
            each.push_back(Xxh64::of(QByteArrayView(bytes).sliced(at, std::min(p, c.size - at))));
        EXPECT_EQ(ContentHash::combine(each.data(), qsizetype(each.size()), c.size), parts);
        EXPECT_EQ(parts == Xxh64::of(bytes), c.size <= p) << "one part is its XXH64";
        for (const qint64 cut : {qint64(1), p - 1, p, p + 3}) {
            if (cut > c.size) continue;
            ContentHash h;
            h.add(QByteArrayView(bytes).first(cut));
            h.add(QByteArrayView(bytes).sliced(cut));
            EXPECT_EQ(h.value(), parts) << "cut at " << cut;
        }
        for (const qint64 at : {qint64(0), c.size / 2, c.size - 1}) {
            QByteArray other = bytes;
            other[at] = char(other[at] ^ 0x20);
            EXPECT_NE(ContentHash::of(other), parts) << "byte " << at;
        }
        EXPECT_NE(ContentHash::of(bytes + 'x'), parts);
        const QString path = tmp.filePath(QStringLiteral("f%1.txt").arg(c.size));
        writeBytes(path, bytes);
        for (const HashKind kind : {HashKind::Whole, HashKind::Parts}) {
            quint64 h = 0;
            QString error;
            ASSERT_TRUE(hashFile(path, h, error, nullptr, {}, kind)) << error.toStdString();
            EXPECT_EQ(h, contentHashOf(bytes, kind));
        }
        DecodedFile d;
        std::optional<quint64> read;
        QString error;
        ASSERT_TRUE(commonFunctions::ReadTextFile(path, d, error, {}, &read)) << error.toStdString();
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, parts) << "the read hashes each part as it comes";
    }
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
