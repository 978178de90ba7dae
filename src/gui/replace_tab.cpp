/*
 * Builds the replace tab's labels, edit boxes, check boxes and buttons on a given page at fixed
 * tab coordinates, and wires their signals to member functions. A replace click reads every field,
 * converts the texts from QString to GBK and hands them to tools::run_replace in a single request.
 * The returned status becomes either the close question or a notice. The check boxes go straight
 * to the configuration file through app::store_setting and app::read_switch, without reloading the
 * settings.
 */
#include "gui/replace_tab.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "app/settings_loader.h"
#include "gui/desktop.h"
#include "gui/picture_widgets.h"
#include "gui/qt_text.h"
#include "platform/platform.h"
#include "text/texts.h"
#include "tools/replace_tool.h"

namespace quorvane::gui {

// Anything other than exactly one bar is returned as given; "Text|*.txt" splits into "Text" and
// "*.txt" and becomes "Text (*.txt)".
QString qt_file_filter(const QString& windows_filter) {
    const QStringList parts = windows_filter.split(QLatin1Char('|'));
    if (parts.size() != 2) return windows_filter;
    QString pattern = parts[1];
    if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
    return parts[0] + QStringLiteral(" (") + pattern + QLatin1Char(')');
}

std::string pattern_error_text(tools::PatternError error) {
    const auto& texts = text::texts().pattern_errors;
    const auto index = static_cast<std::size_t>(error);
    // An error kind beyond the end of the catalog's list falls back to its last entry, so the list
    // must hold at least one text.
    return index < texts.size() ? texts[index] : texts.back();
}

// Parented to the page, so the page deletes this object; the page, desktop and settings references
// must outlive it, while the configuration path is copied.
ReplaceTab::ReplaceTab(QWidget& page, Desktop& desktop, const std::string& config_file,
                       const job::SettingsStore& settings, std::function<void()> close_window)
    : QObject(&page),
      page_(page),
      desktop_(desktop),
      config_file_(config_file),
      settings_(settings),
      close_window_(std::move(close_window)) {
    const auto& t = text::texts();
    auto label = [&](const char* name, const std::string& text, int x, int y, int w, int h) {
        return place(new QLabel(to_qstring(text), &page), name, x, y, w, h);
    };
    透明标签10 = label("透明标签10", t.target_file_label, 16, 46, 122, 17);
    编辑框2 = place(new QLineEdit(&page), "编辑框2", 142, 45, 272, 21);
    按钮3 = place(new QPushButton(to_qstring(t.browse_button), &page), "按钮3", 426, 43, 64, 23);
    透明标签11 = label("透明标签11", t.pattern_label, 17, 81, 126, 24);
    编辑框3 = place(new QPlainTextEdit(&page), "编辑框3", 142, 80, 348, 95);
    选择框4 = place(new QCheckBox(to_qstring(t.match_case_box), &page), "选择框4", 18, 113, 99, 21);
    透明标签12 = label("透明标签12", t.replacement_label, 17, 189, 125, 24);
    编辑框4 = place(new QPlainTextEdit(&page), "编辑框4", 141, 191, 348, 95);
    选择框5 = place(new QCheckBox(to_qstring(t.backup_box), &page), "选择框5", 18, 223, 82, 21);
    透明标签13 = label("透明标签13", t.replace_note, 18, 303, 315, 24);
    按钮4 = place(new QPushButton(to_qstring(t.replace_button), &page), "按钮4", 357, 304, 133, 24);

    connect(按钮3, &QPushButton::clicked, this, [this] { choose_file(); });
    connect(按钮4, &QPushButton::clicked, this, [this] { replace(); });
    // clicked is emitted only by a user's click, not by setChecked, so restore_boxes does not
    // write the keys back.
    connect(选择框4, &QCheckBox::clicked, this, [this, &t](bool on) {
        app::store_setting(config_file_, t.key_match_case, app::switch_text(on));
    });
    connect(选择框5, &QCheckBox::clicked, this, [this, &t](bool on) {
        app::store_setting(config_file_, t.key_backup, app::switch_text(on));
    });
}

void ReplaceTab::restore_boxes() {
    const auto& t = text::texts();
    选择框4->setChecked(app::read_switch(config_file_, t.key_match_case, 选择框4->isChecked()));
    选择框5->setChecked(app::read_switch(config_file_, t.key_backup, 选择框5->isChecked()));
}

void ReplaceTab::choose_file() {
    const auto& t = text::texts();
    // The chooser starts in the current save root, converted to the host's path form.
    const QString start =
        QString::fromStdString(platform::host_path(settings_.current()->save_root));
    const QString file =
        desktop_.choose_file(&page_, start, qt_file_filter(to_qstring(t.all_files_filter)));
    // The chooser answers with a full host path, or nothing when cancelled.
    if (!file.isEmpty()) 编辑框2->setText(file);
}

void ReplaceTab::replace() {
    const auto& t = text::texts();
    tools::ReplaceRequest request;
    request.file = to_gbk(编辑框2->text());
    request.pattern = to_gbk(编辑框3->toPlainText());
    request.replacement = to_gbk(编辑框4->toPlainText());
    request.match_case = 选择框4->isChecked();
    request.keep_backup = 选择框5->isChecked();
    // The replacement runs to its end within this call, before any message is shown.
    const tools::ReplaceResult result = tools::run_replace(request);

    // Only the refusing statuses fall through to the notice below; done and nothing_to_do return
    // first, the latter without any message.
    std::string refusal;
    switch (result.status) {
        case tools::ReplaceStatus::done:
            if (desktop_.ask(&page_, to_qstring(t.notice_caption),
                             to_qstring(t.replace_done_question)))
                close_window_();
            return;
        case tools::ReplaceStatus::nothing_to_do:
            return;
        case tools::ReplaceStatus::bad_pattern:
            // With error_position 12, the notice reads the bad-pattern text, the error's words,
            // the "at" text, then "12" and the suffix.
            refusal = t.replace_bad_pattern + pattern_error_text(result.error) +
                      t.pattern_error_at + std::to_string(result.error_position) +
                      t.pattern_error_at_suffix;
            break;
        case tools::ReplaceStatus::too_complex:
            refusal = t.replace_too_complex + pattern_error_text(result.error);
            break;
        case tools::ReplaceStatus::zero_byte_refused:
            refusal = t.replace_zero_byte + std::to_string(result.zero_byte_offset) +
                      t.replace_zero_byte_suffix;
            break;
        case tools::ReplaceStatus::backup_failed:
            refusal = t.replace_backup_failed;
            break;
        case tools::ReplaceStatus::write_failed:
            refusal = t.replace_write_failed;
            break;
    }
    desktop_.inform(&page_, to_qstring(t.notice_caption), to_qstring(refusal));
}

}  // namespace quorvane::gui
