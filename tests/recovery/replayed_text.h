#pragma once
// The page text a journal's reading stands for, both ways a restore can put it back: its
// edits applied to a byte array of the base's copy, and replayed onto the document model.
// What went wrong stands in the text instead: "<none>" (no base), "<bad edit>" (an edit
// that does not fit the text), "<model: ...>" (the model disagrees with its own bytes).
#include "recovery/core/record.h"
#include "recovery/core/replay.h"
#include "support/applied_edits.h"
#include "support/document_reference.h"
#include "text/document.h"

inline QByteArray textOf(const recovery::Replay& r) {
    if (!r.hasBase) return "<none>";
    QByteArray t = r.base.copy;
    QString problem;
    if (!recovery::applyEdits(t, r.edits, problem)) return "<bad edit>";
    return t;
}

// Checked whole against the model's own reading at sampled positions.
inline QByteArray replayedOf(const recovery::Replay& r) {
    if (!r.hasBase) return "<none>";
    text::Document doc;
    doc.load(r.base.copy);
    QString problem;
    if (!recovery::replayOnto(doc, r, {}, problem)) return "<bad edit>";
    reference::Page ref{doc.bytes(0, doc.byteLength())};
    const std::string diff = reference::difference(doc, ref, false);
    if (!diff.empty()) return QByteArray("<model: ") + diff.c_str() + ">";
    return ref.b;
}
