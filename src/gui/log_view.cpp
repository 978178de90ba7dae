/*
 * Appends coloured, time-stamped log lines to a read-only QPlainTextEdit and keeps a per-line
 * detail map shown as tool tips. append_lines writes a whole batch through one cursor inside one
 * edit block. set_last_line_detail targets the last non-empty block, so it must be called right
 * after the line it belongs to has been appended. viewportEvent maps the block under the pointer
 * back to an entry in details_.
 */
#include "gui/log_view.h"

#include <QHelpEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QToolTip>

#include "gui/qt_text.h"

namespace quorvane::gui {
namespace {

const QString kSongFace = QStringLiteral("宋体");

QTextCharFormat line_format(job::LogColour colour) {
    QTextCharFormat format;
    format.setFont(log_font());
    format.setForeground(qcolor(colour));
    return format;
}

}  // namespace

QFont log_font() {
    // This static initialiser installs the substitutions once per process, on the first call;
    // later calls only build the font.
    static const bool substituted = [] {
        // Without these the lookup falls back to a Japanese face.
        const QStringList song{QStringLiteral("Noto Serif CJK SC"),
                               QStringLiteral("Noto Sans CJK SC")};
        QFont::insertSubstitutions(kSongFace, song);
        QFont::insertSubstitutions(QStringLiteral("SimSun"), song);
        return true;
    }();
    (void)substituted;
    QFont font(kSongFace, 9);
    font.setBold(false);
    font.setItalic(false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setFont(log_font());
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
}

void LogView::append_lines(const std::vector<LogLine>& lines) {
    if (lines.empty()) return;
    static const QTextCharFormat stamp_format = line_format(job::LogColour::grey);
    // Indexed by the colour's integer value, so each entry must sit at the position of the value
    // it formats.
    static const QTextCharFormat formats[] = {
        line_format(job::LogColour::black), line_format(job::LogColour::red),
        line_format(job::LogColour::grey), line_format(job::LogColour::orange),
        line_format(job::LogColour::pink)};

    QScrollBar* bar = verticalScrollBar();
    // Checked before inserting: a view at its end stays at the end after the batch, while a view
    // the user scrolled up is left where it is.
    const bool following = bar->value() == bar->maximum();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The edit block makes the whole batch a single document change, so layout runs once per
    // batch.
    cursor.beginEditBlock();
    for (const LogLine& line : lines) {
        cursor.insertText(line.stamp, stamp_format);
        cursor.insertText(line.text, formats[static_cast<int>(line.colour)]);
        cursor.insertBlock();
    }
    cursor.endEditBlock();
    if (following) bar->setValue(bar->maximum());
}

void LogView::set_last_line_detail(const QString& detail) {
    // Every appended line ends with a block break, so the last block is empty.
    const int last_line = document()->blockCount() - 2;
    // On an empty view blockCount is 1, which gives −1, so nothing is stored.
    if (last_line >= 0) details_[last_line] = detail;
}

QString LogView::line_detail(int line) const {
    const auto found = details_.find(line);
    return found == details_.end() ? QString() : found->second;
}

bool LogView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString detail = line_detail(cursorForPosition(help->pos()).blockNumber());
        if (detail.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), detail, viewport());
        // Returning true marks the tool-tip event as handled, so the base class shows no tip of
        // its own.
        return true;
    }
    return QPlainTextEdit::viewportEvent(event);
}

}  // namespace quorvane::gui
