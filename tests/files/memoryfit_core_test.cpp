// The memory check that Open makes before it reads a file, fed with both numbers.
#include "files/core/memoryfit.h"
#include "files/core/textfile.h"
#include "support/files.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cmath>
#include <cstring>
#include <limits>
#include <gtest/gtest.h>
#include <map>

// A page takes 1.1 bytes a byte of its file, in whole bytes rounded up: 100 MB (104,857,600
// bytes) need 115,343,360.
TEST(MemoryFit, APageFitsWhenItsExpectedSizeIsAvailable) {
    // The shifts are done in qint64 so that products such as 30 * GB stay in 64 bits; in int they
    // would overflow.
    constexpr qint64 MB = qint64(1) << 20, GB = qint64(1) << 30;
    // The expected figures in this table, the 115343360 in the conversion test and the "33.0 GB"
    // in the refusal message are all worked from this factor. A change to it means working them
    // out again, and this line fails first to say so.
    EXPECT_EQ(pageBytesPerFileByte, 1.1);
    // The needed figures show the rounding up: 19 GB is 20401094656 bytes, times 1.1 is
    // 22441204121.6, so 22441204122 is expected. Available is -1 where the memory is not known,
    // and then the file counts as fitting whatever its size, while needed is still worked out.
    const struct {
        qint64 fileSize, available;
        bool fits;
        // A negative value here is no expected result: it says that the exact number is not
        // compared, only that it is above what is available.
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
        // The rows have no name, so a failure is traced by its two inputs.
        SCOPED_TRACE(testing::Message() << c.fileSize << " bytes, " << c.available << " available");
        const MemoryFit f = pageFitsInMemory(c.fileSize, c.available);
        EXPECT_EQ(f.fits, c.fits);
        // For the 1 << 62 row the comparison with available is enough to catch a wrapped sum: a
        // product that overflowed to a negative number would not be greater than 1 << 40.
        if (c.needed >= 0)
            EXPECT_EQ(f.needed, c.needed);
        else
            EXPECT_GT(f.needed, c.available);
    }
}

// The parser takes the text itself, so each shape of the file can be tried without a machine that
// writes it.
TEST(MemoryFit, MemAvailableIsReadFromMeminfo) {
    // The figure is in kB and comes back in bytes, times 1024. Zero is a real answer, no memory
    // left, and must stay apart from -1, not known: a missing line, a word in place of the number,
    // a unit other than kB and an empty text all give -1.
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
    // -1 is allowed because a system without the MemAvailable line must still pass.
    EXPECT_TRUE(now == -1 || now > 0) << now;
}

TEST(MemoryFit, TheRefusalNamesTheFileItsSizeAndTheMemoryAvailable) {
    // Units step at 1024, not 1000: 1023 is still given in whole bytes and 1024 is the first "1.0
    // KB". From there on one decimal is shown, so 1536 / 1024 gives "1.5 KB".
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 bytes"},   {1023, "1023 bytes"},          {1024, "1.0 KB"},
        {1536, "1.5 KB"}, {qint64(30) << 30, "30.0 GB"}, {(qint64(5) << 40) / 2, "2.5 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(readableSize(bytes), QString::fromLatin1(text));
    const qint64 size = qint64(30) << 30;
    // The message works out the need by itself from the size: 30 GB times 1.1 gives the 33.0 GB
    // expected below. The path goes in as it is, spaces included.
    const QString m = tooLargeMessage(QStringLiteral("/data/big log.txt"), size, qint64(20) << 30);
    EXPECT_EQ(m, QStringLiteral("The file /data/big log.txt is too large to open.\r\nIt has 30.0 GB, and a page "
                                "of it needs about 33.0 GB of memory; 20.0 GB are available."));
}

// Each known limit gives a figure of what is left below it, and the smallest wins. A limit that is
// not set or cannot be worked out drops out of the comparison rather than counting as zero.
TEST(MemoryFit, WhatMayBeTakenIsTheLeastOfTheLimits) {
    constexpr qint64 MB = qint64(1) << 20;
    const struct {
        const char* what;
        // In the order of the braces: MemAvailable, the address-space limit, the address space in
        // use, then a list of cgroups, each with its limit, its usage and the page cache within
        // that usage. -1 stands for unknown or unlimited.
        MemoryFigures figures;
        // What a cgroup has left is its limit less the usage that remains once the page cache is
        // taken off: 1024 - (900 - 600) = 724 MB. That remainder stops at zero, so 600 MB of cache
        // in 100 MB of usage leaves the whole 1024 MB and no more. Usage past a limit gives 0,
        // never a negative number that could be taken for unknown.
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
    // The case's name is the failure message, since the figures alone would not tell which rule
    // broke.
    for (const auto& c : cases) EXPECT_EQ(leastAvailable(c.figures), c.available) << c.what;
}

namespace {

// Folders laid out as /proc and /sys/fs/cgroup, holding the files given (path: text).
struct FakeSystem {
    // Owns the folder and removes it with all its files when the FakeSystem goes, so the sources
    // handed out are of use only while this object lives.
    QTemporaryDir dir;
    // Only names the two roots and does not create them: with nothing written, neither folder
    // exists, which is the "no files at all" case.
    MemorySources sources() const {
        MemorySources s;
        s.proc = dir.filePath(QStringLiteral("proc"));
        s.cgroups = dir.filePath(QStringLiteral("cgroup"));
        return s;
    }
    // Paths are relative to the temporary folder. It returns void because ASSERT_TRUE needs that:
    // a failed assertion leaves the function with a plain return.
    void write(const std::map<QString, QByteArray>& files) {
        for (const auto& [path, text] : files) {
            const QString p = dir.filePath(path);
            // Several files share a folder; mkpath also succeeds where the folder is there
            // already.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(p).path()));
            writeBytes(p, text);
        }
    }
};

// 20000000 kB are 20480000000 bytes, above every finite limit in the table below, so a case that
// expects less can only get it from the limit it sets.
const QByteArray meminfo = "MemTotal:       24680700 kB\nMemAvailable:   20000000 kB\n";
// VmPeak stands before VmSize and is larger, so a reader that took the wrong line would give
// another result. 512000 kB are 524288000 bytes; under a limit of 900000000 that leaves 375712000.
const QByteArray status = "Name:\tscrivlet\nVmPeak:\t  612000 kB\nVmSize:\t  512000 kB\nVmRSS:\t  100000 kB\n";
// The argument fills the soft limit's column while the hard one stays "unlimited", so a case with
// a number passes only if the soft limit is the one read. The stack line above it holds a number
// that must not be taken for it.
QByteArray limits(const char* as) {
    return QByteArray("Limit                     Soft Limit           Hard Limit           Units     \n"
                      "Max stack size            8388608              unlimited            bytes     \n"
                      "Max address space         ") +
           as + "            unlimited            bytes     \n";
}

}  // namespace

// Runs the whole way from files on disk to one number: the files are read into figures and the
// figures go through leastAvailable, so the cases look at which file and which line count, not at
// the arithmetic again.
TEST(MemoryFit, TheFiguresAreReadFromProcAndTheCgroupHierarchy) {
    const QString self = QStringLiteral("proc/self/");
    const QString app = QStringLiteral("cgroup/user.slice/app.scope/");
    // In v1 each controller has a hierarchy of its own, hence the extra memory/ between the cgroup
    // root and the process's path.
    const QString v1app = QStringLiteral("cgroup/memory/user.slice/app.scope/");
    // The form of a v2 entry: hierarchy 0, no controller named, then the path below the cgroup
    // root.
    const QByteArray cgroupLine = "0::/user.slice/app.scope\n";
    // The v1 memory.stat case, traced: file pages are 400000000 + 100000000, less 20000000 mapped,
    // 30000000 dirty and 50000000 under writeback, so 400000000 can be given back. Usage 900000000
    // then counts as 500000000, and the limit of 1000000000 leaves 500000000. The lines with
    // "total_" are the ones used: the plain inactive_file of 1 would give back next to nothing.
    const struct {
        const char* what;
        // Keyed by path below the temporary folder. What a case leaves out is not there at all,
        // which is how a missing VmSize line or a root cgroup without memory.max is set up.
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
        // cgroup v1: the memory controller's own hierarchy in memory/.
        {"v1: the process's memory.limit_in_bytes less its usage",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", "4:memory:/user.slice/app.scope\n1:cpu:/\n0::/\n"},
          {v1app + "memory.limit_in_bytes", "838860800\n"},
          {v1app + "memory.usage_in_bytes", "38860800\n"}},
         800000000},
        {"v1: the memory controller named with another on its line",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", "5:cpu,memory:/user.slice/app.scope\n"},
          {v1app + "memory.limit_in_bytes", "838860800\n"},
          {v1app + "memory.usage_in_bytes", "38860800\n"}},
         800000000},
        {"v1: file pages given back, less the dirty, under writeback and mapped; not shmem",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", "4:memory:/user.slice/app.scope\n"},
          {v1app + "memory.limit_in_bytes", "1000000000\n"},
          {v1app + "memory.usage_in_bytes", "900000000\n"},
          {v1app + "memory.stat",
           // "cache" holds 300 MB of tmpfs that no reclaim frees: not the figure taken.
           "cache 800000000\nrss 100000000\nshmem 300000000\ninactive_file 1\n"
           "total_cache 800000000\ntotal_rss 100000000\ntotal_shmem 300000000\n"
           "total_mapped_file 20000000\ntotal_dirty 30000000\ntotal_writeback 50000000\n"
           "total_inactive_file 400000000\ntotal_active_file 100000000\n"}},
         1000000000 - (900000000 - (500000000 - 100000000))},
        {"v1: \"no limit\" on the process's cgroup, a limit on its parent",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", "4:memory:/user.slice/app.scope\n"},
          {v1app + "memory.limit_in_bytes", "9223372036854771712\n"},
          {v1app + "memory.usage_in_bytes", "5000\n"},
          {"cgroup/memory/user.slice/memory.limit_in_bytes", "600000000\n"},
          {"cgroup/memory/user.slice/memory.usage_in_bytes", "100000000\n"},
          {"cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
          {"cgroup/memory/memory.usage_in_bytes", "20000000000\n"}},
         500000000},
        {"v1: a container's own view, the path's upper part not in it",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", "4:memory:/docker/0123abcd\n"},
          {"cgroup/memory/memory.limit_in_bytes", "536870912\n"},
          {"cgroup/memory/memory.usage_in_bytes", "36870912\n"}},
         500000000},
        {"v1: an odd limit",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", "4:memory:/user.slice/app.scope\n"},
          {v1app + "memory.limit_in_bytes", "-1\n"},
          {v1app + "memory.usage_in_bytes", "5000\n"}},
         qint64(20000000) * 1024},
        {"hybrid: v2 in unified/ and v1's memory controller, the v1 limit the lower",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", "4:memory:/user.slice/app.scope\n0::/user.slice/app.scope\n"},
          {"cgroup/unified/user.slice/app.scope/memory.max", "2000000000\n"},
          {"cgroup/unified/user.slice/app.scope/memory.current", "0\n"},
          {v1app + "memory.limit_in_bytes", "838860800\n"},
          {v1app + "memory.usage_in_bytes", "38860800\n"}},
         800000000},
        {"hybrid: the v2 limit in unified/ the lower",
         {{"proc/meminfo", meminfo},
          {self + "cgroup", "4:memory:/user.slice/app.scope\n0::/user.slice/app.scope\n"},
          {"cgroup/unified/user.slice/app.scope/memory.max", "300000000\n"},
          {"cgroup/unified/user.slice/app.scope/memory.current", "100000000\n"},
          {v1app + "memory.limit_in_bytes", "838860800\n"},
          {v1app + "memory.usage_in_bytes", "38860800\n"}},
         200000000},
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
        // A new folder for each case: files left from the one before, such as a limits file, would
        // lower the next case's result.
        FakeSystem fake;
        ASSERT_TRUE(fake.dir.isValid());
        fake.write(c.files);
        EXPECT_EQ(leastAvailable(readMemoryFigures(fake.sources())), c.available);
        // The check Open makes reads the same sources.
        setMemorySources(fake.sources());
        // availableMemory takes no argument and reads whatever setMemorySources last set, so this
        // shows that the sources reach it and that it gives the same number as the two steps
        // above.
        EXPECT_EQ(availableMemory(), c.available);
        // The sources are shared by the whole process, so they go back to the default before the
        // next test reads the real machine. The check between the two calls is an EXPECT, not an
        // ASSERT, because an early return would skip this line.
        setMemorySources({});
    }
}

// Runs on the real /proc and cgroups, where no exact number can be expected; only the relation
// between the two readings is checked.
TEST(MemoryFit, ThisProcessHasNoMoreThanTheMachineHasAvailable) {
    // Empty sources mean the system's own folders.
    const MemoryFigures real = readMemoryFigures({});
    const qint64 now = availableMemory();
    if (real.memAvailable < 0) GTEST_SKIP() << "this system does not report MemAvailable";
    EXPECT_GE(now, 0);
    // availableMemory is the least of several figures with MemAvailable among them, so it cannot
    // be higher but for the time between the reads; 64 MB are allowed for that.
    EXPECT_LE(now, real.memAvailable + (qint64(64) << 20));  // it moves between the two reads
    EXPECT_GT(real.addressSpaceUsed, 0) << "VmSize was not read from /proc/self/status";
}

using commonFunctions::sampleBlockBytes;
using commonFunctions::sampleBlocks;

// Before the read, a page charged its conversion too: the bytes and their converted copy,
// or the page's 1.1 bytes a byte, whichever is more.
TEST(MemoryFit, BeforeTheReadTheForetoldConversionIsChargedBesideTheBytes) {
    constexpr qint64 MB = qint64(1) << 20, GB = qint64(1) << 30;
    const struct {
        const char* what;
        // The extra is what the conversion is foretold to take beside the file's own bytes, and 0
        // when the bytes are used as read. Needed is the larger of fileSize + extra and 1.1 times
        // fileSize: with 100 and 5 the sum is 105, so the page's 110 stands.
        qint64 fileSize, extra, available;
        bool fits;
        // In the last row the sum is 1 << 63, one more than a qint64 holds, so the largest qint64
        // is expected in place of a wrapped negative number, which would seem to fit anywhere.
        qint64 needed;
    } cases[] = {
        {"taken as read: the page's 1.1", 100 * MB, 0, 116 * MB, true, 115343360},
        {"LF breaks, one in 100 bytes", 20 * GB, 20 * GB + 20 * GB / 100, qint64(229) * GB / 10, false,
         40 * GB + 20 * GB / 100},
        {"the same on a machine with room", 20 * GB, 20 * GB + 20 * GB / 100, 41 * GB, true, 40 * GB + 20 * GB / 100},
        {"fits as read, not once converted", 2 * MB, 2 * MB + MB / 8, 3 * MB, false, 4 * MB + MB / 8},
        {"a conversion smaller than the tenth", 100, 5, 110, true, 110},
        {"memory unknown", 20 * GB, 20 * GB, -1, true, 40 * GB},
        {"no overflow", qint64(1) << 62, qint64(1) << 62, qint64(1) << 40, false, std::numeric_limits<qint64>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const MemoryFit f = openFitsInMemory(c.fileSize, c.extra, c.available);
        EXPECT_EQ(f.fits, c.fits);
        // Compared in every row, also where memory is unknown: fits is then true, but needed must
        // still be the real figure.
        EXPECT_EQ(f.needed, c.needed);
    }
}

// A file no larger than the samples is seen whole: what is foretold is what the read
// then finds (decodingBytes of the bytes read and counted).
TEST(MemoryFit, ASmallFilesConversionIsForetoldExactly) {
    // Where a sum is written out, its first part is the copy of the file's bytes and the second
    // the bytes that line breaks add: "a\nb\nc" has 5 bytes and 2 LFs that each become CR LF, so
    // 7. UTF-16 and Windows-1252 are charged twice their size, with or without CR LF. The UTF-16
    // rows give their length, 6, because the text holds NULs at which a plain literal would end.
    const struct {
        const char* what;
        QByteArray bytes;
        qint64 extra;
    } cases[] = {
        {"empty", "", 0},
        {"no break", "abc", 0},
        {"CR LF", "a\r\nb\r\n", 0},
        {"LF", "a\nb\nc", 5 + 2},
        {"CR", "a\rb\r", 4 + 2},
        {"CR LF and LF: kept as it is", "a\r\nb\n", 0},
        {"CR and LF apart: kept as it is", "a\rb\n", 0},
        {"UTF-8 with its mark and LF", "\xEF\xBB\xBF" "a\nb", 6 + 1},
        {"UTF-16LE", QByteArray("\xFF\xFE" "a\0\n\0", 6), 12},
        {"UTF-16BE", QByteArray("\xFE\xFF\0a\0\n", 6), 12},
        {"Windows-1252", "caf\xE9\r\n", 12},
        {"UTF-8 of several bytes", "\xC3\xA9t\xC3\xA9\n\xE2\x82\xAC\n", 10 + 2},
        {"as large as the samples", QByteArray("line\n").repeated(int(sampleBlocks * sampleBlockBytes / 5)),
         sampleBlocks * sampleBlockBytes / 5 * 6},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString p = dir.filePath(QStringLiteral("f.txt"));
        writeBytes(p, c.bytes);
        std::vector<SampledBytes> samples;
        ASSERT_TRUE(commonFunctions::SampleFileBytes(p, samples));
        // Also for the empty file, which gives one sample with no bytes rather than no sample;
        // samples[0] below relies on it.
        ASSERT_EQ(samples.size(), 1u);
        EXPECT_EQ(samples[0].bytes, c.bytes);
        EXPECT_EQ(decodingBytesForetold(samples, c.bytes.size()), c.extra);
        commonFunctions::ReadBytes read;
        QString error;
        ASSERT_TRUE(commonFunctions::ReadFileBytes(p, read, error)) << error.toStdString();
        // The same figure by the other road: from the bytes actually read and the census made
        // during the read. If the two differed for a small file, Open could refuse before the read
        // what it accepts after it, or the reverse.
        EXPECT_EQ(decodingBytes(read.bytes, read.census.get()), c.extra) << "what the read finds";
    }
}

namespace {

// Blocks of `line` repeated, at the offsets a file of `fileSize` is sampled at.
std::vector<SampledBytes> blocksOf(const QByteArray& line, qint64 fileSize) {
    std::vector<SampledBytes> out;
    for (int k = 0; k < sampleBlocks; ++k) {
        SampledBytes s;
        // The blocks start at even steps through the file, except the last, which is moved so that
        // it ends exactly where the file ends. Dividing before multiplying keeps the steps whole.
        s.offset = k == sampleBlocks - 1 ? fileSize - sampleBlockBytes : fileSize / sampleBlocks * k;
        // The division drops a remainder, so a line whose length does not divide the block size
        // gives a shorter block. The lines passed in are 16 bytes long.
        s.bytes = line.repeated(int(sampleBlockBytes / line.size()));
        out.push_back(s);
    }
    return out;
}

}  // namespace

// The samples are made up in memory, so a file of 20 GB can be tested without writing one: the
// estimate needs only the blocks and the size.
TEST(MemoryFit, ALargeFilesConversionIsForetoldFromBlocksAcrossIt) {
    constexpr qint64 GB = qint64(1) << 30;
    const qint64 size = 20 * GB;
    // Both are 16 bytes with their break. One LF in 16 bytes foretells size / 16 added CRs, 1.25
    // GB on 20 GB, beside the 20 GB copy.
    const QByteArray lf("fifteen bytes..\n"), crlf("fourteen bytes\r\n");
    const struct {
        const char* what;
        std::vector<SampledBytes> samples;
        qint64 extra;
    } cases[] = {
        {"LF in every block: the copy and a break every 16 bytes", blocksOf(lf, size), size + size / 16},
        {"CR LF: taken as read", blocksOf(crlf, size), 0},
        {"CR alone", blocksOf("fifteen bytes..\r", size), size + size / 16},
        {"no break in any block", blocksOf("sixteen bytes...", size), 0},
        {"one block of CR LF among LF: mixed, kept as it is",
         [&] {
             std::vector<SampledBytes> v = blocksOf(lf, size);
             // One block out of step is enough: with CR LF and bare LF both seen, the page keeps
             // its breaks as they are, and nothing is charged for a conversion.
             v[5].bytes = crlf.repeated(int(sampleBlockBytes / crlf.size()));
             return v;
         }(),
         0},
        {"a block cut after a CR: still a CR, so not all LF",
         [&] {
             std::vector<SampledBytes> v = blocksOf(lf, size);
             // Replaces the block's final LF. The LF that might follow the CR lies outside the
             // sample, so the CR cannot be counted as half of a CR LF.
             v[2].bytes.back() = '\r';
             return v;
         }(),
         0},
        {"a character cut at both ends of a block is still UTF-8",
         [&] {
             std::vector<SampledBytes> v = blocksOf(lf, size);
             // The block starts with the second byte of one character and ends with the first two
             // of a three-byte one. The cut ends must not make the block look like something other
             // than UTF-8; without them 1 + 3000 bytes and 1001 breaks are left, and the expected
             // figure scales the breaks per byte seen up to the file's size, rounded up.
             v[3].bytes = QByteArray("\xA9\n") + QByteArray("\xC3\xA9\n").repeated(1000) + "\xE2\x82";
             return v;
         }(),
         // Its cut ends left out: an LF and 1000 lines of 3 bytes, beside 7 blocks of LF lines.
         size + qint64(std::ceil((7.0L * sampleBlockBytes / 16 + 1001) * size / (7 * sampleBlockBytes + 1 + 3000)))},
        {"bytes that are not UTF-8: twice the size",
         [&] {
             std::vector<SampledBytes> v = blocksOf(lf, size);
             // Unlike a cut at a block's edge, this byte stands in the middle with plain ASCII
             // after it, which no UTF-8 text can hold, so the file is charged as one in another
             // encoding.
             v[6].bytes[100] = '\xE9';
             return v;
         }(),
         2 * size},
        {"a UTF-16 mark", [&] {
             std::vector<SampledBytes> v = blocksOf(lf, size);
             // The mark counts at the start of block 0, which is the start of the file.
             v[0].bytes[0] = '\xFF', v[0].bytes[1] = '\xFE';
             return v;
         }(),
         2 * size},
        {"nothing sampled (the file could not be read)", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(decodingBytesForetold(c.samples, size), c.extra);
    }
}

// The file is ten times the size of the samples together, so the blocks cannot touch. Its 12 bytes
// more keep the last block, counted back from the end, off a multiple of the block size.
TEST(MemoryFit, ALargeFileIsSampledInBlocksFromItsStartToItsEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString p = dir.filePath(QStringLiteral("large.txt"));
    // Each 4-byte cell holds its own offset / 4, so a sample shows where it was read.
    const qint64 size = 10 * sampleBlocks * sampleBlockBytes + 12;
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i + 4 <= size; i += 4) {
        const quint32 cell = quint32(i / 4);
        // Copied in the machine's own byte order, which does no harm here as the bytes are only
        // compared with themselves.
        memcpy(bytes.data() + i, &cell, 4);
    }
    writeBytes(p, bytes);
    std::vector<SampledBytes> samples;
    ASSERT_TRUE(commonFunctions::SampleFileBytes(p, samples));
    // An ASSERT, because front() and back() below need at least one block.
    ASSERT_EQ(samples.size(), size_t(sampleBlocks));
    EXPECT_EQ(samples.front().offset, 0);
    EXPECT_EQ(samples.back().offset + samples.back().bytes.size(), size) << "the last block ends the file";
    for (size_t k = 0; k < samples.size(); ++k) {
        SCOPED_TRACE(k);
        // The offset a sample reports is checked against the bytes it holds: since the cells all
        // differ, a block read from another place would not match.
        EXPECT_EQ(samples[k].bytes, bytes.mid(samples[k].offset, sampleBlockBytes));
        if (k > 0) EXPECT_GE(samples[k].offset, samples[k - 1].offset + sampleBlockBytes) << "blocks apart";
    }
    // The vector still holds the blocks of the call before, so the next line shows that a failed
    // call empties it and leaves no old samples to foretell from.
    EXPECT_FALSE(commonFunctions::SampleFileBytes(dir.filePath(QStringLiteral("missing.txt")), samples));
    EXPECT_TRUE(samples.empty());
    // The path exists, but it cannot be read as a file, and that has to come back as a failure
    // too.
    EXPECT_FALSE(commonFunctions::SampleFileBytes(dir.path(), samples)) << "a folder";
}
