#pragma once
// The one place background work starts threads: a task whose result is waited for, tasks
// taken one at a time in order, a long-lived thread for a client that runs its own loop (the
// journal's writer, the base copier), and parallelFor (base/parallel.h) on top. Pure: the
// standard library and QtGlobal only. Counts are threads, sizes bytes.
//
// A thread that cannot start (std::system_error, as under a process limit, or refused by
// limitThreadStarts) never loses work without its caller knowing:
// * a Task keeps its work and runs it on the thread that waits for it (onThread() says
//   which); one never waited for never runs;
// * a Serial queue that cannot start its thread says so (post() is false) and the task
//   does not run; the caller does without it;
// * a Thread, whose loop no caller can stand in for, throws the std::system_error on;
// * parallelFor goes on with the threads that did start, or on the calling thread alone.
// An exception thrown by a task is kept and thrown again by get(). Nothing runs after the
// handle that owns it has gone: every destructor waits for what it started.
#include <QtGlobal>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace base {

// The threads for work of `shares` parts each worth a thread of its own: one a share, at
// most the machine's cores (asked once) and at most eight, at least one. Eight threads read
// a cached file at about the memory's speed; more only contend.
int threadsFor(qint64 shares);

// Work over bytes (a count, a conversion) takes one thread a bytesPerThread of them: a
// smaller share is not worth a thread of its own.
constexpr qint64 bytesPerThread = qint64(16) << 20;

// For tests: from now on only `n` more threads start (any of the kinds here); every later
// one fails as a real limit makes it fail (std::system_error). A negative n lifts the limit.
void limitThreadStarts(int n);

// A thread started through the limit above; throws std::system_error when it cannot start.
std::thread startThread(std::function<void()> body);

// A thread for a client's own loop, joined by join() or at the latest by the destructor
// (the client makes its loop end first). Throws std::system_error when it cannot start.
class Thread {
public:
    explicit Thread(std::function<void()> body) : thread_(startThread(std::move(body))) {}
    ~Thread() { join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;
    void join() {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// The untyped core of Task: work on a thread of its own, or kept for wait().
class Background {
public:
    Background() = default;
    explicit Background(std::function<void()> work);
    ~Background() { join(); }
    Background(Background&& o) : work_(std::exchange(o.work_, nullptr)), thread_(std::move(o.thread_)) {}
    Background& operator=(Background&& o) {
        join();
        work_ = std::exchange(o.work_, nullptr);
        thread_ = std::move(o.thread_);
        return *this;
    }
    bool valid() const { return thread_.joinable() || bool(work_); }
    bool onThread() const { return thread_.joinable(); }
    void wait();  // joins the thread, or runs the kept work here (once)

private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    std::function<void()> work_;  // when no thread could start, until wait()
    std::thread thread_;
};

// The result of work started with runInBackground. get() waits and gives it (or throws what
// the work threw); a later get() gives the same. wait() only waits. Moving keeps the work
// where it runs; a handle assigned over or destroyed first waits for work on a thread.
template <class T>
class Task {
public:
    Task() = default;
    ~Task() { join(); }
    Task(Task&&) = default;
    Task& operator=(Task&& o) {
        join();
        run_ = std::move(o.run_);
        out_ = std::move(o.out_);
        return *this;
    }
    bool valid() const { return bool(out_); }
    bool onThread() const { return run_.onThread(); }
    void wait() { run_.wait(); }
    T& get() {
        run_.wait();
        if (out_->error) std::rethrow_exception(out_->error);
        return *out_->value;
    }

private:
    template <class F>
    friend auto runInBackground(F&& work) -> Task<std::invoke_result_t<F&>>;
    struct Out {
        std::optional<T> value;
        std::exception_ptr error;
    };
    void join() {
        if (run_.onThread()) run_.wait();
    }
    std::unique_ptr<Out> out_;  // where the work leaves its result; it stays put when moved
    Background run_;
};

// `work` runs on a thread of its own, or when none can start, on the caller when waited for.
// Its result type must not be void (a bool that says it ran will do).
template <class F>
auto runInBackground(F&& work) -> Task<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    static_assert(!std::is_void_v<T>, "a task gives a result");
    Task<T> t;
    t.out_ = std::make_unique<typename Task<T>::Out>();
    auto* out = t.out_.get();
    t.run_ = Background([out, w = std::forward<F>(work)]() mutable {
        try {
            out->value.emplace(w());
        } catch (...) {
            out->error = std::current_exception();
        }
    });
    return t;
}

// Tasks run one at a time, in the order posted, on one thread started when the first is
// posted and ended when the queue runs empty (so an idle queue holds no thread). A task keeps
// its errors itself; one that throws anyway is named in the log and the next goes on.
class Serial {
public:
    Serial() = default;
    ~Serial() { waitIdle(); }  // what is posted runs first
    Serial(const Serial&) = delete;
    Serial& operator=(const Serial&) = delete;
    // False when no thread could start for it: `task` then has not run and never will.
    bool post(std::function<void()> task);
    // Blocks until every task posted so far has run.
    void waitIdle();

private:
    void drain();
    std::mutex m_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool draining_ = false;
    std::thread thread_;  // the last one started; joined before the next starts
};

}  // namespace base
