/*
 * Lets a large allocation be made to fail once on demand, and holds the message for running out of
 * memory.
 */
#include "app/core/allocation.h"
#include <atomic>
#include <new>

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
    // Disarmed before throwing, so only one allocation fails.
    armedAt.store(-1);
    throw std::bad_alloc();
}

void failNextLargeAllocation(qint64 minBytes) { armedAt.store(minBytes < 0 ? -1 : minBytes); }
