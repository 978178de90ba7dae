#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <system_error>

#include "app/url_history.h"
#include "gui/log_view.h"
#include "gui/picture_widgets.h"
#include "gui/pictures.h"
#include "gui/qt_text.h"
#include "gui/settings_window.h"
#include "job/progress_log.h"
#include "platform/platform.h"
#include "text/texts.h"

namespace quorvane::gui {
namespace {

QLabel* label(QWidget* parent, const char* name, const std::string& gbk_text, int x, int y,
              int width, int height) {
    auto* control = place(new QLabel(to_qstring(gbk_text), parent), name, x, y, width, height);
    control->setWordWrap(true);
    return control;
}

}  // namespace

void prepare_application() {
    log_font();  // installs the substitutions for the Song face
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(program_icon(256))));
    QApplication::setApplicationName(QStringLiteral("quorvane"));
}

MainWindow::MainWindow(Desktop& desktop)
    : QWidget(nullptr,
              Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint),
      desktop_(desktop),
      background_(main_background()),
      host_(*this, *this) {
    setObjectName(QStringLiteral("MainWindow"));
    setGeometry(50, 50, kMainWindowSize.width(), kMainWindowSize.height());
    setFixedSize(kMainWindowSize);
    create_controls();
    start_up();
}

MainWindow::~MainWindow() {
    if (job_thread_.joinable()) {
        host_.shut_down();
        platform::request_fetch_stop();
        job_thread_.join();
    }
    end_preprocessing();
}

void MainWindow::create_controls() {
    const auto& t = text::texts();
    透明标签3 = label(this, "透明标签3", {}, 32, 7, 424, 16);
    透明标签3->setStyleSheet(QStringLiteral("color: white;"));
    超级按钮4 = place(new PictureButton(minimise_face, this), "超级按钮4", 662, 1, 26, 17);
    超级按钮5 = place(new PictureButton(close_face, this), "超级按钮5", 712, 1, 43, 17);

    图片框1 = place(new PictureBox(address_frame(), this), "图片框1", 16, 36, 424, 48);
    透明标签1 = label(图片框1, "透明标签1", t.address_caption, 10, 10, 79, 32);
    编辑框1 = place(new QLineEdit(to_qstring(t.example_address), 图片框1), "编辑框1", 92, 15, 237, 22);
    组合框1 = place(new QComboBox(图片框1), "组合框1", 92, 16, 237, 27);
    组合框1->setEditable(true);
    组合框1->setInsertPolicy(QComboBox::NoInsert);
    组合框1->hide();
    超级按钮3 = place(new QPushButton(to_qstring(t.download_button), 图片框1), "超级按钮3", 342, 14, 59, 24);
    超级按钮3->setEnabled(false);

    透明标签2 = label(this, "透明标签2", t.hint_drive_c, 455, 49, 332, 32);
    图片框2 = place(new PictureBox(log_frame(), this), "图片框2", 16, 92, 723, 307);
    超级编辑框1 = place(new LogView(this), "超级编辑框1", 31, 111, 696, 271);

    超级按钮1 = place(new QPushButton(to_qstring(t.other_button), this), "超级按钮1", 141, 410, 96, 24);
    超级按钮6 = place(new QPushButton(to_qstring(t.open_folder_button), this), "超级按钮6", 255, 410, 96, 24);
    超级按钮6->hide();
    透明标签10 = label(this, "透明标签10", t.tip_text, 256, 416, 469, 45);

    setTabOrder(编辑框1, 组合框1);
    setTabOrder(组合框1, 超级按钮3);
    setTabOrder(超级按钮3, 超级按钮1);
    setTabOrder(超级按钮1, 超级按钮6);
    setTabOrder(超级按钮6, 超级编辑框1);

    connect(超级按钮3, &QPushButton::clicked, this, [this] { download_command(); });
    connect(超级按钮6, &QPushButton::clicked, this, [this] { open_folder_command(); });
    connect(超级按钮1, &QPushButton::clicked, this, [this] { open_settings_window(); });
    connect(超级按钮4, &QAbstractButton::clicked, this, [this] { showMinimized(); });
    connect(超级按钮5, &QAbstractButton::clicked, this, [this] { close(); });
    connect(编辑框1, &QLineEdit::returnPressed, this, [this] { press_download_if_enabled(); });
    connect(组合框1->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { press_download_if_enabled(); });
}

void MainWindow::start_up() {
    const auto& t = text::texts();
    // 1. The outline: every pixel of the outline colour lies outside.
    setMask(outline_from(background_));
    // 2. The configuration file.
    paths_.config_file = app::find_config_file();
    // 3-5. The caption, on the window and on its caption line. The window
    // keeps its system menu (flags above) although it has no title bar.
    setWindowTitle(to_qstring(t.caption));
    透明标签3->setText(windowTitle());
    // 6. The product folder and the history file.
    paths_.data_directory = app::find_data_directory();
    paths_.product_folder = paths_.data_directory + t.product_name + "\\";
    platform::create_folder(paths_.product_folder);
    paths_.history_file = paths_.product_folder + t.history_file_name;
    // 7. The previous address, as scheme and host.
    编辑框1->setText(to_qstring(app::last_edit_address(paths_.config_file, to_gbk(编辑框1->text()))));
    // 8. The remembered addresses.
    const app::HistoryBox box =
        app::fill_history_box(paths_.history_file, paths_.config_file, to_gbk(组合框1->currentText()));
    组合框1->clear();
    for (const std::string& item : box.items) 组合框1->addItem(to_qstring(item));
    组合框1->setEditText(to_qstring(box.text));
    组合框1->lineEdit()->selectAll();
    // 9. The settings.
    app::load_settings(paths_.config_file, settings_, this);
    // 10-11. Focus, and the whole address selected.
    if (settings_.current()->remember_addresses)
        组合框1->setFocus();
    else
        编辑框1->setFocus();
    编辑框1->selectAll();
    // 12. Ready.
    超级按钮3->setEnabled(true);
}

void MainWindow::download_command() {
    const auto& t = text::texts();
    const bool edit_shown = !编辑框1->isHidden();
    QWidget* control = edit_shown ? static_cast<QWidget*>(编辑框1) : 组合框1;
    const QString typed = edit_shown ? 编辑框1->text() : 组合框1->currentText();
    if (typed.isEmpty()) {
        desktop_.inform(this, to_qstring(t.notice_caption), to_qstring(t.empty_address));
        control->setFocus();
        return;
    }
    page_address_ = to_gbk(typed);
    const app::Remembered remembered = app::remember_address(
        paths_.history_file, page_address_, settings_.current()->remember_addresses);
    if (remembered.add_to_box()) {
        // Adding the first item would otherwise replace the typed text.
        const QString text = 组合框1->currentText();
        组合框1->addItem(to_qstring(remembered.address));
        组合框1->setEditText(text);
    }
    超级按钮3->setEnabled(false);
    // Pre-processing hands over to the browser handshake, which calls
    // start_job() when its wait ends.
    if (settings_.current()->preprocess) {
        create_preprocessor();
        preprocessor_->start_preprocessing(page_address_);
    } else {
        start_job();
    }
}

void MainWindow::create_preprocessor() {
    if (preprocessor_) return;
    browser::PreprocessHandshake::Hooks hooks;
    // The pink lines come before the job, so before its log file: the view only.
    hooks.append_log = [this](const std::string& text, job::LogColour colour) {
        append_log_lines({LogLine{to_qstring(job::time_stamp()), to_qstring(text), colour}});
    };
    hooks.start_job = [this] { start_job(); };
    hooks.show_message = [this](const std::string& text) {
        desktop_.inform(this, to_qstring(text::texts().notice_caption), to_qstring(text));
    };
    preprocessor_ = std::make_unique<browser::Preprocessor>(
        [this](std::function<void()> task) {
            QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
        },
        load_wait_timer_, ready_limit_timer_, std::move(hooks));
}

void MainWindow::end_preprocessing() {
    // The handshake's ticks must not outlive it.
    for (QtWaitTimer* timer : {&load_wait_timer_, &ready_limit_timer_}) {
        timer->set_period(0);
        timer->set_tick_handler({});
    }
    preprocessor_.reset();  // ends the browser; reports still queued are dropped
}

void MainWindow::start_job() {
    if (job_thread_.joinable() || closed_) return;
    const auto settings = settings_.current();
    auto plain = collect::material_stages(*settings);
    auto live = collect::material_stages(*settings, &browser_stages_);
    job_ = std::make_unique<job::DownloadJob>(host_, settings_, page_address_, plain.get(), live.get());
    plain_stages_ = std::move(plain);  // the job they served before is gone
    live_stages_ = std::move(live);
    job_ended_ = false;
    platform::clear_fetch_stop();  // a stop request belongs to the job it stopped
    try {
        job_thread_ = std::thread([this] {
            job_->run();
            {
                std::lock_guard lock(job_mutex_);
                job_ended_ = true;
            }
            job_end_.notify_all();
        });
    } catch (const std::system_error&) {
        // No thread: the download button stays disabled and nothing is logged.
        job_.reset();
    }
}

bool MainWindow::finish_job(std::chrono::milliseconds limit) {
    if (!job_thread_.joinable()) return true;
    {
        std::unique_lock lock(job_mutex_);
        if (!job_end_.wait_for(lock, limit, [this] { return job_ended_; })) return false;
    }
    job_thread_.join();
    return true;
}

void MainWindow::press_download_if_enabled() {
    if (超级按钮3->isEnabled()) 超级按钮3->click();
}

void MainWindow::open_folder_command() {
    if (save_folder_.empty()) return;
    desktop_.open_folder(QString::fromStdString(platform::host_path(save_folder_)));
}

void MainWindow::open_settings_window() {
    if (settings_window_) {
        settings_window_->raise();
        settings_window_->activateWindow();
        return;
    }
    auto* window = new SettingsWindow(*this, desktop_, paths_.config_file, settings_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Closed is gone, even while its deletion is still pending.
    connect(window, &QDialog::finished, this, [this] { settings_window_ = nullptr; });
    settings_window_ = window;
    window->open();
}

SettingsWindow* MainWindow::settings_window() const { return settings_window_; }

void MainWindow::set_hint_text(const std::string& text) { 透明标签2->setText(to_qstring(text)); }

void MainWindow::show_address_combo(bool combo_visible) {
    组合框1->setVisible(combo_visible);
    编辑框1->setVisible(!combo_visible);
}

void MainWindow::append_log_lines(const std::vector<LogLine>& lines) {
    超级编辑框1->append_lines(lines);
}

void MainWindow::set_download_enabled(bool enabled) { 超级按钮3->setEnabled(enabled); }

void MainWindow::show_open_folder() {
    超级按钮6->show();
    透明标签10->hide();
}

void MainWindow::save_folder_ready(const std::string& save_folder) { save_folder_ = save_folder; }

void MainWindow::show_job_message(const QString& text, const QString& caption) {
    desktop_.inform(this, caption, text);
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawImage(0, 0, background_);
}

// The window has no title bar: it is dragged by its caption line or its
// background. A click that does not move the pointer moves nothing.
void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    move(event->globalPosition().toPoint() - drag_offset_);
    event->accept();
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

// The close sequence: both last addresses are stored whichever control is
// shown, then a running job is asked to stop; the window hides at once and
// the program waits for the job thread only a bounded time (see main). The
// browser ends now when no job reads it (a wait in progress is dropped),
// else once the job thread has ended.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closed_) {
        closed_ = true;
        if (settings_window_) settings_window_->close();
        app::store_last_addresses(paths_.config_file, to_gbk(编辑框1->text()),
                                  to_gbk(组合框1->currentText()));
        if (job_thread_.joinable()) {
            host_.shut_down();
            platform::request_fetch_stop();
        } else {
            end_preprocessing();
        }
    }
    event->accept();
}

}  // namespace quorvane::gui
