#include "base/parallel.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace base {

bool parallelFor(qsizetype parts, int threads, const std::function<bool(qsizetype)>& work,
                 const std::function<bool(qsizetype)>& follow, int followEveryMs) {
    if (parts <= 0) return true;
    const qsizetype wanted = std::min<qsizetype>(parts, std::max(threads, 1));
    // For 10 parts and 4 threads this is 3 helpers without follow, as the caller works too, and 4
    // with it.
    const qsizetype helpers = wanted <= 1 ? 0 : follow ? wanted : wanted - 1;

    std::atomic<qsizetype> next{0};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable cv;
    std::vector<char> finished(follow ? size_t(parts) : 0, 0);  // guarded by m
    bool failed = false;                                        // guarded by m
    std::exception_ptr error;                                   // guarded by m

    // One part; false when it failed or threw.
    auto runOne = [&](qsizetype k) {
        bool ok = false;
        std::exception_ptr thrown;
        try {
            ok = work(k);
        } catch (...) {
            thrown = std::current_exception();
        }
        if (!ok) stop = true;
        {
            // Marks are set under the lock the follower waits with, so it cannot miss the wake-up
            // between its check and its sleep.
            const std::lock_guard<std::mutex> lock(m);
            if (follow) finished[size_t(k)] = 1;
            if (!ok) failed = true;
            if (thrown && !error) error = thrown;
        }
        if (follow) cv.notify_all();
        return ok;
    };
    auto takeParts = [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            // The counter may run past parts, once for each thread that finds nothing left; such a
            // number is just dropped.
            const qsizetype k = next.fetch_add(1);
            if (k >= parts) return;
            runOne(k);
        }
    };

    std::vector<std::thread> pool;
    // Room is reserved up front so that push_back never has to reallocate while threads are
    // already running.
    pool.reserve(size_t(std::max<qsizetype>(helpers, 0)));
    for (qsizetype t = 0; t < helpers; ++t) {
        try {
            pool.push_back(startThread(takeParts));
        } catch (const std::system_error&) {
            break;  // no more threads to be had: those that started share the work
        }
    }
    auto joinAll = [&] {
        // On a normal finish this cuts nothing short: the flag is read only before a part is
        // claimed, and a claimed part runs to its end.
        stop = true;
        for (std::thread& t : pool) t.join();
    };

    bool followed = true;
    try {
        if (!follow) {
            takeParts();
        } else if (pool.empty()) {
            for (qsizetype k = 0; k < parts; ++k) {
                if (!follow(k)) {
                    followed = false;
                    break;
                }
                if (!runOne(k)) break;
            }
        } else {
            for (qsizetype k = 0; k < parts && followed; ++k) {
                if (!follow(k)) {
                    followed = false;
                    break;
                }
                std::unique_lock<std::mutex> lock(m);
                // A failure also ends the wait, because part k may never begin once stop is set.
                auto ready = [&] { return finished[size_t(k)] != 0 || failed; };
                if (followEveryMs <= 0) {
                    cv.wait(lock, ready);
                } else {
                    while (!cv.wait_for(lock, std::chrono::milliseconds(followEveryMs), ready)) {
                        // The lock is released during follow so that workers can record finished
                        // parts meanwhile.
                        lock.unlock();
                        followed = follow(k);
                        lock.lock();
                        if (!followed) break;
                    }
                }
                if (failed) break;
            }
        }
    } catch (...) {
        // Destroying a thread that was not joined would end the program, so an exception from
        // follow waits here too.
        joinAll();
        throw;
    }
    joinAll();
    // Read without the lock, as no worker is left; an exception takes precedence over a false
    // return.
    if (error) std::rethrow_exception(error);
    return followed && !failed;
}

}  // namespace base
