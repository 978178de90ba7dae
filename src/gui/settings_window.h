// The settings window: modal, owned by the main window, with the tabs
// "设置" (every setting, each change stored at once and the settings
// reloaded, so the main window follows while the window is open) and
// "替换工具" (the replace tool). Closing it by any means stores the folder
// and suffix texts and reloads.
#pragma once

#include <QDialog>
#include <string>

#include "app/settings_loader.h"
#include "job/settings.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace quorvane::gui {

class Desktop;
class ReplaceTab;

class SettingsWindow : public QDialog {
    Q_OBJECT
  public:
    // Free room on the "设置" tab, below the suffix row, for one more row of
    // check boxes (tab coordinates, like the table's places).
    static constexpr int kFreeRowTop = 330;
    static constexpr int kFreeRowHeight = 17;

    SettingsWindow(app::SettingsView& main_view, Desktop& desktop, std::string config_file,
                   job::SettingsStore& settings, QWidget* owner);

    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void create_settings_tab();
    void created();
    void reload();
    void apply_folder_row();
    void apply_list_row();
    void store_switch(const std::string& key, bool on);
    void choose_folder();
    void restore_default_list();

    app::SettingsView& main_view_;
    Desktop& desktop_;
    std::string config_file_;
    job::SettingsStore& settings_;
    bool closing_ = false;

    QTabWidget* 选择夹1 = nullptr;
    // Each page holds a canvas whose origin is the tab control's top-left
    // corner, so controls take their places in tab coordinates, as the
    // layout tables give them; showEvent aligns it once the tab bar is laid out.
    QWidget* settings_page_ = nullptr;
    QWidget* settings_canvas_ = nullptr;
    QWidget* replace_page_ = nullptr;
    QWidget* replace_canvas_ = nullptr;
    QCheckBox* 选择框1 = nullptr;  // remember addresses
    QLabel* 透明标签1 = nullptr;
    QFrame* 进度条1 = nullptr;
    QCheckBox* 选择框2 = nullptr;  // pre-processing
    QLabel* 透明标签3 = nullptr;
    QLabel* 透明标签2 = nullptr;
    QCheckBox* 选择框7 = nullptr;  // local viewing
    QLabel* 透明标签17 = nullptr;
    QFrame* 进度条2 = nullptr;
    QCheckBox* 选择框3 = nullptr;  // own folder
    QLabel* 透明标签4 = nullptr;
    QLineEdit* 编辑框1 = nullptr;  // own folder path
    QPushButton* 按钮2 = nullptr;  // choose the folder
    QFrame* 进度条3 = nullptr;
    QCheckBox* 选择框6 = nullptr;  // exclusion
    QLabel* 透明标签9 = nullptr;
    QLineEdit* 编辑框5 = nullptr;  // suffix list
    QPushButton* 按钮1 = nullptr;  // restore the default list
    QCheckBox* 选择框8 = nullptr;  // complete capture, in the free row
    QCheckBox* 选择框9 = nullptr;  // fast mode, in the free row beside it
    ReplaceTab* replace_tab_ = nullptr;
};

}  // namespace quorvane::gui
