// The desktop program's main window: a frameless window whose outline is
// cut from its own background picture, a caption line, the address row, the
// log view and the command buttons. Creating it runs the whole start-up
// (locations, caption, history, settings, focus); its download button starts
// one job on a worker thread, which reports through `GuiHost`; closing it
// stores both last addresses and asks a running job to stop, and the window
// disappears at once. One run of the program performs one download.
// The download itself is an app::DownloadRun wired to this window: its job
// host, the window's event loop and two QTimers for the pre-processing
// handshake. An address that cannot be saved is refused with a notice.
// At a job's end 预览 and 打开网页 open the saved page in the default
// browser through a preview of the job folder on 127.0.0.1 (preview/),
// which stops when the window closes.
// An address also comes from outside: the command line, or a link or text
// dropped on the window, fills the address box without starting. While a
// job runs, a thin bar under the log shows files handled of files known.
#pragma once

#include <QImage>
#include <QLocale>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/config.h"
#include "app/download_run.h"
#include "app/settings_loader.h"
#include "gui/desktop.h"
#include "gui/gui_host.h"
#include "job/settings.h"
#include "preview/preview.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace quorvane::gui {

class LogView;
class PictureBox;
class PictureButton;
class SettingsWindow;

// Application-wide set-up shared by the program and its tests: the Chinese
// face substitutions, the default font, the window icon and Qt's own
// translations for the system's language.
void prepare_application();
// Qt's translations of its standard texts (buttons of message boxes, the
// file and folder choosers) for `locale`, as the system installs them;
// false when there are none for it (the texts stay English).
bool install_qt_translations(const QLocale& locale);

// A handshake timer on the user-interface thread's event loop.
class QtWaitTimer : public QObject, public app::WaitTimer {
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
    // The saved page in the default browser: 预览 through the preview of
    // the job folder (a notice says why it cannot run); 打开网页 through
    // the preview too, else the saved file itself.
    void preview_command();
    void open_page_command();
    // The running preview of the job folder, if any (stopped when the window closes).
    const preview::PreviewServer* running_preview() const { return preview_.get(); }
    // Addresses from outside (the command line, a drop): the first fills
    // the address box, not started. One that cannot be saved gets the
    // notice typing it would; a second one is refused with its own notice.
    void offer_addresses(const QStringList& addresses);

    // After the close: true when no job thread runs any more (it is joined),
    // false when it has not ended within `limit`.
    bool finish_job(std::chrono::milliseconds limit);
    // How long the program waits for a stopped job before it exits anyway.
    static constexpr std::chrono::seconds kJobEndWait{3};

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
    void show_failure_reason(const QString& reason) override;
    void show_progress(const job::JobProgress& progress) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void create_controls();
    // Moves the window onto the screen it opens on, and shrinks it (every
    // control, font and picture alike) when it is larger than that screen,
    // so that the caption buttons are always within reach.
    void fit_to_screen();
    void start_up();
    void press_download_if_enabled();
    // The notice for an address that cannot be saved, or false when it can.
    bool refuse_address(const std::string& address, QWidget* control);
    // The preview's address, started on a free port when not yet running;
    // nullopt (with a notice when `tell`) when it cannot run.
    std::optional<QString> preview_address(bool tell);

    Desktop& desktop_;
    QImage background_;
    bool dragging_ = false;
    QPoint drag_offset_;  // from the pointer to the window's top-left corner
    bool closed_ = false;

    // Controls, named as in the window's layout.
    QLabel* 透明标签3 = nullptr;         // caption line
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
    QProgressBar* 进度条 = nullptr;      // under the log while a job runs

    // Shown at a job's end beside 超级按钮6.
    QPushButton* 预览按钮 = nullptr;      // "预览"
    QPushButton* 打开网页按钮 = nullptr;  // "打开网页"

    app::AppPaths paths_;
    job::SettingsStore settings_;
    GuiHost host_;
    // The pre-processing handshake's two timers (等待载入完整时钟 and the
    // limit on the first document-ready report).
    QtWaitTimer load_wait_timer_;
    QtWaitTimer ready_limit_timer_;
    std::string page_address_;  // as typed, GBK
    std::string save_folder_;   // of the job, once it exists
    QPointer<SettingsWindow> settings_window_;
    // The download, once commanded; it uses the host and the timers above.
    std::unique_ptr<app::DownloadRun> run_;
    std::unique_ptr<preview::PreviewServer> preview_;
};

}  // namespace quorvane::gui
