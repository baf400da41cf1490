#pragma once
// Control characters drawn as pictures of their own, on screen and on paper: each shows its
// code in hexadecimal in a small box ("00" for NUL, "1B" for ESC, "7F" for DEL, "85" for
// NEL), so that two different ones can be told apart. The text keeps its characters; the
// layout gets one placeholder unit for each (its Control Pictures symbol, U+2400 + code and
// U+2421 for DEL; U+FFFD for C1), widened to the box's width and drawn invisible, and the
// box is drawn over the cell. A control character stays one unit for the caret and the
// selection. (The page fonts here have no Control Pictures glyphs: each drew the same empty
// box.)
//
// Units: columns are UTF-16 units from the laid-out text's start (0-based); sizes are pixels
// of the paint device the pictures were made for.
//
// Failure: none beyond std::bad_alloc, which leaves the layout as it was.
#include <QColor>
#include <QFont>
#include <QString>
#include <QTextLayout>
#include <array>
#include <vector>

class QPainter;
class QPaintDevice;

namespace textview {

// C0 but tab and the line breaks (CR and LF end lines before they reach a layout), DEL, C1.
constexpr bool isControlCharacter(char16_t u) {
    return (u < 0x20 && u != u'\t' && u != u'\r' && u != u'\n') || (u >= 0x7F && u <= 0x9F);
}

// A control character of a laid-out text: where it is and which it is.
struct ControlMark {
    int column = 0;
    char16_t code = 0;
};

// What the layout gets for a text: each control character as its placeholder, unit for
// unit, so columns do not move; `marks`, when given, receives the control characters.
QString displayText(QString text, std::vector<ControlMark>* marks = nullptr);

class ControlPictures {
public:
    ControlPictures() = default;
    // Pictures for text laid out in `font` on `device` (the screen when null).
    explicit ControlPictures(const QFont& font, QPaintDevice* device = nullptr);

    // The formats that make each mark's cell as wide as its picture and its placeholder
    // invisible; for QTextLayout::setFormats before the layout is made.
    QList<QTextLayout::FormatRange> cellFormats(const std::vector<ControlMark>& marks) const;
    // px of a picture's cell.
    double cellWidth() const { return cell_; }

    // The colours of a picture: its ink, and what fills its cell first (none: the cell is
    // left as the layout drew it).
    struct Look {
        QColor ink;
        QColor fill;
    };
    // Draws the pictures of `marks` (in column order) on `line`, drawn by QTextLayout at
    // `origin`; marks whose column is in [selFrom, selTo) take `selected`, the others
    // `plain`. Only cells that cross [clipLeft, clipRight] (painter x) are drawn; on a line
    // known to run left to right only those are looked at.
    void draw(QPainter& p, const QTextLine& line, QPointF origin, const std::vector<ControlMark>& marks,
              const Look& plain, int selFrom = 0, int selTo = 0, const Look& selected = {}, double clipLeft = -1e300,
              double clipRight = 1e300, bool leftToRight = false) const;

private:
    double advanceOf(char16_t placeholder) const;
    QFont font_, small_;
    QPaintDevice* device_ = nullptr;
    double cell_ = 0;
    double spacingScale_ = 1;  // device px a unit of absolute letter spacing adds
    // The placeholders' own advances in the layout's font, found when first needed (-1
    // until then): U+2400 to U+2421, then U+FFFD.
    mutable std::array<double, 0x23> advances_{};
};

}  // namespace textview
