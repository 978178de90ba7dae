// The desktop program's main window: a frameless window whose outline is
// cut from its own background picture, a caption line, the address row, the
// log view and the command buttons. Creating it runs the whole start-up
// (locations, caption, history, settings, focus); its download button starts
// one job on a worker thread, which reports through `GuiHost`; closing it
// stores both last addresses and asks a running job to stop, and the window
// disappears at once. One run of the program performs one download.
// With pre-processing on, the download command first hands the page to the
// browser handshake (driven by two QTimers), which starts the job when its
// wait ends; the job then reads the browser's document.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/config.h"
#include "app/settings_loader.h"
#include "browser/dom_links.h"
#include "browser/preprocess.h"
#include "collect/collect.h"
#include "gui/desktop.h"
#include "gui/gui_host.h"
#include "job/download_job.h"
#include "job/settings.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorvane::gui {

class LogView;
class PictureBox;
class PictureButton;
class SettingsWindow;

// Application-wide set-up shared by the program and its tests: the Chinese
// face substitutions, the default font and the window icon.
void prepare_application();

// A handshake timer on the user-interface thread's event loop.
class QtWaitTimer : public QObject, public browser::WaitTimer {
public:
    QtWaitTimer() {
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    }

protected:
    void start_countdown(int milliseconds) override { timer_.start(milliseconds); }
    void stop_countdown() override { timer_.stop(); }

private:
    QTimer timer_;
};

class MainWindow : public QWidget, public app::SettingsView, public HostView {
    Q_OBJECT
public:
    explicit MainWindow(Desktop& desktop = standard_desktop());
    ~MainWindow() override;

    // The commands of the window's buttons.
    void download_command();
    void open_folder_command();
    void open_settings_window();

    // Starts the download job for page_address() on a new worker thread
    // (nothing when a job has been started already or the window is
    // closed). The download command calls it, or with pre-processing on the
    // handshake when its wait ends.
    void start_job();
    // After the close: true when no job thread runs any more (it is joined),
    // false when it has not ended within `limit`.
    bool finish_job(std::chrono::milliseconds limit);

    const std::string& page_address() const { return page_address_; }
    const std::string& save_folder() const { return save_folder_; }
    const app::AppPaths& paths() const { return paths_; }
    job::SettingsStore& settings() { return settings_; }
    SettingsWindow* settings_window() const;

    // app::SettingsView
    void set_hint_text(const std::string& text) override;
    void show_address_combo(bool combo_visible) override;

    // HostView (user-interface thread)
    void append_log_lines(const std::vector<LogLine>& lines) override;
    void set_download_enabled(bool enabled) override;
    void show_open_folder() override;
    void save_folder_ready(const std::string& save_folder) override;
    void show_job_message(const QString& text, const QString& caption) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void create_controls();
    void start_up();
    void press_download_if_enabled();
    void create_preprocessor();
    // Ends the browser (and the handshake with it); no job may be reading it.
    void end_preprocessing();

    Desktop& desktop_;
    QImage background_;
    bool dragging_ = false;
    QPoint drag_offset_;  // from the pointer to the window's top-left corner
    bool closed_ = false;

    // Controls, named as in the window's layout.
    QLabel* 透明标签3 = nullptr;        // caption line
    PictureButton* 超级按钮4 = nullptr;  // minimise
    PictureButton* 超级按钮5 = nullptr;  // close
    PictureBox* 图片框1 = nullptr;       // frame of the address row
    QLabel* 透明标签1 = nullptr;         // "单个网页地址"
    QLineEdit* 编辑框1 = nullptr;        // address while addresses are not remembered
    QComboBox* 组合框1 = nullptr;        // address with the remembered addresses
    QPushButton* 超级按钮3 = nullptr;    // "下载"
    QLabel* 透明标签2 = nullptr;         // where downloads are saved
    PictureBox* 图片框2 = nullptr;       // frame of the log
    LogView* 超级编辑框1 = nullptr;      // the log
    QPushButton* 超级按钮1 = nullptr;    // "其他": the settings window
    QPushButton* 超级按钮6 = nullptr;    // "打开文件夹"
    QLabel* 透明标签10 = nullptr;        // hint, hidden at a job's end

    app::AppPaths paths_;
    job::SettingsStore settings_;
    GuiHost host_;
    // Pre-processing: the handshake's two timers (等待载入完整时钟 and the
    // limit on the first document-ready report), the job's stages, then the
    // browser's owner, which ends first.
    QtWaitTimer load_wait_timer_;
    QtWaitTimer ready_limit_timer_;
    browser::DomLinkStages browser_stages_{
        [this] { return preprocessor_ ? preprocessor_->browser() : nullptr; }};
    // Made for each job from the settings it starts with: plain, and with
    // the browser's document.
    std::unique_ptr<job::MaterialStages> plain_stages_;
    std::unique_ptr<job::MaterialStages> live_stages_;
    std::unique_ptr<browser::Preprocessor> preprocessor_;
    std::string page_address_;  // as typed, GBK
    std::string save_folder_;   // of the job, once it exists
    QPointer<SettingsWindow> settings_window_;

    std::unique_ptr<job::DownloadJob> job_;
    std::thread job_thread_;
    std::mutex job_mutex_;
    std::condition_variable job_end_;
    bool job_ended_ = false;
};

}  // namespace quorvane::gui
