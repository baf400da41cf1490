// Parts of work on a few threads, waited for in order.
#include "files/core/parts.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

bool runParts(qsizetype parts, const std::function<bool(qsizetype)>& work,
              const std::function<bool(qsizetype)>& beforeWaiting) {
    if (parts <= 0) return true;
    // Eight threads read a cached 1 GB file at about the memory's speed; more only contend.
    const qsizetype threads =
        std::min<qsizetype>({parts, 8, qsizetype(std::max(1u, std::thread::hardware_concurrency()))});
    enum : char { pending, done, failed, outOfMemory };
    std::vector<char> state(size_t(parts), pending);
    std::mutex m;
    std::condition_variable cv;
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stop{false};
    bool anyFailed = false;
    auto worker = [&] {
        while (!stop.load(std::memory_order_relaxed)) {
            const qsizetype k = next.fetch_add(1);
            if (k >= parts) return;
            char r;
            try {
                r = work(k) ? done : failed;
            } catch (const std::bad_alloc&) {
                r = outOfMemory;
            }
            {
                const std::lock_guard<std::mutex> lock(m);
                state[size_t(k)] = r;
                if (r != done) anyFailed = true;
            }
            if (r != done) stop = true;
            cv.notify_all();
        }
    };
    std::vector<std::thread> pool;
    if (threads > 1) {
        try {
            for (qsizetype t = 0; t < threads; ++t) pool.emplace_back(worker);
        } catch (const std::system_error&) {
            // No more threads to be had: those made do the work.
        }
    }
    if (pool.empty()) {
        for (qsizetype k = 0; k < parts; ++k)
            if (!beforeWaiting(k) || !work(k)) return false;
        return true;
    }
    bool ok = true, memory = false;
    for (qsizetype k = 0; k < parts && ok; ++k) {
        if (!beforeWaiting(k)) {
            ok = false;
            break;
        }
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return state[size_t(k)] != pending || anyFailed; });
        if (state[size_t(k)] != done) {
            ok = false;
            memory = std::find(state.begin(), state.end(), char(outOfMemory)) != state.end();
        }
    }
    stop = true;
    for (std::thread& t : pool) t.join();
    if (memory) throw std::bad_alloc();
    return ok;
}
