#pragma once
// A page's base kept in its session folder, so that typed text never depends on a file
// another program may change while the program is down. Pure: Qt6::Core plus POSIX.
//
// After the first edit of a page whose base is a file (too large for the journal to hold a
// copy of), a thread of its own makes the base copy: a reflink clone (FICLONE) of the file
// where the filesystem has it and the clone's bytes hash to what the page was loaded from;
// else the page's loaded text itself (shared, never changed) written out at disk speed;
// else the file read and written, its bytes checked against the base's hash. The copy is
// written under a temporary name, synced and renamed; only then does the journal get its
// BaseCopy record, so a kill during the copy leaves the journal as it was without one.
//
// Sizes are bytes. Failure: nothing throws; a copy that cannot be made says why and leaves
// no file behind (a kill may leave a "*.part" file, which no record names).
#include "base/executor.h"
#include "base/progress.h"
#include "recovery/core/record.h"
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace recovery {

// Free space left over beyond a copy before one is started: the journal itself must still fit.
constexpr qint64 baseCopyHeadroom = qint64(64) << 20;

// What a base copy is made from.
struct BaseCopySource {
    QString path;         // the base's file; empty when there is none to clone or read
    FileIdentity file;    // its identity when the base was taken (the record names it)
    bool hashKnown = false;
    quint64 hash = 0;     // of its bytes then
    QByteArray text;      // the page's decoded text as loaded; null when not kept
};

struct BaseCopyOutcome {
    bool ok = false;
    BaseCopyRef ref;        // when ok
    bool cancelled = false;
    bool noSpace = false;   // not started: the folder lacks the free space (error says how much)
    QString error;          // why not, a clause for the user ("it could not be written (...)"); empty when cancelled
};

// Ways a copy may be made, for tests that take one path on purpose: Any clones where it can
// and writes past the page cache where it can; NoClone never clones; CachedOnly neither
// clones nor writes past the cache (the way of a filesystem without O_DIRECT).
enum class BaseCopyWays { Any, NoClone, CachedOnly };

// For tests: called before each read of the file while it is read and written (with the
// bytes read so far, 0 first), so a test can change the file in the middle of a copy.
using BaseCopyReadProbe = std::function<void(qint64 bytesRead)>;

// Makes `name` in `folder` from `source` (see the header comment for the order of ways),
// synced with its folder. `headroom`: the free space that must be left after it. A file
// read whose bytes do not hash to the source's hash is refused ("the file changed while it
// was copied" when its identity moved during the read, else "... before it could be
// copied"), however its size and mtime look.
BaseCopyOutcome makeBaseCopy(const QString& folder, const QString& name, const BaseCopySource& source,
                             const std::atomic<bool>* cancel = nullptr, BaseCopyWays ways = BaseCopyWays::Any,
                             qint64 headroom = baseCopyHeadroom, const BaseCopyReadProbe& probe = {});

// Whether `folder`'s filesystem clones a file with FICLONE (tried on a file of its own).
bool folderClones(const QString& folder);

// A fresh file name for a base copy: "base-" and 16 random hex digits (unique across the
// sessions, so a copy keeps its name when its journal moves to another session).
QString newBaseCopyName();

// The page text of `r`'s base from its base copy in `sessionFolder`: the file's size and hash
// as recorded, decoded as Open decodes when it holds the file's bytes, and of the base's
// length. False with `why` (a phrase: "its base copy ... is missing") when there is none or
// it does not hold what its record says; `text` is then left as it was. Only reads.
bool readBaseCopy(const QString& sessionFolder, const Replay& r, QByteArray& text, QString& why,
                  const Progress& progress = {});

// The names of the base copies a journal's sound records name, in order (read from the
// records' headers; the texts are not read).
QStringList baseCopyNames(QByteArrayView journal);

// One thread that makes base copies, one at a time, in the order asked. `done` hears each
// outcome on that thread (cancelled ones included), with the job's key and generation. The
// constructor throws std::system_error when the thread cannot start (base/executor.h).
class BaseCopier {
public:
    struct Job {
        QString key;            // whose copy (a journal's name): cancel() names it
        quint64 generation = 0; // the caller's, handed back
        QString folder, name;
        BaseCopySource source;
    };
    using Done = std::function<void(const Job&, const BaseCopyOutcome&)>;
    explicit BaseCopier(Done done);
    ~BaseCopier();  // cancels what runs and what waits (each told as cancelled), then stops
    BaseCopier(const BaseCopier&) = delete;
    BaseCopier& operator=(const BaseCopier&) = delete;

    void start(Job job);
    // The jobs of `key` are dropped (told as cancelled); one under way stops within a piece.
    void cancel(const QString& key);
    // Blocks until no job waits or runs (tests, benchmarks).
    void waitIdle();

private:
    void run();
    Done done_;
    std::mutex m_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    QString running_;  // the key of the job under way; empty when none
    bool stopping_ = false;
    std::atomic<bool> cancelRunning_{false};
    base::Thread thread_;  // the one long-lived thread of this client (base/executor.h)
};

}  // namespace recovery
