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

// One replay: the document, the run of typing gathered so far, and the count of edits done
// for the progress. Typing comes as one insert a character, each where the last one ended:
// such a run is gathered and put in as one edit, not each with its counts and its undo
// record. Deleting the run's own last bytes (Backspace while typing) takes them off it. The
// run is in the document before a report, a problem or any other kind of edit, so each of
// those sees every edit done.
class Replayer {
public:
    Replayer(text::Document& doc, const Replay& r, const Progress& progress, QString& problem)
        : doc_(doc), r_(r), progress_(progress), problem_(problem) {
        for (const EditRecord& e : r.edits) total_ += unitsOf(e);
    }

    bool run() {
        problem_.clear();
        for (size_t i = 0; i < r_.edits.size(); ++i) {
            const EditRecord& e = r_.edits[i];
            if (!goOn()) return false;
            if (e.kind != EditRecord::Kind::Plain) flush();
            bool ok = false;
            switch (e.kind) {
            case EditRecord::Kind::Plain: ok = plain(i, e); break;
            case EditRecord::Kind::Undo: ok = undo(i, e); break;
            case EditRecord::Kind::Batch: ok = batch(i, e); break;
            }
            if (!ok) return false;
        }
        flush();
        nextReport_ = done_;
        return goOn();
    }

private:
    // Reports when it is time, the run put in first; false when told to stop.
    bool goOn() {
        if (done_ < nextReport_) return true;
        flush();
        nextReport_ = done_ + editsPerReport;
        return keepGoing(progress_, done_, total_);
    }
    void flush() {
        if (runPos_ < 0) return;
        doc_.replaceBytes(runPos_, 0, run_);
        run_.clear();
        runPos_ = -1;
    }
    // Problems name the step (a batch counts one), as the tests' applyEdits does.
    bool pastTheEnd(size_t i) {
        flush();
        problem_ = QStringLiteral("edit %1 of %2 lies past the end of the text").arg(i + 1).arg(r_.edits.size());
        return false;
    }
    qint64 size() const { return doc_.byteLength() + run_.size(); }  // as if the run were in

    bool plain(size_t i, const EditRecord& e) {
        const qint64 size = this->size(), runEnd = runPos_ + run_.size();
        if (e.pos < 0 || e.pos > size || (!e.insert && (e.length < 0 || e.length > size - e.pos))) return pastTheEnd(i);
        if (e.insert && runPos_ >= 0 && e.pos == runEnd && run_.size() + e.bytes.size() <= gatherBytes) {
            run_ += e.bytes;
        } else if (e.insert) {
            flush();
            runPos_ = e.pos;
            run_ = e.bytes;
        } else if (runPos_ >= 0 && e.pos >= runPos_ && e.pos + e.length == runEnd && run_.size() <= gatherBytes) {
            run_.chop(qsizetype(e.length));
        } else {
            flush();
            doc_.replaceBytes(e.pos, e.length, {});
        }
        lastStep_ = 0;
        ++done_;
        return true;
    }

    bool undo(size_t i, const EditRecord& e) {
        if (lastStep_ == 0 || e.undoes != lastStep_ || !doc_.canUndo()) {
            problem_ =
                QStringLiteral("edit %1 of %2 takes back a step that is not the last").arg(i + 1).arg(r_.edits.size());
            return false;
        }
        doc_.undo();
        lastStep_ = e.sequence;
        ++done_;
        return true;
    }

    bool batch(size_t i, const EditRecord& e) {
        const Batch& b = *e.batch;
        if (b.count == 0 || b.end > size()) return pastTheEnd(i);
        const BatchEdit& first = b.first;
        if (b.count == 1 && first.pos == 0 && first.removed == size() && first.from < 0) {
            // A case conversion: the new text taken over as it is, no copy.
            doc_.replaceWhole(b.shared);
            ++done_;
        } else if (!replaceBatch(b)) {
            return false;
        }
        lastStep_ = e.sequence;
        return true;
    }

    // Positions are the text's before the step, as the batch takes them. A stop drops the
    // batch: the document stays as it was before the step.
    bool replaceBatch(const Batch& b) {
        text::ReplaceBatch batch(doc_);
        if (b.marks.empty()) {
            batch.reserve(b.closeBytes);
            Edits edits(b, *this);
            batch.addAll(edits);
            if (edits.stopped) return false;
        } else {
            // A large batch in the parts its marks bound, filled on several threads (they
            // take the room they measured, exactly).
            const Parts parts(b);
            const qint64 doneBefore = done_;
            if (!batch.addParts(parts, [&](qint64 edits) {
                    done_ = doneBefore + edits;
                    return goOn();
                }))
                return false;
            done_ = doneBefore + b.count;
        }
        batch.commit();
        return true;
    }

    // A small batch's edits in order, each counted, the progress told between them.
    struct Edits : text::ReplaceBatch::Source {
        const Batch& b;
        Batch::Reader read;
        Replayer& replay;
        bool stopped = false;
        Edits(const Batch& batch, Replayer& r) : b(batch), read(batch), replay(r) {}
        bool next(qint64& pos, qint64& length, QByteArrayView& utf8) override {
            if (replay.done_ >= replay.nextReport_ && !replay.goOn()) return !(stopped = true);
            BatchEdit x;
            if (!read.next(x)) return false;
            pos = x.pos;
            length = x.removed;
            utf8 = b.insertedOf(x);
            ++replay.done_;
            return true;
        }
    };

    text::Document& doc_;
    const Replay& r_;
    const Progress& progress_;
    QString& problem_;
    qint64 total_ = 0, done_ = 0, nextReport_ = 0;  // edits, a batch's each counted
    QByteArray run_;
    qint64 runPos_ = -1;
    // The first sequence of the document's last step, when the journal wrote that step as
    // one (a batch or an Undo): only such a step can an Undo record take back.
    quint64 lastStep_ = 0;
};
}  // namespace

bool replayOnto(text::Document& doc, const Replay& r, const Progress& progress, QString& problem) {
    return Replayer(doc, r, progress, problem).run();
}

}  // namespace recovery
