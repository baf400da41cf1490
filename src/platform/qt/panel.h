#pragma once
#include "platform/units.h"
#include <QGroupBox>

// A frame used as a floating tool panel. Presses on its own surface (border, caption,
// background) are reported with the pointer in twips; presses on its controls are not.
class Panel : public QGroupBox {
    Q_OBJECT
public:
    explicit Panel(const QString& caption, QWidget* parent = nullptr);
    TwipsGeometry geometryTwips{this};
    int Left() const { return geometryTwips.Left(); }
    int Top() const { return geometryTwips.Top(); }
    void Move(double left, double top);
    bool Visible() const { return !isHidden(); }

signals:
    void MouseDown(int button, int shift, float x, float y);
    void MouseUp(int button, int shift, float x, float y);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool pressed_ = false;
};

// Places a control in twips relative to its parent.
void placeTwips(QWidget* w, int left, int top, int width, int height);
