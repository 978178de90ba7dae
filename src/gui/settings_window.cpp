/*
 * Builds the modal settings dialog: a tab control that fills the window, with two pages that each
 * hold a canvas realigned in showEvent so controls placed in tab-control coordinates land where
 * the layout gives them. The constructor creates the settings tab's controls, hands the second
 * canvas to ReplaceTab, then calls created(), which fills every control from app::load_settings
 * and the configuration file. Each switch click stores its key at once and reloads the settings
 * with the main view. The folder text is stored on a folder choice and in done(), the suffix text
 * only in done().
 */
#include "gui/settings_window.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <utility>

#include "gui/desktop.h"
#include "gui/picture_widgets.h"
#include "gui/qt_text.h"
#include "gui/replace_tab.h"
#include "platform/platform.h"
#include "text/texts.h"

namespace quorvane::gui {
namespace {

// The background of the tab's check boxes and of a disabled path or list
// box (Windows COLORREF 0xF8FAFB: red 251, green 250, blue 248).
constexpr unsigned kDisabledColour = 0xF8FAFB;

// Enables or disables a path row's edit box and button together, painting the box white when on
// and kDisabledColour when off.
void set_row_state(QLineEdit* edit, QPushButton* button, bool on) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, on ? QColor(Qt::white) : from_colorref(kDisabledColour));
    // The Disabled colour group is set as well, since a disabled QLineEdit paints its base from
    // that group.
    palette.setColor(QPalette::Disabled, QPalette::Base,
                     on ? QColor(Qt::white) : from_colorref(kDisabledColour));
    edit->setPalette(palette);
    edit->setEnabled(on);
    button->setEnabled(on);
}

}  // namespace

SettingsWindow::SettingsWindow(app::SettingsView& main_view, Desktop& desktop,
                               std::string config_file, job::SettingsStore& settings,
                               QWidget* owner)
    : QDialog(owner),
      main_view_(main_view),
      desktop_(desktop),
      config_file_(std::move(config_file)),
      settings_(settings) {
    const auto& t = text::texts();
    setObjectName(QStringLiteral("SettingsWindow"));
    setWindowTitle(to_qstring(t.settings_caption));
    setModal(true);
    setFixedSize(527, 387);
    选择夹1 = new QTabWidget(this);
    选择夹1->setObjectName(QStringLiteral("选择夹1"));
    // The tab control fills the window (3 px of margin all round), so the
    // free row at the foot of the "设置" tab lies wholly inside its page.
    选择夹1->setGeometry(3, 3, width() - 6, height() - 6);
    settings_page_ = new QWidget;
    settings_page_->setObjectName(QStringLiteral("settings_tab"));
    replace_page_ = new QWidget;
    replace_page_->setObjectName(QStringLiteral("replace_tab"));
    for (QWidget* page : {settings_page_, replace_page_}) {
        // Without auto-fill, the palette's Window colour would not be painted behind the page.
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, from_colorref(kDisabledColour));
        page->setPalette(palette);
    }
    settings_canvas_ = new QWidget(settings_page_);
    replace_canvas_ = new QWidget(replace_page_);
    // Each canvas is as large as the whole tab control, so after showEvent shifts it up and left
    // by the page's offset it still covers the page.
    for (QWidget* canvas : {settings_canvas_, replace_canvas_}) canvas->resize(选择夹1->size());
    选择夹1->addTab(settings_page_, to_qstring(t.settings_tab));
    选择夹1->addTab(replace_page_, to_qstring(t.replace_tab));
    create_settings_tab();
    // ReplaceTab is parented to the replace canvas, so it is deleted along with it.
    replace_tab_ =
        new ReplaceTab(*replace_canvas_, desktop_, config_file_, settings_, [this] { close(); });
    created();
}

void SettingsWindow::showEvent(QShowEvent* event) {
    // The tab control has laid out its pages by now (its children are shown first).
    settings_canvas_->move(-settings_page_->mapTo(选择夹1, QPoint(0, 0)));
    replace_canvas_->move(-replace_page_->mapTo(选择夹1, QPoint(0, 0)));
    QDialog::showEvent(event);
}

void SettingsWindow::create_settings_tab() {
    const auto& t = text::texts();
    QWidget* page = settings_canvas_;
    auto box = [&](const char* name, const std::string& text, int x, int y, int w, int h) {
        return place(new QCheckBox(to_qstring(text), page), name, x, y, w, h);
    };
    auto note = [&](const char* name, const std::string& text, int x, int y, int w, int h) {
        auto* label = place(new QLabel(to_qstring(text), page), name, x, y, w, h);
        label->setWordWrap(true);
        return label;
    };
    auto line = [&](const char* name, int x, int y, int w) {
        auto* separator = place(new QFrame(page), name, x, y, w, 2);
        separator->setFrameShape(QFrame::HLine);
        separator->setFrameShadow(QFrame::Sunken);
        return separator;
    };
    选择框1 = box("选择框1", t.remember_box, 21, 49, 133, 17);
    透明标签1 = note("透明标签1", t.remember_note, 165, 47, 344, 24);
    // The 进度条 controls are 2-pixel sunken horizontal lines between the groups of settings.
    进度条1 = line("进度条1", 12, 78, 483);
    选择框2 = box("选择框2", t.preprocess_box, 22, 91, 151, 17);
    透明标签3 = note("透明标签3", t.preprocess_note, 181, 89, 320, 24);
    透明标签2 = note("透明标签2", t.preprocess_note_2, 22, 120, 484, 19);
    选择框7 = box("选择框7", t.local_view_box, 24, 148, 151, 17);
    透明标签17 = note("透明标签17", t.local_view_note, 181, 146, 320, 24);
    进度条2 = line("进度条2", 8, 182, 483);
    选择框3 = box("选择框3", t.custom_folder_box, 24, 196, 162, 17);
    透明标签4 = note("透明标签4", t.custom_folder_note, 196, 193, 344, 24);
    编辑框1 =
        place(new QLineEdit(to_qstring(t.default_save_root), page), "编辑框1", 24, 224, 399, 21);
    按钮2 = place(new QPushButton(to_qstring(t.browse_button), page), "按钮2", 435, 223, 64, 23);
    进度条3 = line("进度条3", 8, 264, 483);
    选择框6 = box("选择框6", t.exclude_box, 24, 274, 162, 17);
    透明标签9 = note("透明标签9", t.exclude_note, 196, 271, 344, 24);
    编辑框5 = place(new QLineEdit(page), "编辑框5", 24, 303, 399, 21);
    按钮1 = place(new QPushButton(to_qstring(t.restore_default_button), page), "按钮1", 434, 302,
                  64, 23);
    // The two boxes of the free row carry their notes as tool tips, since no label stands beside
    // them.
    选择框8 = box("选择框8", t.complete_box, 24, kFreeRowTop, 230, kFreeRowHeight);
    选择框8->setToolTip(to_qstring(t.complete_note));
    选择框9 = box("选择框9", t.fast_mode_box, 262, kFreeRowTop, 236, kFreeRowHeight);
    选择框9->setToolTip(to_qstring(t.fast_mode_note));

    // A plain switch stores its key at once and reloads every setting.
    const std::pair<QCheckBox*, const std::string*> plain_switches[] = {
        {选择框1, &t.key_remember}, {选择框2, &t.key_preprocess}, {选择框7, &t.key_local_view},
        {选择框8, &t.key_complete}, {选择框9, &t.key_fast_mode},
    };
    for (const auto& [check_box, key] : plain_switches) {
        // The lambda copies the key pointer, which points into the text catalog, so the pointer
        // stays valid after this local array is gone.
        connect(check_box, &QCheckBox::clicked, this, [this, key](bool on) {
            store_switch(*key, on);
            reload();
        });
    }
    // When clicked is emitted the box is already toggled, so apply_folder_row reads the new state
    // before the key is stored and the settings reloaded.
    connect(选择框3, &QCheckBox::clicked, this, [this, &t](bool on) {
        apply_folder_row();
        store_switch(t.key_use_custom_folder, on);
        reload();
    });
    connect(选择框6, &QCheckBox::clicked, this, [this, &t](bool on) {
        apply_list_row();
        store_switch(t.key_exclude, on);
        reload();
    });
    connect(按钮2, &QPushButton::clicked, this, [this] { choose_folder(); });
    connect(按钮1, &QPushButton::clicked, this, [this] { restore_default_list(); });
}

// The window's creation, in order.
void SettingsWindow::created() {
    const auto& t = text::texts();
    // This pass uses the returned settings to set the boxes; reload later runs the same loader and
    // ignores its copy.
    const job::Settings s = app::load_settings(config_file_, settings_, &main_view_);
    选择框1->setChecked(s.remember_addresses);
    选择框2->setChecked(s.preprocess);
    选择框3->setChecked(s.use_custom_folder);
    选择框7->setChecked(s.local_view);
    选择框8->setChecked(s.complete);
    选择框9->setChecked(s.fast_mode);
    // The stored folder, not the effective save root.
    编辑框1->setText(
        to_qstring(app::read_setting(config_file_, t.key_custom_folder, t.default_save_root)));
    // setChecked emits no clicked, so the row's enabled state and colours are applied here by
    // hand.
    apply_folder_row();
    选择框6->setChecked(s.exclude_suffixes);
    编辑框5->setText(
        to_qstring(app::read_setting(config_file_, t.key_excluded_list, t.default_suffix_list)));
    apply_list_row();
    // The replace tab's boxes come from the same configuration file and keep their unchecked state
    // when a key is missing.
    replace_tab_->restore_boxes();
    选择框1->setFocus();
}

void SettingsWindow::reload() { app::load_settings(config_file_, settings_, &main_view_); }

void SettingsWindow::apply_folder_row() { set_row_state(编辑框1, 按钮2, 选择框3->isChecked()); }

void SettingsWindow::apply_list_row() { set_row_state(编辑框5, 按钮1, 选择框6->isChecked()); }

void SettingsWindow::store_switch(const std::string& key, bool on) {
    app::store_setting(config_file_, key, app::switch_text(on));
}

void SettingsWindow::choose_folder() {
    const auto& t = text::texts();
    const QString start = QString::fromStdString(platform::host_path(to_gbk(编辑框1->text())));
    const QString folder = desktop_.choose_folder(this, to_qstring(t.choose_folder_title), start);
    // An empty answer means the chooser was cancelled, and nothing is stored or reloaded.
    if (folder.isEmpty()) return;
    编辑框1->setText(folder);
    // The path is stored as GBK at once and the settings reloaded, without waiting for done().
    app::store_setting(config_file_, t.key_custom_folder, to_gbk(编辑框1->text()));
    reload();
}

void SettingsWindow::restore_default_list() {
    const auto& t = text::texts();
    // A yes changes only the edit box; the list reaches the configuration file when the dialog
    // closes through done().
    if (desktop_.ask(this, to_qstring(t.question_caption),
                     to_qstring(t.restore_default_question_prefix + t.default_suffix_list)))
        编辑框5->setText(to_qstring(t.default_suffix_list));
}

// Every way of closing (the close button, Esc, the replace tool's question)
// ends here once: both texts are stored, then the settings reloaded.
void SettingsWindow::done(int result) {
    // closing_ makes the stores and the reload happen once even if done is called again, while
    // QDialog::done still runs each time.
    if (!closing_) {
        closing_ = true;
        const auto& t = text::texts();
        // Both texts are stored whatever their check boxes say, and the reload runs after both so
        // it sees them together.
        app::store_setting(config_file_, t.key_custom_folder, to_gbk(编辑框1->text()));
        app::store_setting(config_file_, t.key_excluded_list, to_gbk(编辑框5->text()));
        reload();
    }
    QDialog::done(result);
}

}  // namespace quorvane::gui
