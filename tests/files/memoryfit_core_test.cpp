// The memory check that Open makes before it reads a file, fed with both numbers.
#include "files/core/memoryfit.h"
#include <gtest/gtest.h>

// A page takes 1.1 bytes a byte of its file, in whole bytes rounded up: 100 MB (104,857,600
// bytes) need 115,343,360.
TEST(MemoryFit, APageFitsWhenItsExpectedSizeIsAvailable) {
    constexpr qint64 MB = qint64(1) << 20, GB = qint64(1) << 30;
    EXPECT_EQ(pageBytesPerFileByte, 1.1);
    const struct {
        qint64 fileSize, available;
        bool fits;
        qint64 needed;
    } cases[] = {
        {0, 0, true, 0},                                     // an empty file needs nothing
        {1, 1, false, 2},                                    // a tenth of a byte is a byte
        {10, 11, true, 11},                                  //
        {1000, 1099, false, 1100},                           //
        {100 * MB, 116 * MB, true, 115343360},               //
        {100 * MB, 115343360, true, 115343360},              // exactly enough
        {100 * MB, 115343359, false, 115343360},             // a byte short
        {30 * GB, 20 * GB, false, 35433480192},              // a sparse 30 GB file on a 20 GB machine
        {19 * GB, 20 * GB, false, 22441204122},              // smaller than memory, but its page is not
        {1 * GB, 20 * GB, true, 1181116007},                 //
        {qint64(1) << 62, qint64(1) << 40, false, -1},       // beyond any machine, no overflow
        {30 * GB, -1, true, 35433480192},                    // memory unknown: the read itself will tell
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileSize << " bytes, " << c.available << " available");
        const MemoryFit f = pageFitsInMemory(c.fileSize, c.available);
        EXPECT_EQ(f.fits, c.fits);
        if (c.needed >= 0)
            EXPECT_EQ(f.needed, c.needed);
        else
            EXPECT_GT(f.needed, c.available);
    }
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
                                "of it needs about 33.0 GB of memory; 20.0 GB are available."));
}
