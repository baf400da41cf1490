// Parts of work on a few threads, waited for in order.
#include "files/core/parts.h"
#include "base/parallel.h"

bool runParts(qsizetype parts, const std::function<bool(qsizetype)>& work,
              const std::function<bool(qsizetype)>& beforeWaiting) {
    return base::parallelFor(parts, base::threadsFor(parts), work, beforeWaiting);
}
