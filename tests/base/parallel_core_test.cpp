// The one parallel-for: every part runs once, in either mode, with as many threads as could
// start; a thread that cannot start means fewer threads and the same result, both through
// the test seam and under a real process limit; a failing or throwing part, or a follow
// that says stop, ends the work with no part left running. And the three long jobs that
// spread over threads give the same result when threads are refused.
#include "base/parallel.h"
#include "files/core/textfile.h"
#include "format/core/textcase.h"
#include "support/files.h"
#include "text/document.h"
#include "text/spans.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// While alive, parallelFor may start only `n` more threads (negative: any number).
struct ThreadStarts {
    explicit ThreadStarts(int n) { base::limitThreadStarts(n); }
    ~ThreadStarts() { base::limitThreadStarts(-1); }
};

// What a run did: how often each part ran, on which threads, and the parts running now.
struct Trace {
    explicit Trace(qsizetype parts) : runs(size_t(parts)) {}
    std::vector<std::atomic<int>> runs;
    std::atomic<int> running{0};
    std::mutex m;
    std::set<std::thread::id> threads;
    // The work of part k: a short pause so that every thread started gets parts.
    bool run(qsizetype k) {
        ++running;
        {
            const std::lock_guard<std::mutex> lock(m);
            threads.insert(std::this_thread::get_id());
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        ++runs[size_t(k)];
        --running;
        return true;
    }
    bool eachOnce() const {
        for (const std::atomic<int>& r : runs)
            if (r != 1) return false;
        return true;
    }
};

}  // namespace

TEST(ParallelFor, EveryPartRunsOnceWithTheThreadsThatCouldStart) {
    const std::thread::id caller = std::this_thread::get_id();
    for (const bool follow : {false, true})
        for (const int threads : {1, 3, 8})
            for (const int starts : {-1, 0, 1, 2}) {
                SCOPED_TRACE(testing::Message() << (follow ? "following" : "working") << ", " << threads
                                                << " threads, " << starts << " may start");
                const qsizetype parts = 40;
                Trace t(parts);
                std::vector<qsizetype> followed;
                bool inOrder = true;
                bool ok;
                {
                    const ThreadStarts limit(starts);
                    ok = base::parallelFor(
                        parts, threads, [&](qsizetype k) { return t.run(k); },
                        follow ? std::function<bool(qsizetype)>([&](qsizetype k) {
                            EXPECT_EQ(std::this_thread::get_id(), caller);
                            for (qsizetype j = 0; j < k; ++j) inOrder &= t.runs[size_t(j)] == 1;
                            followed.push_back(k);
                            return true;
                        })
                               : std::function<bool(qsizetype)>());
                }
                EXPECT_TRUE(ok);
                EXPECT_TRUE(t.eachOnce());
                EXPECT_EQ(t.running, 0);
                // The calling thread works unless it follows; helpers are at most those let start.
                const size_t helpersAllowed =
                    size_t(std::min(starts < 0 ? threads : starts, follow ? threads : threads - 1));
                const bool callerWorks = !follow || helpersAllowed == 0 || threads == 1;
                EXPECT_EQ(t.threads.count(caller) == 1, callerWorks);
                EXPECT_LE(t.threads.size(), helpersAllowed + (callerWorks ? 1 : 0));
                if (threads == 1 || starts == 0) EXPECT_EQ(t.threads, std::set<std::thread::id>{caller});
                if (follow) {
                    std::vector<qsizetype> each(static_cast<size_t>(parts));
                    for (qsizetype k = 0; k < parts; ++k) each[size_t(k)] = k;
                    EXPECT_EQ(followed, each);
                    EXPECT_TRUE(inOrder) << "follow(k) came before parts 0..k-1 were done";
                }
            }
}

TEST(ParallelFor, AFailureOrAStopEndsTheWorkWithNothingLeftRunning) {
    for (const int starts : {-1, 0, 2})
        for (const bool follow : {false, true}) {
            SCOPED_TRACE(testing::Message() << starts << " may start, " << (follow ? "following" : "working"));
            const ThreadStarts limit(starts);
            const qsizetype parts = 200;
            {  // part 5 fails
                Trace t(parts);
                qsizetype lastFollowed = -1;
                const bool ok = base::parallelFor(
                    parts, 4, [&](qsizetype k) { return t.run(k) && k != 5; },
                    follow ? std::function<bool(qsizetype)>([&](qsizetype k) { return lastFollowed = k, true; })
                           : std::function<bool(qsizetype)>());
                EXPECT_FALSE(ok);
                EXPECT_EQ(t.running, 0);
                EXPECT_EQ(t.runs[5], 1);
                int ran = 0;
                for (const std::atomic<int>& r : t.runs) ran += r;
                EXPECT_LT(ran, parts) << "parts went on after a failure";
                EXPECT_LE(lastFollowed, 5);
            }
            {  // part 3 runs out of memory
                Trace t(parts);
                EXPECT_THROW(base::parallelFor(parts, 4,
                                               [&](qsizetype k) {
                                                   t.run(k);
                                                   if (k == 3) throw std::bad_alloc();
                                                   return true;
                                               },
                                               follow ? std::function<bool(qsizetype)>([](qsizetype) { return true; })
                                                      : std::function<bool(qsizetype)>()),
                             std::bad_alloc);
                EXPECT_EQ(t.running, 0);
            }
            if (follow) {  // Cancel before part 2 is waited for
                Trace t(parts);
                EXPECT_FALSE(base::parallelFor(
                    parts, 4, [&](qsizetype k) { return t.run(k); }, [](qsizetype k) { return k < 2; }));
                EXPECT_EQ(t.running, 0);
                EXPECT_EQ(t.runs[0] + t.runs[1], 2);
            }
        }
}

TEST(ParallelFor, AWaitIsFollowedAgainAtItsInterval) {
    // Part 0 goes on until follow(0) has been asked four times (a part that is not let go
    // within 5 s fails); part 1 is quick.
    std::atomic<bool> release{false};
    std::vector<qsizetype> asked;
    const bool ok = base::parallelFor(
        2, 2,
        [&](qsizetype k) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (k == 0 && !release)
                if (std::chrono::steady_clock::now() > until) return false;
            return true;
        },
        [&](qsizetype k) {
            asked.push_back(k);
            if (asked.size() == 4) release = true;
            return true;
        },
        5);
    EXPECT_TRUE(ok);
    ASSERT_GE(asked.size(), 5u);
    EXPECT_EQ(std::vector<qsizetype>(asked.begin(), asked.begin() + 4), std::vector<qsizetype>(4, 0));
    EXPECT_EQ(asked.back(), 1);
}

TEST(ParallelFor, ThreadsForAShareOfWorkAreBetweenOneAndEight) {
    const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
    const struct {
        qint64 shares;
        int want;
    } rows[] = {{-3, 1}, {0, 1}, {1, 1}, {2, std::min(2, cores)}, {7, std::min(7, cores)}, {1000, std::min(8, cores)}};
    for (const auto& r : rows) EXPECT_EQ(base::threadsFor(r.shares), r.want) << r.shares;
}

// Open's read in parts, the census of a load and the case conversion in ranges, each run
// with threads refused, against the same work with every thread it asked for.
TEST(ParallelFor, LongWorkGivesTheSameResultWithThreadsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // LF breaks: the read in parts, then the conversion to CR LF in parts.
    QByteArray file;
    for (int i = 0; file.size() < progressStepBytes * 5 + 777; ++i)
        file += "line " + QByteArray::number(i) + " caf\xc3\xa9 \xf0\x9f\x98\x80\n";
    const QString path = dir.filePath(QStringLiteral("parts.txt"));
    writeBytes(path, file);
    // 40 MB of one 5-byte, 4-unit line: counted on several threads.
    const qint64 lines = (qint64(40) << 20) / 5;
    const QByteArray page = QByteArray("ab\xc3\xa9\n").repeated(qsizetype(lines));
    ASSERT_GE(base::threadsFor(page.size() >> 24), std::min(2u, std::thread::hardware_concurrency()));
    const QByteArray mixed = file.left(3 << 20);
    QByteArray oneRange;
    bool changed = false;
    ASSERT_TRUE(convertCaseUtf8(CaseKind::Title, text::spansOf(mixed), oneRange, changed, {}, 1));

    DecodedFile all;
    QString error;
    ASSERT_TRUE(commonFunctions::ReadTextFile(path, all, error)) << error.toStdString();
    ASSERT_EQ(all.text.size(), file.size() + file.count('\n'));

    for (const int starts : {0, 1, 3}) {
        SCOPED_TRACE(testing::Message() << starts << " threads may start");
        const ThreadStarts limit(starts);
        DecodedFile d;
        ASSERT_TRUE(commonFunctions::ReadTextFile(path, d, error)) << error.toStdString();
        EXPECT_TRUE(d.text == all.text);

        text::Document doc;
        doc.load(page);
        EXPECT_EQ(doc.lineCount(), lines + 1);
        EXPECT_EQ(doc.utf16Length(), lines * 4);
        EXPECT_EQ(doc.lineStartByte(lines - 1), (lines - 1) * 5);
        EXPECT_EQ(doc.lineOfUtf16(lines * 2 + 1), lines / 2);

        QByteArray ranges;
        ASSERT_TRUE(convertCaseUtf8(CaseKind::Title, text::spansOf(mixed), ranges, changed, {}, 4));
        EXPECT_TRUE(ranges == oneRange);
    }
}

// A real limit: a child process as an ordinary user with RLIMIT_NPROC at 1, where no thread
// can start. Its exit code says what went wrong.
TEST(ParallelFor, UnderAProcessLimitTheCallingThreadDoesTheWork) {
    QByteArray text;
    for (int i = 0; text.size() < (3 << 20); ++i) text += "word " + QByteArray::number(i) + " \xc3\xa9t\xc3\xa9\r\n";
    QByteArray want;
    bool changed = false;
    ASSERT_TRUE(convertCaseUtf8(CaseKind::Upper, text::spansOf(text), want, changed, {}, 1));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr long nobody = 65534;  // root is exempt from the limit
        if (geteuid() == 0 && (syscall(SYS_setresgid, nobody, nobody, nobody) != 0 ||
                               syscall(SYS_setresuid, nobody, nobody, nobody) != 0))
            _exit(20);
        const rlimit one{1, 1};
        if (setrlimit(RLIMIT_NPROC, &one) != 0) _exit(21);
        try {
            std::thread t([] {});
            t.join();
            _exit(22);  // the limit does not hold here
        } catch (const std::system_error&) {
        }
        for (const bool follow : {false, true}) {
            std::vector<int> runs(16, 0);
            const bool ok = base::parallelFor(
                16, 4,
                [&](qsizetype k) {
                    ++runs[size_t(k)];
                    return true;
                },
                follow ? std::function<bool(qsizetype)>([](qsizetype) { return true; })
                       : std::function<bool(qsizetype)>());
            if (!ok || runs != std::vector<int>(16, 1)) _exit(23);
        }
        try {
            QByteArray got;
            bool c = false;
            if (!convertCaseUtf8(CaseKind::Upper, text::spansOf(text), got, c, {}, 4) || got != want || !c) _exit(24);
        } catch (...) {
            _exit(25);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    const char* why[] = {"could not become the user nobody", "could not set RLIMIT_NPROC",
                         "a thread started under RLIMIT_NPROC 1", "parts missed or ran twice",
                         "the case conversion went wrong", "the case conversion threw"};
    const int code = WEXITSTATUS(status);
    EXPECT_EQ(code, 0) << (code >= 20 && code <= 25 ? why[code - 20] : "unexpected exit");
}
