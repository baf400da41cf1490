#pragma once
#include <QString>
#include <QtGlobal>

// Commands compute their whole result before they write the page, so a shortage of memory
// (std::bad_alloc) leaves the page as it was; the event dispatch guard reports it with
// this message.
const QString& notEnoughMemoryMessage();

// Called by a command just before it allocates `bytes` for its result. Real shortages are
// thrown by the allocation itself; this seam lets a test make one chosen large allocation
// fail as a real one would (std::bad_alloc).
void beforeLargeAllocation(qint64 bytes);

// For tests: the next beforeLargeAllocation of at least `minBytes` throws std::bad_alloc,
// once. A negative value disarms it.
void failNextLargeAllocation(qint64 minBytes);

// Asks the kernel to back the 2 MB-aligned middle of a fresh buffer of `bytes` with large
// pages where it does so only when asked: else filling a large buffer takes a page fault
// every small page, much of the time of reading a cached file into it. A hint; nothing
// changes where it is not heeded.
void preferLargePages(char* data, qint64 bytes);

// Under an address-space limit (RLIMIT_AS, `prlimit --as`), has every thread allocate from
// one arena: glibc gives each thread that allocates an arena of its own and reserves 64 MB
// of address space for each, so a fresh window with its pool threads took several times
// the address space of one arena, and under a tight limit threads failed to
// start and the accessibility bridge did not answer. Called first thing in main, before
// any thread runs. True when it took effect; without a limit (or glibc) nothing changes.
bool fitAllocatorToAddressSpaceLimit();
