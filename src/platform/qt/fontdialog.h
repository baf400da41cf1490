#pragma once
#include <QColor>
#include <QDialog>
#include <QFont>

class QFontDialog;
class QPushButton;

// The font chooser behind cdl.ShowFont: Qt's font dialog with a text colour added to its
// effects group (Qt's own has strike-out and underline only).
class FontColorDialog : public QDialog {
    Q_OBJECT
public:
    FontColorDialog(const QFont& font, const QColor& color, bool effects, QWidget* parent = nullptr);
    QFont selectedFont() const;
    QColor selectedColor() const { return color_; }
    void setSelectedColor(const QColor& c);
    QFontDialog* fonts() const { return fonts_; }
    QPushButton* colorButton() const { return colorButton_; }

private:
    void chooseColor();
    QFontDialog* fonts_;
    QPushButton* colorButton_ = nullptr;
    QColor color_;
};
