#pragma once
// The one way long work spreads over threads: a file's read in parts, the census's counts,
// the case conversion's ranges. Parts are numbered from 0. Pure: the standard library and
// QtGlobal only. Its threads start through the executor (base/executor.h), which also holds
// threadsFor (how many to ask for) and limitThreadStarts (the test seam).
#include "base/executor.h"
#include <QtGlobal>
#include <functional>

namespace base {

// Runs work(k) once for every k in [0, parts) on up to `threads` threads, each taking the
// next part, in order of k, as it finishes one. A thread that cannot start
// (std::system_error, as under a process limit) is one thread fewer, never a failure: its
// parts go to the threads that did start, or to the calling thread when none did. Work for
// one thread runs on the calling thread alone.
//
// Without `follow` the calling thread is one of the threads. With it, the calling thread
// follows the parts in order instead of taking any: for k = 0, 1, ... it calls follow(k)
// and then waits for part k, so follow(k) sees parts 0..k-1 done; while one wait lasts it
// calls follow(k) again every `followEveryMs` milliseconds (0: never). When no thread could
// start at all, the calling thread does the parts itself, calling follow(k) before part k.
//
// False from work(k) (an error the work keeps itself) or from follow stops the work: no new
// part begins, the running ones finish, and false is returned. An exception thrown by a
// part (std::bad_alloc, as a rule) stops it the same way and is thrown again here once every
// thread has stopped; when several parts throw, the first. Nothing runs after the return.
bool parallelFor(qsizetype parts, int threads, const std::function<bool(qsizetype)>& work,
                 const std::function<bool(qsizetype)>& follow = {}, int followEveryMs = 0);

}  // namespace base
