// The memory check that Open makes before it reads a file, fed with both numbers.
#include "files/core/memoryfit.h"
#include <cmath>
#include <gtest/gtest.h>

TEST(MemoryFit, APageFitsWhenItsExpectedSizeIsAvailable) {
    constexpr qint64 MB = qint64(1) << 20, GB = qint64(1) << 30;
    // What a 100 MB file's page takes, and a file smaller than memory whose page is not.
    const qint64 need100 = qint64(std::ceil(100.0 * MB * pageBytesPerFileByte));
    const qint64 below = qint64(20.0 * GB / pageBytesPerFileByte) + GB;
    ASSERT_LT(below, 20 * GB);
    const struct {
        qint64 fileSize, available;
        bool fits;
    } cases[] = {
        {0, 0, true},                               // an empty file needs nothing
        {100 * MB, need100 + MB, true},             //
        {100 * MB, need100, true},                  // exactly enough
        {100 * MB, need100 - 1, false},             // a byte short
        {30 * GB, 20 * GB, false},                  // a sparse 30 GB file on a 20 GB machine
        {below, 20 * GB, false},                    // smaller than memory, but its page is not
        {1 * GB, 20 * GB, true},                    //
        {qint64(1) << 62, qint64(1) << 40, false},  // beyond any machine, no overflow
        {30 * GB, -1, true},                        // memory unknown: the read itself will tell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileSize << " bytes, " << c.available << " available");
        const MemoryFit f = pageFitsInMemory(c.fileSize, c.available);
        EXPECT_EQ(f.fits, c.fits);
        EXPECT_GE(f.needed, c.fileSize);
    }
    EXPECT_EQ(pageFitsInMemory(100 * MB, 0).needed, need100);
}

TEST(MemoryFit, MemAvailableIsReadFromMeminfo) {
    const std::pair<const char*, qint64> cases[] = {
        {"MemTotal:       24680700 kB\nMemFree:         1000 kB\nMemAvailable:   22286708 kB\n",
         qint64(22286708) * 1024},
        {"MemAvailable: 0 kB\n", 0},
        {"MemTotal:       24680700 kB\nMemFree:         1000 kB\n", -1},  // kernels before 3.14
        {"MemAvailable:   lots kB\n", -1},
        {"MemAvailable:   12 MB\n", -1},
        {"", -1},
    };
    for (const auto& [text, bytes] : cases) EXPECT_EQ(parseMemAvailable(text), bytes) << text;
    // The machine running the tests says something sensible, or nothing.
    const qint64 now = availableMemory();
    EXPECT_TRUE(now == -1 || now > 0) << now;
}

TEST(MemoryFit, TheRefusalNamesTheFileItsSizeAndTheMemoryAvailable) {
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 bytes"},   {1023, "1023 bytes"},          {1024, "1.0 KB"},
        {1536, "1.5 KB"}, {qint64(30) << 30, "30.0 GB"}, {(qint64(5) << 40) / 2, "2.5 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(readableSize(bytes), QString::fromLatin1(text));
    const qint64 size = qint64(30) << 30;
    const QString m = tooLargeMessage(QStringLiteral("/data/big log.txt"), size, qint64(20) << 30);
    EXPECT_EQ(m, QStringLiteral("The file /data/big log.txt is too large to open.\r\nIt has 30.0 GB, and a page "
                                "of it needs about ") +
                     QString::number(30 * pageBytesPerFileByte, 'f', 1) +
                     QStringLiteral(" GB of memory; 20.0 GB are available."));
}
