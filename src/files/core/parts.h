#pragma once
// Work in parts on several threads, followed in order by the caller's thread: the file read
// and its line-break conversion, one part of a few MB each. Pure: Qt6::Core only.
#include <QtGlobal>
#include <functional>

// Runs work(k) for every k in [0, parts), up to eight parts at a time on threads of their
// own (base/parallel.h; a single part, or every part when no thread can be started, on the
// caller's thread). Before it waits for part k the caller's thread asks beforeWaiting(k)
// whether to go on; parts are waited for in order, so a report made there sees parts
// 0..k-1 done. False from beforeWaiting (Cancel) or from a
// work(k) (an error the work keeps itself) stops it: no new part begins, the running ones
// finish, and false is returned. A std::bad_alloc thrown by a part is thrown again here
// once every thread has stopped.
bool runParts(qsizetype parts, const std::function<bool(qsizetype)>& work,
              const std::function<bool(qsizetype)>& beforeWaiting);
