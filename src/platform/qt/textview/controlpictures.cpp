#include "platform/qt/textview/controlpictures.h"
#include <QFontMetricsF>
#include <QPainter>
#include <QTextCharFormat>
#include <algorithm>
#include <cmath>

namespace textview {

namespace {

char16_t placeholderOf(char16_t u) {
    if (u < 0x20) return char16_t(0x2400 + u);
    if (u == 0x7F) return 0x2421;
    return 0xFFFD;
}

std::size_t slotOf(char16_t placeholder) { return placeholder == 0xFFFD ? 0x22 : std::size_t(placeholder - 0x2400); }

// The width QTextLayout gives `text` in `font` on `device`, with `formats`.
double laidOutWidth(const QString& text, const QFont& font, QPaintDevice* device,
                    const QList<QTextLayout::FormatRange>& formats = {}) {
    QTextLayout l(text, font, device);
    QTextOption opt;
    opt.setWrapMode(QTextOption::NoWrap);
    opt.setFlags(QTextOption::IncludeTrailingSpaces);
    l.setTextOption(opt);
    l.setFormats(formats);
    l.beginLayout();
    QTextLine line = l.createLine();
    if (!line.isValid()) return 0;
    line.setLineWidth(1e6);
    l.endLayout();
    return line.naturalTextWidth();
}

QTextCharFormat spaced(double spacing) {
    QTextCharFormat f;
    f.setForeground(Qt::transparent);
    f.setFontLetterSpacingType(QFont::AbsoluteSpacing);
    f.setFontLetterSpacing(spacing);
    return f;
}

}  // namespace

QString displayText(QString text, std::vector<ControlMark>* marks) {
    const qsizetype n = text.size();
    QChar* d = text.data();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = d[i].unicode();
        if (!isControlCharacter(u)) continue;
        if (marks) marks->push_back({int(i), u});
        d[i] = QChar(placeholderOf(u));
    }
    return text;
}

ControlPictures::ControlPictures(const QFont& font, QPaintDevice* device)
    : font_(device ? QFont(font, device) : font), small_(font_), device_(device) {
    advances_.fill(-1);
    // Two hex digits a little smaller than the text, in a box with a pixel of room around
    // them and a pixel of paper either side of the box.
    if (small_.pixelSize() > 0)
        small_.setPixelSize(std::max(1, int(std::lround(small_.pixelSize() * 0.7))));
    else
        small_.setPointSizeF(std::max(1.0, small_.pointSizeF() * 0.7));
    small_.setBold(false);
    small_.setItalic(false);
    small_.setUnderline(false);
    const QFontMetricsF fm = device ? QFontMetricsF(small_, device) : QFontMetricsF(small_);
    double digits = 0;
    for (QChar a : QStringLiteral("0123456789ABCDEF")) digits = std::max(digits, fm.horizontalAdvance(QString(a) + a));
    const double px = device ? std::max(1.0, device->logicalDpiX() / 96.0) : 1.0;
    cell_ = std::ceil(digits + 6 * px);
    // Qt scales an absolute letter spacing by the device's resolution over its default one:
    // measured once, so that a cell is cell_ pixels of this device wherever it is drawn.
    const QString probe(QChar(0x2400));
    const double plain = laidOutWidth(probe, font_, device_);
    const double wide = laidOutWidth(probe, font_, device_, {{0, 1, spaced(100)}});
    spacingScale_ = wide > plain ? (wide - plain) / 100 : 1;
    advances_[slotOf(0x2400)] = plain;
}

double ControlPictures::advanceOf(char16_t placeholder) const {
    double& a = advances_[slotOf(placeholder)];
    if (a < 0) a = laidOutWidth(QString(QChar(placeholder)), font_, device_);
    return a;
}

QList<QTextLayout::FormatRange> ControlPictures::cellFormats(const std::vector<ControlMark>& marks) const {
    QList<QTextLayout::FormatRange> out;
    out.reserve(qsizetype(marks.size()));
    // A run of control characters with one spacing is one range: each range cuts the text
    // into more runs to shape.
    double runSpacing = 0;
    for (const ControlMark& m : marks) {
        const double spacing = (cell_ - advanceOf(placeholderOf(m.code))) / spacingScale_;
        if (!out.isEmpty() && out.back().start + out.back().length == m.column && spacing == runSpacing) {
            ++out.back().length;
            continue;
        }
        out.append({m.column, 1, spaced(spacing)});
        runSpacing = spacing;
    }
    return out;
}

void ControlPictures::draw(QPainter& p, const QTextLine& line, QPointF origin, const std::vector<ControlMark>& marks,
                           const Look& plain, int selFrom, int selTo, const Look& selected, double clipLeft,
                           double clipRight, bool leftToRight) const {
    if (marks.empty() || !line.isValid()) return;
    p.save();
    p.setFont(small_);
    const double px = device_ ? std::max(1.0, device_->logicalDpiX() / 96.0) : 1.0;
    const QFontMetricsF fm = device_ ? QFontMetricsF(small_, device_) : QFontMetricsF(small_);
    const double top = origin.y() + line.y(), height = line.height();
    // Left to right, only the marks between the columns at the clip's edges: each
    // cursorToX walks the line's runs, and a segment may hold hundreds of marks.
    auto first = marks.begin(), last = marks.end();
    if (leftToRight) {
        const int from = line.xToCursor(std::max(0.0, clipLeft - origin.x())) - 1;
        const int to = line.xToCursor(std::max(0.0, clipRight - origin.x())) + 1;
        first = std::lower_bound(marks.begin(), marks.end(), from,
                                 [](const ControlMark& m, int c) { return m.column < c; });
        last = std::upper_bound(first, marks.end(), to, [](int c, const ControlMark& m) { return c < m.column; });
    }
    // As tall as the small digits with a pixel of room, in the middle of the line.
    const double boxH = std::min(height, fm.ascent() + fm.descent() + 2 * px);
    const double boxTop = top + (height - boxH) / 2;
    for (auto it = first; it != last; ++it) {
        const ControlMark& m = *it;
        const double a = line.cursorToX(m.column), b = line.cursorToX(m.column + 1);
        const double left = origin.x() + std::min(a, b), right = origin.x() + std::max(a, b);
        if (right < clipLeft || left > clipRight) continue;
        const Look& look = m.column >= selFrom && m.column < selTo ? selected : plain;
        const QRectF cell(left, top, right - left, height);
        if (look.fill.isValid()) p.fillRect(cell, look.fill);
        const QRectF box(left + px, boxTop, std::max(0.0, right - left - 2 * px), boxH);
        p.setPen(QPen(look.ink, px));
        p.setBrush(Qt::NoBrush);
        p.drawRect(box.adjusted(px / 2, px / 2, -px / 2, -px / 2));
        p.drawText(box, Qt::AlignCenter, QStringLiteral("%1").arg(unsigned(m.code), 2, 16, QLatin1Char('0')).toUpper());
    }
    p.restore();
}

}  // namespace textview
