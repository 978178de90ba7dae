// Placing a named control, and two small widgets made of the program's pictures: a button that
// shows a picture face (normal, hovered, pressed) and a box that shows a picture behind its child
// controls. Mouse presses on a picture box go on to its parent, so the main window can be dragged
// by it.
#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QWidget>
#include <functional>

#include "gui/pictures.h"

namespace quorvane::gui {

// Names a control after the window's layout and puts it at its place.
template <typename Widget>
Widget* place(Widget* control, const char* name, int x, int y, int width, int height) {
    control->setObjectName(QString::fromUtf8(name));
    control->setGeometry(x, y, width, height);
    return control;
}

class PictureButton : public QAbstractButton {
  public:
    using Faces = std::function<QPixmap(ButtonState)>;
    PictureButton(Faces faces, QWidget* parent);
    // Draws the faces at this scale (a window shrunk to fit its screen).
    void set_scale(double scale) { scale_ = scale; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    QPixmap normal_, hover_, pressed_;
    bool hovered_ = false;
    double scale_ = 1.0;
};

class PictureBox : public QWidget {
  public:
    PictureBox(QPixmap picture, QWidget* parent);
    void set_scale(double scale) { scale_ = scale; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QPixmap picture_;
    double scale_ = 1.0;
};

}  // namespace quorvane::gui
