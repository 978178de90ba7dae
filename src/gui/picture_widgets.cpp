/*
 * Paints the two picture widgets: each draws its stored pixmap at its top-left corner with a
 * painter scaled by its own factor, and the button picks its face from its pressed and hovered
 * state, with pressed taking precedence.
 */
#include "gui/picture_widgets.h"

#include <QPainter>

namespace quorvane::gui {

// The faces function is called once per state here, so the three pictures stay fixed for the
// button's life.
PictureButton::PictureButton(Faces faces, QWidget* parent)
    : QAbstractButton(parent),
      normal_(faces(ButtonState::normal)),
      hover_(faces(ButtonState::hover)),
      pressed_(faces(ButtonState::pressed)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.scale(scale_, scale_);
    p.drawPixmap(0, 0, isDown() ? pressed_ : hovered_ ? hover_ : normal_);
}

void PictureButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

PictureBox::PictureBox(QPixmap picture, QWidget* parent)
    : QWidget(parent), picture_(std::move(picture)) {}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.scale(scale_, scale_);
    p.drawPixmap(0, 0, picture_);
}

}  // namespace quorvane::gui
