/*
 * Carries the core's GBK byte strings to and from QString by way of UTF-8, and turns log colours
 * and COLORREF values into QColor.
 */
#include "gui/qt_text.h"

#include "text/gbk_text.h"

namespace quorvane::gui {

QString to_qstring(std::string_view gbk) {
    const std::string utf8 = text::to_utf8(gbk);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string to_gbk(const QString& text) { return text::from_utf8(text.toStdString()); }

QColor qcolor(job::LogColour colour) {
    const job::Rgb rgb = job::rgb(colour);
    return QColor(rgb.red, rgb.green, rgb.blue);
}

QColor from_colorref(unsigned colorref) {
    // Red is the low byte, green the next and blue the third; the top byte is masked off.
    return QColor(static_cast<int>(colorref & 0xFF), static_cast<int>((colorref >> 8) & 0xFF),
                  static_cast<int>((colorref >> 16) & 0xFF));
}

}  // namespace quorvane::gui
