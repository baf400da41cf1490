// The journal reader on any bytes.
//  1. It never crashes or hangs; the sound prefix lies within the input, and the input is
//     called damaged exactly when bytes follow that prefix.
//  2. The sound prefix read alone gives the same result, undamaged: nothing after it
//     changed what was taken from it.
//  3. Replaying the edits onto the base never runs past the text (applyEdits says why).
#include "recovery/core/record.h"
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const recovery::Replay r = recovery::readJournal(bytes);
    if (r.validBytes < 0 || r.validBytes > bytes.size() || r.damaged != (r.validBytes != bytes.size())) {
        std::fprintf(stderr, "sound prefix %lld of %lld bytes\n", (long long)r.validBytes, (long long)bytes.size());
        std::abort();
    }
    // The same prefix read alone gives the same result, undamaged.
    const recovery::Replay again = recovery::readJournal(QByteArrayView(bytes).first(r.validBytes));
    if (again.damaged || again.lastSequence != r.lastSequence || again.edits.size() != r.edits.size() ||
        again.hasBase != r.hasBase || again.base.copy != r.base.copy) {
        std::fprintf(stderr, "the sound prefix reads differently alone\n");
        std::abort();
    }
    if (r.hasBase) {
        QByteArray text = r.base.copy;
        QString problem;
        const bool fit = recovery::applyEdits(text, r.edits, problem);
        if (!fit && problem.isEmpty()) std::abort();
    }
    return 0;
}
