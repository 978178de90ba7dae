// Every picture of the windows, drawn by the program itself with QPainter:
// the main window's background (whose pixels of the outline colour lie
// outside the window), the faces of the minimise and close buttons, the two
// frames of the main window and the program icon.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QSize>

namespace quorvane::gui {

// The outline colour: Windows COLORREF 0xFFA8FF, red 255, green 168, blue 255.
inline constexpr QRgb kOutlineColour = 0xFFFFA8FF;

inline constexpr QSize kMainWindowSize{762, 458};

// The main window's background; its corners carry kOutlineColour.
QImage main_background();
// The window's outline: every pixel of `picture` except those of kOutlineColour.
QRegion outline_from(const QImage& picture);

enum class ButtonState { normal, hover, pressed };
QPixmap minimise_face(ButtonState state);  // 26 x 17
QPixmap close_face(ButtonState state);     // 43 x 17

// The frame of the address row (424 x 48) and of the log (723 x 307).
QPixmap address_frame();
QPixmap log_frame();

// The program icon, square.
QImage program_icon(int size);

}  // namespace quorvane::gui
