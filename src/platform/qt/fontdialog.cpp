/*
 * Embeds Qt's font dialog as a plain child widget and adds its own OK and Cancel buttons, plus a
 * colour row when effects are asked for. The chosen font is read straight from the embedded
 * dialog, while the colour is kept here and mirrored on the button as a swatch.
 */
#include "platform/qt/fontdialog.h"
#include <QBoxLayout>
#include <QCheckBox>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

FontColorDialog::FontColorDialog(const QFont& font, const QColor& color, bool effects, QWidget* parent)
    : QDialog(parent), fonts_(new QFontDialog(this)), color_(color) {
    setWindowTitle(tr("Font"));
    fonts_->setObjectName(QStringLiteral("fonts"));
    // A QDialog is a window of its own by default; this flag makes it lie inside the layout.
    fonts_->setWindowFlags(Qt::Widget);
    // The button box below replaces Qt's buttons. The native dialog is ruled out because the
    // search for the effects group needs Qt's own child widgets.
    fonts_->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    fonts_->setCurrentFont(font);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fonts_);

    if (effects) {
        colorButton_ = new QPushButton(this);
        colorButton_->setObjectName(QStringLiteral("color"));
        colorButton_->setAccessibleName(tr("Color"));
        connect(colorButton_, &QPushButton::clicked, this, &FontColorDialog::chooseColor);
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(tr("&Color:"), this);
        label->setBuddy(colorButton_);
        row->addWidget(label);
        row->addWidget(colorButton_);
        row->addStretch();
        // The effects group is the box that holds Qt's strike-out and underline boxes.
        QGroupBox* group = nullptr;
        for (QGroupBox* g : fonts_->findChildren<QGroupBox*>())
            if (!g->findChildren<QCheckBox*>().isEmpty()) group = g;
        // If no group with check boxes is found, or its layout is not a box layout, the row goes
        // below the font chooser, so the colour can still be picked.
        if (auto* box = group ? qobject_cast<QBoxLayout*>(group->layout()) : nullptr)
            box->addLayout(row);
        else
            layout->addLayout(row);
        setSelectedColor(color);
    }
    layout->addWidget(buttons);
}

QFont FontColorDialog::selectedFont() const { return fonts_->currentFont(); }

void FontColorDialog::setSelectedColor(const QColor& c) {
    color_ = c;
    // Without effects there is no button to paint, but the colour is still stored.
    if (!colorButton_) return;
    QPixmap swatch(40, 14);
    swatch.fill(c);
    // An outline drawn with a one-pixel pen reaches one pixel past the given size, so 39 by 13
    // just fits the 40 by 14 swatch.
    QPainter(&swatch).drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
    colorButton_->setIcon(QIcon(swatch));
    colorButton_->setIconSize(swatch.size());
    colorButton_->setToolTip(c.name());
}

void FontColorDialog::chooseColor() {
    const QColor c = QColorDialog::getColor(color_, this, tr("Color"));
    // A cancelled colour dialog returns an invalid colour, and the old one stays.
    if (c.isValid()) setSelectedColor(c);
}
