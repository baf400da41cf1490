/*
 * Makes both fonts through one helper that takes the size as a floating-point number, so 9.75
 * points is not rounded.
 */
#include "platform/qt/fonts.h"

namespace {
QFont named(const QString& family, double points, bool bold) {
    QFont f(family);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}
}  // namespace

QFont verdana(double points, bool bold) { return named(QStringLiteral("Verdana"), points, bold); }
QFont msSansSerif(double points, bool bold) { return named(QStringLiteral("MS Sans Serif"), points, bold); }
