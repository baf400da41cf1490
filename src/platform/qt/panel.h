#pragma once
#include "platform/qt/units.h"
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
    // To where every opening of a tool panel starts, wherever it was dragged before.
    void MoveToStart() { Move(startLeft, startTop); }
    static constexpr int startLeft = 840, startTop = 1000;  // twips in the parent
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

// One of the window's tool panels (Find, Find and Replace, Change Case), hidden, at the
// top left of `parent` with the panels' shared look; sizes in twips.
Panel* makeToolPanel(QWidget* parent, const char* name, const QString& caption, int width, int height);

// A push button on a tool panel, placed in twips. Enter in a panel's box never presses
// it: the panels have no default button.
class QPushButton;
QPushButton* makePanelButton(QWidget* panel, const char* name, const QString& caption, const QFont& font, int left,
                             int top, int width, int height);

// Places a control in twips relative to its parent.
void placeTwips(QWidget* w, int left, int top, int width, int height);
