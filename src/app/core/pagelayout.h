#pragma once
#include <algorithm>
#include <optional>

// Where a page's text area and close button sit in the tab strip, in twips, worked out
// from the window's outer size; the strip's header row is included, so top 0 is the
// header's top edge.
//
// Two pairs of numbers differ on purpose and both are kept as the window's design has
// them: page 0's text starts at top 360 while pages added by New Tab start at 375, and
// New Tab puts a close button 475 twips left of the window's right edge where every later
// layout pass puts it at 485. Evening them out would move controls people know.
namespace pageLayout {

constexpr int textLeft = 120;
constexpr int firstPageTextTop = 360;
constexpr int addedPageTextTop = 375;
constexpr int closeSize = 300;  // the close button is square
constexpr int closeFromRightOnNewTab = 475;
constexpr int closeFromRightOnResize = 485;

// The text area fills the width but for 300 twips of frame and scroll bar room.
inline int textWidth(int windowWidth) { return std::max(0, windowWidth - 300); }
// Its height leaves 1100 twips for the title, menu and tab header; in a window too low
// for that the text area keeps the height it has (nullopt).
inline std::optional<int> textHeight(int windowHeight) {
    if (windowHeight - 1100 > 0) return windowHeight - 1100;
    return std::nullopt;
}

}  // namespace pageLayout
