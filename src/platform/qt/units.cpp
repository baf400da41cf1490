/*
 * Converts between twips and pixels at the primary screen's logical DPI (96 when there is no
 * screen), and moves and sizes a widget in twips. Each setter stores the twips beside their pixel
 * value, and the getters hand the stored twips back while the widget still has that pixel value.
 */
#include "platform/qt/units.h"
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include "platform/errors.h"
#include <cmath>

static double dpi() {
    if (auto* s = QGuiApplication::primaryScreen()) return s->logicalDotsPerInchX();
    return 96.0;
}

int twipsToPx(double twips) { return int(std::lround(twips * dpi() / 1440.0)); }
double pxToTwips(int px) { return px * 1440.0 / dpi(); }

// At 96 DPI 100 twips round to 7 pixels, which alone would read back as 105; the remembered value
// gives 100.
int TwipsGeometry::read(const Axis& a, int px) const { return a.px == px ? a.twips : int(std::lround(pxToTwips(px))); }
int TwipsGeometry::Left() const { return read(left_, w_->x()); }
int TwipsGeometry::Top() const { return read(top_, w_->y()); }
int TwipsGeometry::Width() const { return read(width_, w_->width()); }
int TwipsGeometry::Height() const { return read(height_, w_->height()); }

void TwipsGeometry::setLeft(int t) { Move(t, Top()); }
void TwipsGeometry::setTop(int t) { Move(Left(), t); }
void TwipsGeometry::Move(int l, int t) {
    left_ = {l, twipsToPx(l)};
    top_ = {t, twipsToPx(t)};
    w_->move(left_.px, top_.px);
}
// A negative size is refused as the window system refuses it.
static void checkSize(int t) {
    if (t < 0) throw PlatformError(380, QStringLiteral("Invalid property value"));
}
void TwipsGeometry::setWidth(int t) {
    checkSize(t);
    width_ = {t, std::max(0, twipsToPx(t))};
    w_->resize(width_.px, w_->height());
}
void TwipsGeometry::setHeight(int t) {
    checkSize(t);
    height_ = {t, std::max(0, twipsToPx(t))};
    w_->resize(w_->width(), height_.px);
}
