// Replace All in one pass against the plain loop it stands for: search, select, write over
// the selection, until a search fails; an occurrence wholly inside the text the previous
// replacement inserted (after its first character) is passed over, so the loop ends.
#include "fuzz_text.h"
#include "search/core/findtext.h"
#include "support/replace_all_list.h"
#include "support/replace_parts.h"
#include "support/search_reference.h"
#include "text/document.h"
#include "support/whole_document.h"
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool ok, const char* what, const QString& text, const QString& needle, const QString& with, qint64 from) {
    if (ok) return;
    std::fprintf(stderr, "%s differs: text %s needle %s with %s from %lld\n", what, fuzztext::units(text).c_str(),
                 fuzztext::units(needle).c_str(), fuzztext::units(with).c_str(), (long long)from);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QString needle = fuzztext::text(in, 4);
    QString with = fuzztext::text(in, 6);
    const QString text = fuzztext::text(in, 48);
    const qint64 from = in.ConsumeIntegralInRange<qint64>(-1, text.size() + 2);
    const reference::ReplaceAllOutcome want = reference::replaceAll(text, needle, with, from);
    // On a document in one window, handed to a batch as the search goes, as the window's
    // Replace All does.
    text::Document doc;
    doc.load(text.toUtf8());
    text::ReplaceBatch batch(doc);
    const DocumentReplaceAll got = replaceAllInDocument(batch, doc, needle, with, from);
    batch.commit();
    check(reference::wholeText(doc) == want.text, "text", text, needle, with, from);
    check(got.caret == want.caret, "caret", text, needle, with, from);
    check(got.found == want.found, "found", text, needle, with, from);
    check(got.replacements == want.replacements, "replacements", text, needle, with, from);
    // The same on a document read in small windows, its list of edits applied as one step.
    text::Document windows;
    windows.load(text.toUtf8());
    const DocumentReplaceAll onDoc = replaceAllInDocument(windows, needle, with, from, {}, 4 + qint64(size % 5));
    reference::replaceAll(windows, onDoc.edits);
    check(reference::wholeText(windows) == want.text, "document text", text, needle, with, from);
    check(onDoc.caret == want.caret && onDoc.found == want.found, "document caret", text, needle, with, from);
    check(onDoc.replacements == want.replacements, "document replacements", text, needle, with, from);
    check(doc.canUndo() == !onDoc.edits.empty(), "one step when something changed", text, needle, with, from);
    // The same list in parts, cut anywhere (near neighbours, characters, CR LF at the cuts),
    // filled on threads and put in order.
    text::Document parted;
    parted.load(text.toUtf8());
    {
        const reference::ListParts parts(onDoc.edits, 1 + size % 3, size % 2 == 0);
        text::ReplaceBatch inParts(parted);
        check(inParts.addParts(parts, {}), "parts filled", text, needle, with, from);
        inParts.commit();
    }
    check(reference::wholeText(parted) == want.text, "text in parts", text, needle, with, from);
    return 0;
}
