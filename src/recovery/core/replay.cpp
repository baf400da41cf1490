#include "recovery/core/replay.h"

namespace recovery {

namespace {
// Edits between two reports: a report costs a call, an edit about a microsecond.
constexpr qint64 editsPerReport = 4096;
}  // namespace

bool replayOnto(text::Document& doc, const Replay& r, const Progress& progress, QString& problem) {
    problem.clear();
    const qint64 total = qint64(r.edits.size());
    qint64 done = 0, nextReport = 0;
    for (const EditRecord& e : r.edits) {
        if (done >= nextReport) {
            if (!keepGoing(progress, done, total)) return false;
            nextReport = done + editsPerReport;
        }
        const qint64 size = doc.byteLength();
        if (e.pos < 0 || e.pos > size || (!e.insert && (e.length < 0 || e.length > size - e.pos))) {
            problem = QStringLiteral("edit %1 of %2 lies past the end of the text").arg(done + 1).arg(total);
            return false;
        }
        if (e.insert)
            doc.replaceBytes(e.pos, 0, e.bytes);
        else
            doc.replaceBytes(e.pos, e.length, {});
        ++done;
    }
    return keepGoing(progress, done, total);
}

}  // namespace recovery
