// The memory check that Open makes before it reads a file, fed with both numbers.
#include "files/core/memoryfit.h"
#include "support/files.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <map>

// A page takes 1.1 bytes a byte of its file, in whole bytes rounded up: 100 MB (104,857,600
// bytes) need 115,343,360.
TEST(MemoryFit, APageFitsWhenItsExpectedSizeIsAvailable) {
    // Shifting a qint64 rather than an int matters here: 30 * GB is 32,212,254,720, far past what
    // 32 bits hold.
    constexpr qint64 MB = qint64(1) << 20, GB = qint64(1) << 30;
    EXPECT_EQ(pageBytesPerFileByte, 1.1);
    // The exact cases guard the rounding. In double arithmetic 1.1 * 100 comes out as
    // 110.00000000000001, so a plain ceil of the product would ask 115,343,361 bytes for 100 MB,
    // one too many. Sizes that do not divide evenly go up: 1 GB times 1.1 is 1,181,116,006.4 and
    // must give 1,181,116,007. A negative `needed` in a row means that only a lower bound is
    // checked.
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
        // The trace adds both inputs to a failure, since the rows have no names of their own.
        SCOPED_TRACE(testing::Message() << c.fileSize << " bytes, " << c.available << " available");
        const MemoryFit f = pageFitsInMemory(c.fileSize, c.available);
        EXPECT_EQ(f.fits, c.fits);
        // For 2^62 bytes the exact product is not pinned down. It only has to stay above what is
        // available, which a sum that wrapped round to a negative number would not.
        if (c.needed >= 0)
            EXPECT_EQ(f.needed, c.needed);
        else
            EXPECT_GT(f.needed, c.available);
    }
}

// Zero and unknown must stay apart: 0 kB is a real answer that refuses every file with content,
// while -1 lets the file through to the read itself.
TEST(MemoryFit, MemAvailableIsReadFromMeminfo) {
    // The line is found by its name, not by its place, and counts only with a number and the unit
    // kB. A kB is 1024 bytes here, so 22286708 kB become 22,821,588,992 bytes.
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
    // Stricter than the parser, which accepts 0: a machine able to run the tests is expected to
    // have some memory left.
    EXPECT_TRUE(now == -1 || now > 0) << now;
}

TEST(MemoryFit, TheRefusalNamesTheFileItsSizeAndTheMemoryAvailable) {
    // Each step is 1024 of the one before. Below the first step the count is written whole, above
    // it with one decimal: 1023 stays in bytes, 1024 turns into 1.0 KB, and 1536 / 1024 gives 1.5
    // KB.
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 bytes"},   {1023, "1023 bytes"},          {1024, "1.0 KB"},
        {1536, "1.5 KB"}, {qint64(30) << 30, "30.0 GB"}, {(qint64(5) << 40) / 2, "2.5 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(readableSize(bytes), QString::fromLatin1(text));
    const qint64 size = qint64(30) << 30;
    // Only the file's size and the available memory go in. The 33.0 GB in the text is worked out
    // from the size, 30 GB times 1.1, so a change of the factor changes this message too.
    const QString m = tooLargeMessage(QStringLiteral("/data/big log.txt"), size, qint64(20) << 30);
    EXPECT_EQ(m, QStringLiteral("The file /data/big log.txt is too large to open.\r\nIt has 30.0 GB, and a page "
                                "of it needs about 33.0 GB of memory; 20.0 GB are available."));
}

// Each limit gives its own remainder, and the smallest one wins. A remainder never goes below 0,
// and a limit that is unknown or not set (-1) takes no part; if none is known, the answer is -1 as
// well.
TEST(MemoryFit, WhatMayBeTakenIsTheLeastOfTheLimits) {
    constexpr qint64 MB = qint64(1) << 20;
    const struct {
        const char* what;
        // The values stand in this order: MemAvailable, the address-space limit, the address space
        // used, then one entry for each cgroup with its limit, its use and its page cache. Page
        // cache is taken off the use, but not below 0: 1024 MB less (900 - 600) MB leaves 724 MB,
        // while 100 MB used with 600 MB of cache leaves the full 1024 MB and not 1524 MB.
        MemoryFigures figures;
        qint64 available;
    } cases[] = {
        {"nothing known", {}, -1},
        {"MemAvailable alone", {8000 * MB, -1, -1, {}}, 8000 * MB},
        {"no address-space limit", {8000 * MB, -1, 300 * MB, {}}, 8000 * MB},
        {"prlimit --as=900000000, 500 MB mapped", {8000 * MB, 900000000, 500 * MB, {}}, 900000000 - 500 * MB},
        {"an address-space limit above MemAvailable", {700 * MB, 4000 * MB, 500 * MB, {}}, 700 * MB},
        {"the address space used past its limit", {8000 * MB, 900 * MB, 950 * MB, {}}, 0},
        {"a limit but the size used unknown", {8000 * MB, 900 * MB, -1, {}}, 8000 * MB},
        {"cgroup memory.max less memory.current", {8000 * MB, -1, -1, {{1024 * MB, 400 * MB, 0}}}, 624 * MB},
        {"its page cache is given back first", {8000 * MB, -1, -1, {{1024 * MB, 900 * MB, 600 * MB}}}, 724 * MB},
        {"more page cache than charged", {8000 * MB, -1, -1, {{1024 * MB, 100 * MB, 600 * MB}}}, 1024 * MB},
        {"memory.max \"max\"", {8000 * MB, -1, -1, {{-1, 400 * MB, 0}}}, 8000 * MB},
        {"a parent's limit is the lower", {8000 * MB, -1, -1, {{-1, 400 * MB, 0}, {2048 * MB, 1900 * MB, 0}}}, 148 * MB},
        {"the process's own is the lower", {8000 * MB, -1, -1, {{512 * MB, 400 * MB, 0}, {2048 * MB, 900 * MB, 0}}},
         112 * MB},
        {"a cgroup over its limit", {8000 * MB, -1, -1, {{512 * MB, 600 * MB, 0}}}, 0},
        {"a cgroup with MemAvailable unknown", {-1, -1, -1, {{512 * MB, 12 * MB, 0}}}, 500 * MB},
        {"all three, the address space least",
         {3000 * MB, 1000 * MB, 800 * MB, {{2048 * MB, 1024 * MB, 0}}}, 200 * MB},
        {"all three, the cgroup least", {3000 * MB, 4000 * MB, 800 * MB, {{2048 * MB, 1948 * MB, 0}}}, 100 * MB},
        {"all three, MemAvailable least", {50 * MB, 4000 * MB, 800 * MB, {{2048 * MB, 1024 * MB, 0}}}, 50 * MB},
    };
    for (const auto& c : cases) EXPECT_EQ(leastAvailable(c.figures), c.available) << c.what;
}

namespace {

// Folders laid out as /proc and /sys/fs/cgroup, holding the files given (path: text).
struct FakeSystem {
    // The folder is deleted with the object, so the paths given by sources() are good only while
    // the FakeSystem lives.
    QTemporaryDir dir;
    // Nothing is created here. With no files written neither folder exists, which is how the case
    // without any files is made.
    MemorySources sources() const {
        MemorySources s;
        s.proc = dir.filePath(QStringLiteral("proc"));
        s.cgroups = dir.filePath(QStringLiteral("cgroup"));
        return s;
    }
    // Paths are relative to the temporary folder. A failed ASSERT leaves only this function, not
    // the calling test, which goes on and then fails on its figures.
    void write(const std::map<QString, QByteArray>& files) {
        for (const auto& [path, text] : files) {
            const QString p = dir.filePath(path);
            // The parent folders have to exist before the file can be written, and cgroup paths
            // are several levels deep.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(p).path()));
            writeBytes(p, text);
        }
    }
};

const QByteArray meminfo = "MemTotal:       24680700 kB\nMemAvailable:   20000000 kB\n";
// VmPeak comes first and is larger on purpose: taking it for VmSize would give 612000 kB instead
// of 512000 kB and make the expected remainders wrong.
const QByteArray status = "Name:\tscrivlet\nVmPeak:\t  612000 kB\nVmSize:\t  512000 kB\nVmRSS:\t  100000 kB\n";
// The value goes into the soft column while the hard one stays unlimited, so a reader that takes
// the wrong column finds no limit at all. The stack row above it has a number of its own, which
// must not be picked up.
QByteArray limits(const char* as) {
    return QByteArray("Limit                     Soft Limit           Hard Limit           Units     \n"
                      "Max stack size            8388608              unlimited            bytes     \n"
                      "Max address space         ") +
           as + "            unlimited            bytes     \n";
}

}  // namespace

TEST(MemoryFit, TheFiguresAreReadFromProcAndTheCgroupHierarchy) {
    const QString self = QStringLiteral("proc/self/");
    // This folder must match the path in cgroupLine below, because the reader joins that path to
    // the cgroup root and then goes up through the parents.
    const QString app = QStringLiteral("cgroup/user.slice/app.scope/");
    const QByteArray cgroupLine = "0::/user.slice/app.scope\n";
    // The figures are chosen to leave round results: 1073741824 - 73741824 is 1,000,000,000, and
    // 973741824 in use less 900000000 of page cache comes to the same 73741824. For the address
    // space, 512000 kB are 524,288,000 bytes, so 900000000 leaves 375,712,000.
    const struct {
        const char* what;
        std::map<QString, QByteArray> files;
        qint64 available;
    } cases[] = {
        {"no files at all", {}, -1},
        {"MemAvailable only", {{"proc/meminfo", meminfo}}, qint64(20000000) * 1024},
        {"an address-space limit (prlimit --as=900000000)",
         {{"proc/meminfo", meminfo}, {self + "limits", limits("900000000")}, {self + "status", status}},
         900000000 - qint64(512000) * 1024},
        {"no address-space limit",
         {{"proc/meminfo", meminfo}, {self + "limits", limits("unlimited")}, {self + "status", status}},
         qint64(20000000) * 1024},
        {"a limit but no VmSize line",
         {{"proc/meminfo", meminfo}, {self + "limits", limits("900000000")}, {self + "status", "Name:\tx\n"}},
         qint64(20000000) * 1024},
        {"the process's cgroup limit",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", cgroupLine},
          {app + "memory.max", "1073741824\n"},
          {app + "memory.current", "73741824\n"}},
         1000000000},
        {"its page cache counted back",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", cgroupLine},
          {app + "memory.max", "1073741824\n"},
          {app + "memory.current", "973741824\n"},
          {app + "memory.stat", "anon 73741824\nfile 900000000\nkernel 1000\n"}},
         1000000000},
        {"\"max\" on the process's cgroup, a limit on its parent",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", cgroupLine},
          {app + "memory.max", "max\n"},
          {app + "memory.current", "5000\n"},
          {"cgroup/user.slice/memory.max", "600000000\n"},
          {"cgroup/user.slice/memory.current", "100000000\n"}},
         500000000},
        {"a cgroup v1 hierarchy only: no limit read",
         {{"proc/meminfo", meminfo}, {self + "cgroup", "4:memory:/user.slice\n1:cpu:/\n"}},
         qint64(20000000) * 1024},
        {"the root cgroup, which has no memory.max",
         {{"proc/meminfo", meminfo}, {self + "cgroup", "0::/\n"}, {"cgroup/memory.current", "99\n"}},
         qint64(20000000) * 1024},
        {"an odd memory.max",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", cgroupLine},
          {app + "memory.max", "lots\n"},
          {app + "memory.current", "5000\n"}},
         qint64(20000000) * 1024},
        {"all three, the address space least",
         {{"proc/meminfo", meminfo},
          {self + "limits", limits("900000000")},
          {self + "status", status},
          {self + "cgroup", cgroupLine},
          {app + "memory.max", "1073741824\n"},
          {app + "memory.current", "73741824\n"}},
         900000000 - qint64(512000) * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that no file of an earlier case is still there to be
        // read.
        FakeSystem fake;
        ASSERT_TRUE(fake.dir.isValid());
        fake.write(c.files);
        EXPECT_EQ(leastAvailable(readMemoryFigures(fake.sources())), c.available);
        // The check Open makes reads the same sources.
        setMemorySources(fake.sources());
        // availableMemory takes no argument and goes by the sources set just before, so this also
        // shows that setMemorySources reaches it.
        EXPECT_EQ(availableMemory(), c.available);
        // The sources outlive the loop body, so they are put back to the defaults before `fake`
        // deletes its folder. Otherwise later tests would read from paths that are gone. The
        // checks above are EXPECT and not ASSERT so that this line is reached after a failure.
        setMemorySources({});
    }
}

TEST(MemoryFit, ThisProcessHasNoMoreThanTheMachineHasAvailable) {
    // Default sources stand for the real system. This read comes first, so the second one may see
    // slightly more or less memory.
    const MemoryFigures real = readMemoryFigures({});
    const qint64 now = availableMemory();
    // A skip ends the test here, so the upper bound below is never compared with -1.
    if (real.memAvailable < 0) GTEST_SKIP() << "this system does not report MemAvailable";
    EXPECT_GE(now, 0);
    // The allowance is 64 MB, or 67,108,864 bytes. There is no lower bound near the first figure,
    // because an address-space or cgroup limit may bring the result far below MemAvailable.
    EXPECT_LE(now, real.memAvailable + (qint64(64) << 20));  // it moves between the two reads
    EXPECT_GT(real.addressSpaceUsed, 0) << "VmSize was not read from /proc/self/status";
}
