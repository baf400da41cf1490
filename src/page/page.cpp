#include "page/page.h"
#include <cstring>

bool Page::holds(QByteArrayView utf8) const {
    if (document.byteLength() != utf8.size()) return false;
    qint64 at = 0;
    bool same = true;
    document.forEachChunk(0, utf8.size(), [&](QByteArrayView span) {
        same = std::memcmp(span.data(), utf8.data() + at, size_t(span.size())) == 0;
        at += span.size();
        return same;
    });
    return same;
}

bool Page::load(const QByteArray& utf8, const Progress& progress, const text::TextCensus* census) {
    if (holds(utf8)) return true;
    // The fill is one step of the document that cannot stop half way: a stop is heard
    // before it, and leaves the page untouched.
    if (utf8.size() >= largeLoad && !keepGoing(progress, 0, utf8.size())) return false;
    editing.operation([&] {
        if (census)
            document.load(utf8, *census);
        else
            document.load(utf8);
    });
    return true;
}

void Page::take(text::Document& doc) {
    editing.operation([&] { document.take(doc); });
}
