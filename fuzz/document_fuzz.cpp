// The page document model against a plain byte array: a page of tokens rich in the hard
// cases (CR and LF apart, characters of every length and their halves, NUL, stray bytes)
// and a sequence of edits, Replace Alls and Undos read from the input. After each step every
// conversion, the chunk reader and the one-level undo must agree with the plain model, and
// the edit notifications must rebuild the page exactly.
#include "support/document_reference.h"
#include "text/document.h"
#include "support/whole_document.h"
#include <cstdio>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>

namespace {

const char* const kTokens[] = {
    "a",        "\r",       "\n",   "\r\n", "\xC3\xA9",    "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
    "\xF0\x9F", "\x98\x80", "\xFF", "\x80", "\xEF\xBB\xBF"};

QByteArray tokens(FuzzedDataProvider& in, int most) {
    QByteArray t;
    for (int k = in.ConsumeIntegralInRange(0, most); k > 0; --k) {
        const int i = in.ConsumeIntegralInRange(0, int(std::size(kTokens)));
        t += i == int(std::size(kTokens)) ? QByteArray(1, '\0') : QByteArray(kTokens[i]);
    }
    return t;
}

[[noreturn]] void fail(const std::string& what, int step) {
    std::fprintf(stderr, "document differs after step %d: %s\n", step, what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    reference::UndoModel model;
    model.page.b = tokens(in, 40);
    reference::Mirror mirror;
    mirror.page = model.page;
    text::Document doc;
    doc.addListener(&mirror);
    doc.load(model.page.b);
    for (int step = 0; step < 40 && in.remaining_bytes() > 0; ++step) {
        const qint64 n = model.page.b.size();
        switch (in.ConsumeIntegralInRange(0, 6)) {
        case 0:
            if (doc.canUndo() != model.hasStep) fail("canUndo", step);
            doc.undo();
            model.undo();
            break;
        case 1: {
            std::vector<text::Replacement> rs;
            for (qint64 p = in.ConsumeIntegralInRange<qint64>(0, 4); p < n;
                 p += in.ConsumeIntegralInRange<qint64>(0, 5)) {
                const qint64 len = std::min<qint64>(in.ConsumeIntegralInRange(0, 3), n - p);
                rs.push_back({p, len, tokens(in, 2)});
                p += len;
                if (len == 0) ++p;  // an empty match and the next one never share a position
            }
            reference::replaceAll(doc, rs);
            model.replaceAll(rs);
            break;
        }
        case 2: {
            // The whole text taken over, as a case conversion writes it.
            const QByteArray with = tokens(in, 20);
            doc.replaceWhole(with);
            model.replaceAll({{0, n, with}});
            break;
        }
        default: {
            const qint64 pos = in.ConsumeIntegralInRange<qint64>(0, n);
            const qint64 len = in.ConsumeIntegralInRange<qint64>(0, std::min<qint64>(6, n - pos));
            const QByteArray with = tokens(in, 3);
            // Merging only where the plain model can tell: typing on at the step's end.
            const bool merge = in.ConsumeBool() && model.typing && len == 0 && pos == model.c;
            doc.replaceBytes(pos, len, with, merge);
            model.replace(pos, len, with, merge);
            break;
        }
        }
        const std::string d = reference::difference(doc, model.page);
        if (!d.empty()) fail(d, step);
        if (!mirror.problem.empty()) fail(mirror.problem, step);
        if (mirror.page.b != model.page.b) fail("the notifications do not rebuild the page", step);
    }
    doc.removeListener(&mirror);
    return 0;
}
