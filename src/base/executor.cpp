/*
 * Runs work on other threads and copes when one cannot be started. Background and Serial both go
 * through startThread(), whose std::system_error picks the fallback: Background keeps the work for
 * wait() to run, Serial refuses the task. Serial's queue, flag and thread are handled under m_.
 */
#include "base/executor.h"
#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>

namespace base {

namespace {

std::atomic<int> startsLeft{-1};  // negative: no limit

}  // namespace

int threadsFor(qint64 shares) {
    static const qint64 cores = qint64(std::max(1u, std::thread::hardware_concurrency()));
    // 3 shares on 16 cores give 3 threads, 100 give 8, and 0 still gives 1.
    return int(std::clamp<qint64>(std::min(shares, cores), 1, 8));
}

void limitThreadStarts(int n) { startsLeft.store(n < 0 ? -1 : n); }

std::thread startThread(std::function<void()> body) {
    for (int left = startsLeft.load(); left >= 0;) {
        if (left == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "thread start refused for a test");
        // A failed exchange reloads left, so the loop tests for zero again before another try.
        if (startsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    return std::thread(std::move(body));
}

Background::Background(std::function<void()> work) {
    try {
        // Passes a copy, since work must still be whole for the catch below.
        thread_ = startThread(work);
    } catch (const std::system_error&) {
        work_ = std::move(work);  // no thread to be had: the waiter runs it
    }
}

void Background::wait() {
    if (thread_.joinable()) {
        thread_.join();
    } else if (work_) {
        // Emptied before it runs, so a second wait() does not run it again.
        const std::function<void()> work = std::exchange(work_, nullptr);
        work();
    }
}

bool Serial::post(std::function<void()> task) {
    std::lock_guard<std::mutex> l(m_);
    tasks_.push_back(std::move(task));
    // The running drain() checks the queue under this lock before it ends, so it will take this
    // task.
    if (draining_) return true;
    // The last thread set draining_ false as its last step under the lock: it is done.
    if (thread_.joinable()) thread_.join();
    try {
        thread_ = startThread([this] { drain(); });
    } catch (const std::system_error&) {
        tasks_.pop_back();
        return false;
    }
    draining_ = true;
    return true;
}

void Serial::drain() {
    std::unique_lock<std::mutex> l(m_);
    while (!tasks_.empty()) {
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        // Unlocked while the task runs, so post() need not wait for it.
        l.unlock();
        try {
            task();
        } catch (const std::exception& e) {
            qWarning("scrivlet: a background task stopped: %s", e.what());
        } catch (...) {
            qWarning("scrivlet: a background task stopped with an unknown exception");
        }
        l.lock();
    }
    draining_ = false;
    idle_.notify_all();
}

void Serial::waitIdle() {
    std::unique_lock<std::mutex> l(m_);
    idle_.wait(l, [&] { return !draining_; });
    if (thread_.joinable()) thread_.join();
}

}  // namespace base
