#pragma once
class QWidget;

// Geometry is spoken in twips (1/1440 inch); the screen's logical DPI converts.
int twipsToPx(double twips);
double pxToTwips(int px);

// Remembers the twips values a widget was given, so that reading back returns exactly
// what was written while the widget still has the pixel geometry they mapped to.
class TwipsGeometry {
public:
    explicit TwipsGeometry(QWidget* w) : w_(w) {}
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void setLeft(int twips);
    void setTop(int twips);
    void setWidth(int twips);
    void setHeight(int twips);
    void Move(int left, int top);

private:
    struct Axis {
        int twips = 0;
        int px = -1;
    };
    int read(const Axis& a, int px) const;
    QWidget* w_;
    Axis left_, top_, width_, height_;
};
