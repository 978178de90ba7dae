/*
 * Draws every picture the window uses in code: the main background with caption band, glyph and
 * inner edge, the two caption button faces, the two panel frames and the program icon. The
 * background starts filled with kOutlineColour and the rounded body is painted over it, so
 * outline_from can turn the pixels still of that colour into a region for the window's shape.
 * Button faces and panels start as transparent pixmaps and share one rounded-rectangle helper.
 */
#include "gui/pictures.h"

#include <QBitmap>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace quorvane::gui {
namespace {

// The body gradient starts at this height and the caption gradient ends there, so the two bands
// meet without overlap.
constexpr int kCaptionHeight = 30;
const QColor kCaptionTop(38, 84, 140);
const QColor kCaptionBottom(58, 116, 184);
const QColor kBodyTop(236, 242, 249);
const QColor kBodyBottom(214, 226, 240);
const QColor kEdge(30, 64, 110);

QPainterPath rounded(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

// The state only shifts the base colour (hover lighter(125), pressed darker(125)); the gradient,
// border and white glyph all derive from that shifted base.
QPixmap button_face(QSize size, QColor base, ButtonState state, bool cross) {
    QPixmap face(size);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    if (state == ButtonState::hover) base = base.lighter(125);
    if (state == ButtonState::pressed) base = base.darker(125);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, base.lighter(130));
    fill.setColorAt(1, base);
    p.setPen(QPen(base.darker(160), 1));
    p.setBrush(fill);
    // The half-pixel offset with a one-pixel-smaller rectangle puts the 1-pixel border exactly on
    // the pixmap's outermost pixels.
    p.drawPath(rounded(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 3));
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // For the 26×17 minimise face the centre is (13, 8.5), so its bar runs from (8, 11.5) to (18,
    // 11.5); the cross spans ±4 around the centre.
    const QPointF centre(size.width() / 2.0, size.height() / 2.0);
    if (cross) {
        p.drawLine(centre + QPointF(-4, -4), centre + QPointF(4, 4));
        p.drawLine(centre + QPointF(-4, 4), centre + QPointF(4, -4));
    } else {
        p.drawLine(centre + QPointF(-5, 3), centre + QPointF(5, 3));
    }
    return face;
}

QPixmap panel(QSize size) {
    QPixmap face(size);
    face.fill(Qt::transparent);
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, QColor(250, 252, 255));
    fill.setColorAt(1, QColor(232, 239, 248));
    p.setPen(QPen(QColor(150, 176, 208), 1));
    p.setBrush(fill);
    p.drawPath(rounded(QRectF(0.5, 0.5, size.width() - 1, size.height() - 1), 6));
    return face;
}

// A downward arrow over an open tray: the product saves what it fetches.
void draw_save_glyph(QPainter& p, const QRectF& box, const QColor& colour) {
    // All points are fractions of the box, so the glyph scales with it: the shaft spans 0.40–0.60
    // of the width, the head 0.22–0.78, and its tip reaches 0.72 of the height.
    const qreal w = box.width();
    const qreal h = box.height();
    QPainterPath arrow;
    arrow.moveTo(box.left() + w * 0.40, box.top() + h * 0.10);
    arrow.lineTo(box.left() + w * 0.60, box.top() + h * 0.10);
    arrow.lineTo(box.left() + w * 0.60, box.top() + h * 0.45);
    arrow.lineTo(box.left() + w * 0.78, box.top() + h * 0.45);
    arrow.lineTo(box.left() + w * 0.50, box.top() + h * 0.72);
    arrow.lineTo(box.left() + w * 0.22, box.top() + h * 0.45);
    arrow.lineTo(box.left() + w * 0.40, box.top() + h * 0.45);
    arrow.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPath(arrow);
    QPainterPath tray;
    tray.moveTo(box.left() + w * 0.12, box.top() + h * 0.62);
    tray.lineTo(box.left() + w * 0.12, box.top() + h * 0.88);
    tray.lineTo(box.left() + w * 0.88, box.top() + h * 0.88);
    tray.lineTo(box.left() + w * 0.88, box.top() + h * 0.62);
    p.setBrush(Qt::NoBrush);
    // The tray's stroke scales with the box too: the 20-pixel caption box gives a 1.6-pixel line.
    p.setPen(QPen(colour, w * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tray);
}

}  // namespace

QImage main_background() {
    QImage picture(kMainWindowSize, QImage::Format_ARGB32);
    picture.fill(kOutlineColour);
    QPainter p(&picture);
    // The outline is drawn without antialiasing, so no pixel at the edge is
    // a blend of the outline colour that the mask would keep.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QRect whole(0, 0, kMainWindowSize.width(), kMainWindowSize.height());
    const QPainterPath outline = rounded(whole, 12);
    QLinearGradient body(0, kCaptionHeight, 0, whole.height());
    body.setColorAt(0, kBodyTop);
    body.setColorAt(1, kBodyBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(body);
    p.drawPath(outline);

    QLinearGradient caption(0, 0, 0, kCaptionHeight);
    caption.setColorAt(0, kCaptionTop);
    caption.setColorAt(1, kCaptionBottom);
    // Clipping to the outline keeps the caption band's top corners rounded like the body.
    p.setClipPath(outline);
    p.fillRect(QRect(0, 0, whole.width(), kCaptionHeight), caption);
    p.setClipping(false);

    // Antialiasing returns only for the glyph and inner edge, which lie inside the outline and
    // never touch pixels of the outline colour.
    p.setRenderHint(QPainter::Antialiasing, true);
    draw_save_glyph(p, QRectF(8, 5, 20, 20), Qt::white);
    // A thin edge inside the outline.
    p.setPen(QPen(kEdge, 1));
    p.setBrush(Qt::NoBrush);
    // Inset by 1.5 with radius 11, one less than the outline's 12, so the edge follows the outline
    // one pixel inside it.
    p.drawPath(rounded(QRectF(1.5, 1.5, whole.width() - 3, whole.height() - 3), 11));
    return picture;
}

QRegion outline_from(const QImage& picture) {
    return QRegion(
        QBitmap::fromImage(picture.createMaskFromColor(kOutlineColour, Qt::MaskInColor)));
}

QPixmap minimise_face(ButtonState state) {
    return button_face(QSize(26, 17), QColor(70, 120, 180), state, false);
}

QPixmap close_face(ButtonState state) {
    return button_face(QSize(43, 17), QColor(196, 52, 44), state, true);
}

QPixmap address_frame() { return panel(QSize(424, 48)); }
QPixmap log_frame() { return panel(QSize(723, 307)); }

QImage program_icon(int size) {
    QImage icon(size, size, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    // A 4% margin on each side; for the default size of 256 the box spans 10.24 to 245.76 with a
    // corner radius of 46.08.
    const QRectF box(size * 0.04, size * 0.04, size * 0.92, size * 0.92);
    QLinearGradient fill(0, box.top(), 0, box.bottom());
    fill.setColorAt(0, kCaptionBottom.lighter(115));
    fill.setColorAt(1, kCaptionTop);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawPath(rounded(box, size * 0.18));
    // The glyph box is inset a further 14% of the size horizontally and 12% vertically inside the
    // rounded square.
    draw_save_glyph(p, box.adjusted(size * 0.14, size * 0.12, -size * 0.14, -size * 0.12),
                    Qt::white);
    return icon;
}

}  // namespace quorvane::gui
