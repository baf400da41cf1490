#include "recovery/core/replay.h"
#include <functional>
#include <memory>

namespace recovery {

namespace {
// Edits between two reports: a report costs a call, an edit about a microsecond.
constexpr qint64 editsPerReport = 4096;
// A run of typing gathers no more than this: a large paste stays the journal's own bytes,
// never copied to be added to or cut.
constexpr qint64 gatherBytes = qint64(1) << 20;

// A batch's edits between its marks, each part read on its own.
struct Parts : text::ReplaceBatch::Parts {
    const Batch& b;
    explicit Parts(const Batch& batch) : b(batch) {}
    qsizetype count() const override { return qsizetype(b.marks.size()) + 1; }
    qint64 edits(qsizetype k) const override {
        const qint64 from = k == 0 ? 0 : b.marks[size_t(k - 1)].index;
        const qint64 to = size_t(k) < b.marks.size() ? b.marks[size_t(k)].index : b.count;
        return to - from;
    }
    const text::ReplaceBatch::Measure* measured(qsizetype k) const override {
        return b.measures.size() == b.marks.size() + 1 ? &b.measures[size_t(k)] : nullptr;
    }
    std::unique_ptr<text::ReplaceBatch::Source> open(qsizetype k) const override {
        struct Edits : text::ReplaceBatch::Source {
            const Batch& b;
            Batch::Reader read;
            Edits(const Batch& batch, size_t k) : b(batch), read(batch, k, k + 1) {}
            bool next(qint64& pos, qint64& length, QByteArrayView& utf8) override {
                BatchEdit x;
                if (!read.next(x)) return false;
                pos = x.pos;
                length = x.removed;
                utf8 = b.insertedOf(x);
                return true;
            }
        };
        return std::make_unique<Edits>(b, size_t(k));
    }
};

qint64 unitsOf(const EditRecord& e) { return e.kind == EditRecord::Kind::Batch ? e.batch->count : 1; }
}  // namespace

bool replayOnto(text::Document& doc, const Replay& r, const Progress& progress, QString& problem) {
    problem.clear();
    qint64 total = 0;
    for (const EditRecord& e : r.edits) total += unitsOf(e);
    qint64 done = 0, nextReport = 0;
    // Typing comes as one insert a character, each where the last one ended: such a run is
    // gathered and put in as one edit, not each with its counts and its undo record.
    // Deleting the run's own last bytes (Backspace while typing) takes them off it. The run
    // is in the document before a report, a problem or any other kind of edit, so each of
    // those sees every edit done.
    QByteArray run;
    qint64 runPos = -1;
    const auto flush = [&] {
        if (runPos < 0) return;
        doc.replaceBytes(runPos, 0, run);
        run.clear();
        runPos = -1;
    };
    const std::function<bool()> goOn = [&]() {
        if (done < nextReport) return true;
        flush();
        nextReport = done + editsPerReport;
        return keepGoing(progress, done, total);
    };
    // Problems name the step (a batch counts one), as applyEdits does.
    auto pastTheEnd = [&](size_t i) {
        flush();
        problem = QStringLiteral("edit %1 of %2 lies past the end of the text").arg(i + 1).arg(r.edits.size());
    };
    // The first sequence of the document's last step, when the journal wrote that step as
    // one (a batch or an Undo): only such a step can an Undo record take back.
    quint64 lastStep = 0;
    for (size_t i = 0; i < r.edits.size(); ++i) {
        const EditRecord& e = r.edits[i];
        if (!goOn()) return false;
        if (e.kind != EditRecord::Kind::Plain) flush();
        const qint64 runEnd = runPos + run.size();
        const qint64 size = doc.byteLength() + run.size();  // as if the run were in
        switch (e.kind) {
        case EditRecord::Kind::Plain:
            if (e.pos < 0 || e.pos > size || (!e.insert && (e.length < 0 || e.length > size - e.pos))) {
                pastTheEnd(i);
                return false;
            }
            if (e.insert && runPos >= 0 && e.pos == runEnd && run.size() + e.bytes.size() <= gatherBytes) {
                run += e.bytes;
            } else if (e.insert) {
                flush();
                runPos = e.pos;
                run = e.bytes;
            } else if (runPos >= 0 && e.pos >= runPos && e.pos + e.length == runEnd && run.size() <= gatherBytes) {
                run.chop(qsizetype(e.length));
            } else {
                flush();
                doc.replaceBytes(e.pos, e.length, {});
            }
            lastStep = 0;
            ++done;
            break;
        case EditRecord::Kind::Undo:
            if (lastStep == 0 || e.undoes != lastStep || !doc.canUndo()) {
                problem = QStringLiteral("edit %1 of %2 takes back a step that is not the last")
                              .arg(i + 1)
                              .arg(r.edits.size());
                return false;
            }
            doc.undo();
            lastStep = e.sequence;
            ++done;
            break;
        case EditRecord::Kind::Batch: {
            const Batch& b = *e.batch;
            if (b.count == 0 || b.end > size) {
                pastTheEnd(i);
                return false;
            }
            const BatchEdit& first = b.first;
            if (b.count == 1 && first.pos == 0 && first.removed == size && first.from < 0) {
                // A case conversion: the new text taken over as it is, no copy.
                doc.replaceWhole(b.shared);
                ++done;
            } else {
                // Positions are the text's before the step, as the batch takes them. A stop
                // drops the batch: the document stays as it was before the step.
                struct Edits : text::ReplaceBatch::Source {
                    const Batch& b;
                    Batch::Reader read;
                    qint64& done;
                    const qint64& nextReport;
                    const std::function<bool()>& goOn;
                    bool stopped = false;
                    Edits(const Batch& batch, qint64& d, const qint64& n, const std::function<bool()>& g)
                        : b(batch), read(batch), done(d), nextReport(n), goOn(g) {}
                    bool next(qint64& pos, qint64& length, QByteArrayView& utf8) override {
                        if (done >= nextReport && !goOn()) return !(stopped = true);
                        BatchEdit x;
                        if (!read.next(x)) return false;
                        pos = x.pos;
                        length = x.removed;
                        utf8 = b.insertedOf(x);
                        ++done;
                        return true;
                    }
                };
                text::ReplaceBatch batch(doc);
                if (b.marks.empty()) {
                    batch.reserve(b.closeBytes);
                    Edits edits(b, done, nextReport, goOn);
                    batch.addAll(edits);
                    if (edits.stopped) return false;
                } else {
                    // A large batch in the parts its marks bound, filled on several threads
                    // (they take the room they measured, exactly).
                    const Parts parts(b);
                    const qint64 doneBefore = done;
                    if (!batch.addParts(parts, [&](qint64 edits) {
                            done = doneBefore + edits;
                            return goOn();
                        }))
                        return false;
                    done = doneBefore + b.count;
                }
                batch.commit();
            }
            lastStep = e.sequence;
            break;
        }
        }
    }
    flush();
    nextReport = done;
    return goOn();
}

}  // namespace recovery
