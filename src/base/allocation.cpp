/*
 * Supports commands that need large buffers: a process-wide one-shot threshold makes a chosen
 * allocation fail, and two platform calls tune how memory is mapped, doing nothing where the
 * platform lacks them.
 */
#include "base/allocation.h"
#include <atomic>
#include <new>
#ifdef Q_OS_UNIX
#include <sys/mman.h>
#include <sys/resource.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {
std::atomic<qint64> armedAt{-1};
}

const QString& notEnoughMemoryMessage() {
    static const QString s = QStringLiteral("There is not enough memory to finish this command.");
    return s;
}

void beforeLargeAllocation(qint64 bytes) {
    const qint64 at = armedAt.load();
    if (at < 0 || bytes < at) return;
    // Disarmed before the throw, so only one call fails and a retry gets through.
    armedAt.store(-1);
    throw std::bad_alloc();
}

void failNextLargeAllocation(qint64 minBytes) { armedAt.store(minBytes < 0 ? -1 : minBytes); }

void preferLargePages(char* data, qint64 bytes) {
#ifdef MADV_HUGEPAGE
    constexpr quintptr large = quintptr(2) << 20;
    // The start rounds up and the end rounds down: 6 MB at address 3 MB gives the range 4 MB to 8
    // MB, while 1 MB there gives an empty range and no call.
    const quintptr from = (quintptr(data) + large - 1) & ~(large - 1);
    const quintptr to = (quintptr(data) + quintptr(bytes)) & ~(large - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_HUGEPAGE);  // may be refused
#else
    (void)data;
    (void)bytes;
#endif
}

bool fitAllocatorToAddressSpaceLimit() {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
    rlimit r{};
    if (getrlimit(RLIMIT_AS, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return false;
    return mallopt(M_ARENA_MAX, 1) == 1;
#else
    return false;
#endif
}
