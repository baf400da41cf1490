#pragma once
// A journal's edits applied to a byte array: the plain reading of what a replay must give,
// for tests, fuzzers and benchmarks to compare replayOnto (recovery/core/replay.h) against.
//
// Applies edits in order to `text` (a batch whole; an Undo takes the text back to what it
// was before the last step). An edit that does not fit the text (a position or a length past
// its end, an Undo of a step that is not the last) stops it: `text` keeps the steps before
// it, `problem` says so and false is returned. Costs O(text) a batch.
#include "recovery/core/record.h"
#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace recovery {

inline bool applyEdits(QByteArray& text, const std::vector<EditRecord>& edits, QString& problem) {
    QByteArray before;  // the text before the last step, while an Undo may take it back
    quint64 lastStep = 0;
    for (size_t i = 0; i < edits.size(); ++i) {
        const EditRecord& e = edits[i];
        const qint64 size = text.size();
        if (e.kind == EditRecord::Kind::Undo) {
            if (lastStep == 0 || e.undoes != lastStep) {
                problem =
                    QStringLiteral("edit %1 of %2 takes back a step that is not the last").arg(i + 1).arg(edits.size());
                return false;
            }
            std::swap(text, before);
            lastStep = e.sequence;
            continue;
        }
        if (e.kind == EditRecord::Kind::Batch) {
            const Batch& b = *e.batch;
            if (b.count > 0 && b.end > size) {
                problem = QStringLiteral("edit %1 of %2 lies past the end of the text").arg(i + 1).arg(edits.size());
                return false;
            }
            QByteArray out;
            qint64 from = 0;
            Batch::Reader read(b);
            for (BatchEdit x; read.next(x);) {
                out.append(text.constData() + from, qsizetype(x.pos - from));
                out.append(b.insertedOf(x));
                from = x.pos + x.removed;
            }
            out.append(text.constData() + from, qsizetype(size - from));
            before = std::exchange(text, std::move(out));
            lastStep = e.sequence;
            continue;
        }
        lastStep = 0;
        if (e.pos > size || (!e.insert && e.length > size - e.pos)) {
            problem = QStringLiteral("edit %1 of %2 lies past the end of the text").arg(i + 1).arg(edits.size());
            return false;
        }
        if (e.insert)
            text.insert(qsizetype(e.pos), e.bytes);
        else
            text.remove(qsizetype(e.pos), qsizetype(e.length));
    }
    return true;
}

}  // namespace recovery
