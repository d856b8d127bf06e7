#pragma once

class QWidget;

namespace orvanta {

// The widest a page's content gets: lines of text, list rows and fields longer than this are hard
// to follow across a wide window. Every page keeps its content in a centred column of at most this
// width; narrower windows give it their whole width less the page's own margins.
inline constexpr int kReadableColumnWidth = 680;

// The margin on each side that keeps content `width` wide inside the centred column, never less
// than the page's own `minimum`.
int readableColumnMargin(int width, int minimum);

// Keeps the layout of `host` in the centred column as `host` resizes: its left and right margins
// grow past `minimum` (its other margins stay). Safe to call again; the last `minimum` holds.
void keepReadableColumn(QWidget* host, int minimum = 0);

} // namespace orvanta
