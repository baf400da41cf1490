#pragma once
#include "platform/qt/units.h"
#include <QToolButton>

// A page's close button: a close cross on a light red face.
class CloseButton : public QToolButton {
    Q_OBJECT
public:
    explicit CloseButton(QWidget* parent = nullptr);
    TwipsGeometry geometryTwips{this};
    void copyLookFrom(const CloseButton& other);
};
