// The one executor: a task runs once, on a thread of its own or, when none can start, on the
// thread that waits for it; a queue runs its tasks one at a time in order and says when it
// found no thread; a client's long-lived thread that cannot start is reported, not lost. And
// the users of each kind behave with threads refused as with threads to spare.
#include "base/executor.h"
#include "files/core/contenthash.h"
#include "recovery/core/basecopy.h"
#include "recovery/core/pagejournal.h"
#include "recovery/core/restore.h"
#include "recovery/core/writer.h"
#include "support/files.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// While alive, only `n` more threads may start (negative: any number).
struct ThreadStarts {
    explicit ThreadStarts(int n) { base::limitThreadStarts(n); }
    ~ThreadStarts() { base::limitThreadStarts(-1); }
};

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The file keeps the modification time it had: a rewrite that its identity does not show.
void setMtimeNs(const QString& path, qint64 ns) {
    const struct timespec t[2] = {{ns / 1000000000, long(ns % 1000000000)}, {ns / 1000000000, long(ns % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), t, 0), 0);
}

}  // namespace

TEST(Executor, ATaskRunsOnceOnItsThreadOrOnTheWaiterWhenNoneStarts) {
    const std::thread::id caller = std::this_thread::get_id();
    const struct {
        int starts;
        bool throws;
    } rows[] = {{-1, false}, {-1, true}, {1, false}, {0, false}, {0, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.starts << " may start, " << (r.throws ? "throws" : "returns"));
        const ThreadStarts limit(r.starts);
        std::atomic<int> runs{0};
        std::thread::id ranOn;
        base::Task<int> t = base::runInBackground([&] {
            ranOn = std::this_thread::get_id();
            ++runs;
            if (r.throws) throw std::runtime_error("the work failed");
            return 42;
        });
        EXPECT_TRUE(t.valid());
        EXPECT_EQ(t.onThread(), r.starts != 0);
        if (!t.onThread()) {
            pause(20);
            EXPECT_EQ(runs, 0) << "work with no thread ran before it was waited for";
        }
        for (int twice = 0; twice < 2; ++twice) {
            if (r.throws)
                EXPECT_THROW(t.get(), std::runtime_error);
            else
                EXPECT_EQ(t.get(), 42);
        }
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(ranOn == caller, r.starts == 0);
    }
}

TEST(Executor, AHandleThatGoesWaitsForItsWorkOrDropsWorkThatNeverStarted) {
    for (const int starts : {-1, 0}) {
        SCOPED_TRACE(testing::Message() << starts << " may start");
        const ThreadStarts limit(starts);
        std::atomic<bool> done{false};
        {
            base::Task<bool> t = base::runInBackground([&] {
                pause(50);
                return done = true;
            });
        }
        EXPECT_EQ(done.load(), starts != 0) << "the work ran on after its handle, or work with no thread ran";

        // Assigned over: the first work finishes (its result kept where it was) before the
        // second takes the handle; moved, the work's result follows the handle.
        std::atomic<bool> firstDone{false};
        base::Task<int> t = base::runInBackground([&] {
            pause(50);
            firstDone = true;
            return 1;
        });
        t = base::runInBackground([] { return 2; });
        EXPECT_EQ(firstDone.load(), starts != 0);
        base::Task<int> moved = std::move(t);
        EXPECT_FALSE(t.valid());
        EXPECT_EQ(moved.get(), 2);
    }
}

TEST(Executor, ASerialQueueRunsItsTasksOneAtATimeInOrder) {
    const std::thread::id caller = std::this_thread::get_id();
    base::Serial q;
    std::atomic<int> running{0}, most{0};
    std::vector<int> order;  // written by one task at a time
    std::atomic<bool> onCaller{false};
    for (int round = 0; round < 2; ++round) {  // the second after the queue ran empty
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(q.post([&, i] {
                most = std::max(most.load(), ++running);
                onCaller = onCaller || std::this_thread::get_id() == caller;
                if (i == 7) {
                    --running;
                    throw std::runtime_error("a task that fails");
                }
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                order.push_back(round * 100 + i);
                --running;
            }));
        q.waitIdle();
    }
    std::vector<int> want;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 20; ++i)
            if (i != 7) want.push_back(round * 100 + i);
    EXPECT_EQ(order, want) << "out of order, lost after a throw, or not waited for";
    EXPECT_EQ(most, 1);
    EXPECT_FALSE(onCaller);
}

TEST(Executor, ASerialQueueWithNoThreadSaysSoAndRunsNothing) {
    std::atomic<int> runs{0};
    {
        const ThreadStarts limit(1);
        base::Serial q;
        EXPECT_TRUE(q.post([&] {
            pause(30);
            ++runs;
        }));
        EXPECT_TRUE(q.post([&] { ++runs; })) << "a busy queue needs no second thread";
        q.waitIdle();
        EXPECT_EQ(runs, 2);
        // Idle, it holds no thread: the next task needs a start, and none is left.
        EXPECT_FALSE(q.post([&] { ++runs; }));
        q.waitIdle();
        EXPECT_EQ(runs, 2);
    }
    // The destructor runs what is posted before it returns.
    std::atomic<bool> ran{false};
    {
        base::Serial q;
        EXPECT_TRUE(q.post([&] {
            pause(30);
            ran = true;
        }));
    }
    EXPECT_TRUE(ran);
}

TEST(Executor, AClientsThreadThatCannotStartIsReported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    {
        std::thread::id ranOn;
        base::Thread t([&] { ranOn = std::this_thread::get_id(); });
        t.join();
        EXPECT_NE(ranOn, std::thread::id());
        EXPECT_NE(ranOn, std::this_thread::get_id());
    }
    const ThreadStarts limit(0);
    bool ran = false;
    EXPECT_THROW(base::Thread([&] { ran = true; }), std::system_error);
    EXPECT_FALSE(ran);
    EXPECT_THROW(recovery::Writer w(dir.path()), std::system_error);
    EXPECT_THROW(recovery::BaseCopier c([](const recovery::BaseCopier::Job&, const recovery::BaseCopyOutcome&) {}),
                 std::system_error);
}

// A journal of the older kind hashes its file on a thread of its own beside the read; with
// no thread it hashes and then reads. Either way the file is judged by its bytes and the
// progress runs once to its end.
TEST(Executor, TheRestoresHashBesideTheReadJudgesAlikeWithNoThread) {
    using namespace recovery;
    QByteArray bytes;
    while (bytes.size() < 2 * contentHashPartBytes + 999) bytes += "a line to be hashed beside the read\n";
    QByteArray text = bytes;  // as the page holds it
    text.replace("\n", "\r\n");
    for (const int starts : {-1, 0})
        for (const bool rewritten : {false, true}) {
            SCOPED_TRACE(testing::Message() << starts << " may start, " << (rewritten ? "rewritten" : "unchanged"));
            QTemporaryDir tmp;
            const QString path = tmp.filePath(QStringLiteral("big.txt"));
            writeBytes(path, bytes);
            const FileIdentity id = fileIdentityOf(path);
            ASSERT_TRUE(id.known);
            Base b = makeBase(id, text);
            b.hasCopy = true;
            b.copy = text;
            const Replay r = readJournal(encodeBase(1, b, true) +
                                         encodeFileHash(2, id, contentHashOf(bytes, HashKind::Whole), HashKind::Whole) +
                                         encodeInsert(3, 0, "!"));
            ASSERT_TRUE(r.base.hashKnown);
            if (rewritten) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                ASSERT_TRUE(f.seek(bytes.size() / 2));
                ASSERT_EQ(f.write("A"), 1);
                f.close();
                setMtimeNs(path, id.mtimeNs);
            }
            qint64 last = -1, total = -1;
            bool backwards = false;
            const ThreadStarts limit(starts);
            const RestoredPage p = restorePage(r, PageFile{path, {TextEncoding::Utf8, false, LineBreaks::LF}},
                                               [&](qint64 done, qint64 of) {
                                                   backwards = backwards || done < last;
                                                   last = done, total = of;
                                                   return true;
                                               });
            EXPECT_EQ(int(p.from), int(rewritten ? RestoredPage::From::FileChangedCopy : RestoredPage::From::File));
            EXPECT_TRUE(p.text() == "!" + text);
            EXPECT_FALSE(backwards);
            EXPECT_EQ(total, 2 * bytes.size());
            EXPECT_EQ(last, total);
        }
}
