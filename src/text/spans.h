#pragma once
// A text read as spans in order without a contiguous copy: the reader calls `visit` on each
// span (bytes, valid during the call) until it returns false. text::Document::forEachChunk
// is one; a single QByteArrayView is another.
#include <QByteArrayView>
#include <functional>

namespace text {

using SpanVisitor = std::function<bool(QByteArrayView)>;
using SpanReader = std::function<void(const SpanVisitor& visit)>;

inline SpanReader spansOf(QByteArrayView bytes) {
    return [bytes](const SpanVisitor& visit) {
        if (!bytes.isEmpty()) visit(bytes);
    };
}

}  // namespace text
