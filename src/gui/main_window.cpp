/*
 * The desktop program's main window: a frameless, fixed-size widget whose controls are placed by
 * hand, shrunk to fit the screen and cut to shape by a mask taken from its background picture. The
 * constructor creates the controls, fits them, then runs start_up, which reads the configuration,
 * history and settings and only then enables the download button. download_command checks the
 * address and starts a DownloadRun; its host_ feeds events back through the HostView methods here,
 * and show_open_folder marks the job's end. closeEvent stores the addresses and stops the run, and
 * main waits for it afterwards through finish_job.
 */
#include "gui/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTranslator>
#include <QUrl>
#include <algorithm>
#include <climits>

#include "app/url_history.h"
#include "gui/log_view.h"
#include "gui/picture_widgets.h"
#include "gui/pictures.h"
#include "gui/qt_text.h"
#include "gui/settings_window.h"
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
    // Set before any window exists, so each control created afterwards starts from this face and
    // size.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(program_icon(256))));
    QApplication::setApplicationName(QStringLiteral("quorvane"));
    install_qt_translations(QLocale::system());
}

bool install_qt_translations(const QLocale& locale) {
    // Parented to the application object, so a loaded translator lives as long as the application;
    // one that fails to load is deleted here instead.
    auto* translator = new QTranslator(QCoreApplication::instance());
    // Looks in Qt's translations folder for qtbase files matching the locale's languages, so Qt's
    // own dialog texts follow that locale.
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

// The window serves host_ as both its view and its drain context, so every drain runs on the
// window's thread.
MainWindow::MainWindow(Desktop& desktop)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint),
      desktop_(desktop),
      background_(main_background()),
      host_(*this, *this) {
    setObjectName(QStringLiteral("MainWindow"));
    setGeometry(50, 50, kMainWindowSize.width(), kMainWindowSize.height());
    setFixedSize(kMainWindowSize);
    create_controls();
    fit_to_screen();
    // start_up comes after fit_to_screen, so the outline mask is taken from the background already
    // scaled.
    start_up();
}

MainWindow::~MainWindow() {
    // Only a started run needs this. The host is shut first so that a job blocked in show_message
    // is released before the run is destroyed and waited for.
    if (run_) {
        host_.shut_down();
        run_.reset();  // stops a job under way, waits for it, ends the browser
    }
}

void MainWindow::create_controls() {
    const auto& t = text::texts();
    // Empty at first; start_up fills it with the window's caption.
    透明标签3 = label(this, "透明标签3", {}, 32, 7, 424, 16);
    透明标签3->setStyleSheet(QStringLiteral("color: white;"));
    超级按钮4 = place(new PictureButton(minimise_face, this), "超级按钮4", 662, 1, 26, 17);
    超级按钮5 = place(new PictureButton(close_face, this), "超级按钮5", 712, 1, 43, 17);

    图片框1 = place(new PictureBox(address_frame(), this), "图片框1", 16, 36, 424, 48);
    透明标签1 = label(图片框1, "透明标签1", t.address_caption, 10, 10, 79, 32);
    编辑框1 =
        place(new QLineEdit(to_qstring(t.example_address), 图片框1), "编辑框1", 92, 15, 237, 22);
    // Placed over the edit box and hidden; show_address_combo decides which of the two is visible.
    组合框1 = place(new QComboBox(图片框1), "组合框1", 92, 16, 237, 27);
    组合框1->setEditable(true);
    // NoInsert stops Enter from adding the typed text as an item; download_command adds remembered
    // addresses itself.
    组合框1->setInsertPolicy(QComboBox::NoInsert);
    组合框1->hide();
    超级按钮3 = place(new QPushButton(to_qstring(t.download_button), 图片框1), "超级按钮3", 342, 14,
                      59, 24);
    // Disabled until start_up has finished, so no download, drop or offered address is taken
    // before the settings are loaded.
    超级按钮3->setEnabled(false);

    透明标签2 = label(this, "透明标签2", t.hint_drive_c, 455, 49, 332, 32);
    图片框2 = place(new PictureBox(log_frame(), this), "图片框2", 16, 92, 723, 307);
    超级编辑框1 = place(new LogView(this), "超级编辑框1", 31, 111, 696, 271);

    超级按钮1 =
        place(new QPushButton(to_qstring(t.other_button), this), "超级按钮1", 141, 410, 96, 24);
    超级按钮6 = place(new QPushButton(to_qstring(t.open_folder_button), this), "超级按钮6", 255,
                      410, 96, 24);
    超级按钮6->hide();
    预览按钮 =
        place(new QPushButton(to_qstring(t.preview_button), this), "预览按钮", 369, 410, 96, 24);
    打开网页按钮 = place(new QPushButton(to_qstring(t.open_page_button), this), "打开网页按钮", 483,
                         410, 96, 24);
    预览按钮->hide();
    打开网页按钮->hide();
    connect(预览按钮, &QPushButton::clicked, this, [this] { preview_command(); });
    connect(打开网页按钮, &QPushButton::clicked, this, [this] { open_page_command(); });
    透明标签10 = label(this, "透明标签10", t.tip_text, 256, 416, 469, 45);
    // In the gap between the log's frame and the buttons: no control moves.
    进度条 = place(new QProgressBar(this), "进度条", 31, 401, 696, 7);
    进度条->setTextVisible(false);
    进度条->hide();
    // Drops land on the window, which fills the whole box with them.
    setAcceptDrops(true);
    // Both address edits refuse drops, so a drop reaches dropEvent on the window and replaces the
    // whole text instead of being inserted at the cursor.
    编辑框1->setAcceptDrops(false);
    组合框1->lineEdit()->setAcceptDrops(false);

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
    // Enter in either address field acts as a click, but only while the download button is
    // enabled.
    connect(编辑框1, &QLineEdit::returnPressed, this, [this] { press_download_if_enabled(); });
    connect(组合框1->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { press_download_if_enabled(); });
}

void MainWindow::fit_to_screen() {
    const QPoint place = geometry().topLeft();
    // Uses the screen under the window's top-left corner, else the primary screen; with no screen
    // at all the window is left untouched.
    QScreen* screen = QGuiApplication::screenAt(place + QPoint(1, 1));
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect room = screen->availableGeometry();
    // The scale is the smaller of the width and height ratios, capped at 1, so the window only
    // ever shrinks; a room 600 pixels high for a window 720 high gives about 0.833.
    const double scale = std::min({1.0, double(room.width()) / kMainWindowSize.width(),
                                   double(room.height()) / kMainWindowSize.height()});
    if (scale < 1.0) {
        auto scaled = [scale](const QRect& r) {
            return QRect(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale),
                         qRound(r.height() * scale));
        };
        // The named controls are the ones placed by hand; their own parts
        // (a combo box's edit, a view's scroll bars) follow their owners.
        for (QWidget* widget : findChildren<QWidget*>()) {
            if (widget->objectName().isEmpty() || widget->parentWidget() == nullptr) continue;
            // Only named controls placed directly on the window or on 图片框1 are scaled; parts owned
            // by another control follow their owner.
            if (widget->parentWidget() != this && widget->parentWidget() != 图片框1) continue;
            widget->setGeometry(scaled(widget->geometry()));
            QFont font = widget->font();
            // Point sizes shrink by the same factor, so texts still fit inside their scaled
            // controls.
            font.setPointSizeF(font.pointSizeF() * scale);
            widget->setFont(font);
        }
        // The picture controls rescale their own images to match their new geometry.
        for (PictureButton* button : {超级按钮4, 超级按钮5}) button->set_scale(scale);
        for (PictureBox* box : {图片框1, 图片框2}) box->set_scale(scale);
        const QSize size(qRound(kMainWindowSize.width() * scale),
                         qRound(kMainWindowSize.height() * scale));
        // Fast scaling keeps the outline colour exact, so the mask still finds it.
        background_ = background_.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        setFixedSize(size);
    }
    // Clamps the window into the available area and keeps its place when it already fits;
    // right()+1 is used because QRect's right edge is inclusive. With a room 1280 wide and a
    // window 800 wide, an x of 600 becomes 480.
    const int x = std::max(room.left(), std::min(place.x(), room.right() + 1 - width()));
    const int y = std::max(room.top(), std::min(place.y(), room.bottom() + 1 - height()));
    move(x, y);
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
    // Copied from the window title, so the caption line shows the same text the desktop uses for
    // the window.
    透明标签3->setText(windowTitle());
    // 6. The product folder and the history file.
    paths_.data_directory = app::find_data_directory();
    paths_.product_folder = paths_.data_directory + t.product_name + "\\";
    // Created before the history file is named inside it.
    platform::create_folder(paths_.product_folder);
    paths_.history_file = paths_.product_folder + t.history_file_name;
    // 7. The previous address, as scheme and host.
    编辑框1->setText(
        to_qstring(app::last_edit_address(paths_.config_file, to_gbk(编辑框1->text()))));
    // 8. The remembered addresses.
    const app::HistoryBox box = app::fill_history_box(paths_.history_file, paths_.config_file,
                                                      to_gbk(组合框1->currentText()));
    组合框1->clear();
    // The combo box is refilled from the stored history, then given the stored edit text, selected
    // below so that typing replaces it.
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
    // The visible one of the two address controls supplies the address and takes focus back if the
    // address is refused.
    const bool edit_shown = !编辑框1->isHidden();
    QWidget* control = edit_shown ? static_cast<QWidget*>(编辑框1) : 组合框1;
    const QString typed = edit_shown ? 编辑框1->text() : 组合框1->currentText();
    const std::string address = to_gbk(typed);
    // While a run exists a further click does nothing; a refused address creates no run and stores
    // nothing.
    if (run_ || refuse_address(address, control)) return;
    page_address_ = address;
    const app::Remembered remembered = app::remember_address(
        paths_.history_file, page_address_, settings_.current()->remember_addresses);
    if (remembered.add_to_box()) {
        // Adding the first item would otherwise replace the typed text.
        const QString text = 组合框1->currentText();
        组合框1->addItem(to_qstring(remembered.address));
        组合框1->setEditText(text);
    }
    超级按钮3->setEnabled(false);
    app::FrontEnd front_end{
        host_,
        [this](std::function<void()> task) {
            // Tasks from the run are queued onto the window's thread and never run inline on the
            // caller's thread.
            QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
        },
        load_wait_timer_,
        ready_limit_timer_,
        [this](const std::string& text) {
            // Notices from the run go through desktop_, so a test desktop can answer them.
            desktop_.inform(this, to_qstring(text::texts().notice_caption), to_qstring(text));
        },
    };
    // run_ is set only here, so from now on it marks a started job for finish_job, the destructor
    // and closeEvent.
    run_ = std::make_unique<app::DownloadRun>(std::move(front_end), settings_);
    run_->start(page_address_);
}

// The same check as the command line's: an empty text keeps its own notice;
// another scheme or a control byte is named. Nothing is made or remembered.
bool MainWindow::refuse_address(const std::string& address, QWidget* control) {
    const auto& t = text::texts();
    const app::AddressCheck check = app::check_address(address);
    std::string reason;
    switch (check.fault) {
        case app::AddressCheck::Fault::none:
            return false;
        case app::AddressCheck::Fault::empty:
            reason = t.empty_address;
            break;
        case app::AddressCheck::Fault::control_character:
            reason = t.address_control_character;
            break;
        case app::AddressCheck::Fault::other_scheme:
            reason = t.address_other_scheme + check.scheme + t.address_other_scheme_suffix;
            break;
    }
    desktop_.inform(this, to_qstring(t.notice_caption), to_qstring(reason));
    // Focus returns to the control holding the address so it can be corrected.
    control->setFocus();
    return true;
}

// True at once when no run was started; otherwise whether the run ended within limit.
bool MainWindow::finish_job(std::chrono::milliseconds limit) { return !run_ || run_->wait(limit); }

void MainWindow::press_download_if_enabled() {
    if (超级按钮3->isEnabled()) 超级按钮3->click();
}

void MainWindow::open_folder_command() {
    // Empty until the job has reported its folder through save_folder_ready.
    if (save_folder_.empty()) return;
    desktop_.open_folder(QString::fromStdString(platform::host_path(save_folder_)));
}

std::optional<QString> MainWindow::preview_address(bool tell) {
    const auto& t = text::texts();
    // A preview server that is already running is reused with its address.
    if (preview_ && preview_->running()) return QString::fromStdString(preview_->address());
    const preview::FoundPage found = preview::find_saved_page(save_folder_);
    // The message is built in advance; if the server cannot start below, it is replaced by
    // t.preview_no_port.
    std::string problem =
        (found.problem == preview::FolderProblem::no_job_folder ? t.preview_no_job_folder
                                                                : t.preview_page_not_saved) +
        platform::display_path(save_folder_);
    if (found.problem == preview::FolderProblem::none) {
        preview_ = std::make_unique<preview::PreviewServer>(found.page);
        // On any start problem the server is dropped, so the next call tries afresh.
        if (preview_->start() == preview::PreviewServer::StartProblem::none)
            return QString::fromStdString(preview_->address());
        preview_.reset();
        problem = t.preview_no_port;
    }
    if (tell) desktop_.inform(this, to_qstring(t.notice_caption), to_qstring(problem));
    return std::nullopt;
}

void MainWindow::preview_command() {
    if (const auto address = preview_address(true)) desktop_.open_address(*address);
}

void MainWindow::open_page_command() {
    // The preview server's address is opened when one can serve the page; otherwise the saved file
    // itself is opened as a file address.
    if (const auto address = preview_address(false)) return desktop_.open_address(*address);
    const preview::FoundPage found = preview::find_saved_page(save_folder_);
    // A folder problem is reported through preview_address's own notice.
    if (found.problem != preview::FolderProblem::none) return void(preview_address(true));
    const std::string file = platform::host_path(found.page.job_folder) + found.page.file;
    desktop_.open_address(QUrl::fromLocalFile(QString::fromStdString(file)).toString());
}

void MainWindow::open_settings_window() {
    // Only one settings window at a time: a further request brings the open one to the front.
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
    // open() shows the dialog window-modal and returns at once.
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
    // The preview buttons appear only when a saved page is found in the save folder.
    if (preview::find_saved_page(save_folder_).problem == preview::FolderProblem::none) {
        预览按钮->show();
        打开网页按钮->show();
    }
    透明标签10->hide();
    进度条->hide();
}

void MainWindow::show_progress(const job::JobProgress& progress) {
    // Once the folder button is shown the job is over, so a late report does not bring the bar
    // back.
    if (!超级按钮6->isHidden()) return;  // the job has ended
    // The range is capped at INT_MAX because QProgressBar takes int, and the value is capped at
    // files_known; 12 done of 10 known shows a full bar.
    进度条->setRange(0, static_cast<int>(std::min<std::int64_t>(progress.files_known, INT_MAX)));
    进度条->setValue(static_cast<int>(std::min(progress.files_done, progress.files_known)));
    进度条->setToolTip(to_qstring(job::progress_text(progress)));
    进度条->show();
}

void MainWindow::offer_addresses(const QStringList& addresses) {
    // Ignored while a job runs or before start-up has enabled the button.
    if (addresses.isEmpty() || !超级按钮3->isEnabled()) return;
    const bool edit_shown = !编辑框1->isHidden();
    QWidget* control = edit_shown ? static_cast<QWidget*>(编辑框1) : 组合框1;
    if (edit_shown)
        编辑框1->setText(addresses.front());
    else
        组合框1->setEditText(addresses.front());
    // Checked after being placed in the field, so a refused address stays visible for correction.
    if (refuse_address(to_gbk(addresses.front()), control)) return;
    // Only the first address is used; a notice tells the user that the others are ignored.
    if (addresses.size() > 1) {
        const auto& t = text::texts();
        desktop_.inform(this, to_qstring(t.notice_caption), to_qstring(t.one_address_only));
    }
    control->setFocus();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QMimeData* dragged = event->mimeData();
    // A drag is accepted only while the download button is enabled and only when it carries links
    // or text.
    if (超级按钮3->isEnabled() && (dragged->hasUrls() || dragged->hasText()))
        event->acceptProposedAction();
}

// A link (or several) as links; else the text, trimmed, as one address.
void MainWindow::dropEvent(QDropEvent* event) {
    const QMimeData* dropped = event->mimeData();
    QStringList addresses;
    // Every link becomes an address; offer_addresses then takes the first.
    for (const QUrl& url : dropped->urls()) addresses.push_back(url.toString());
    if (addresses.isEmpty()) addresses.push_back(dropped->text().trimmed());
    event->acceptProposedAction();
    offer_addresses(addresses);
}

void MainWindow::save_folder_ready(const std::string& save_folder) { save_folder_ = save_folder; }

void MainWindow::show_job_message(const QString& text, const QString& caption) {
    desktop_.inform(this, caption, text);
}

void MainWindow::show_failure_reason(const QString& reason) {
    // Attaches to the log's last line. failure_reason follows the failure's own line in the same
    // queue, and drain flushes lines before handling it, so that line is the failed transfer's.
    超级编辑框1->set_last_line_detail(reason);
}

void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Drawn at its stored size; fit_to_screen has already scaled the picture to the window.
    painter.drawImage(0, 0, background_);
}

// The window has no title bar: it is dragged by its caption line or its
// background. A click that does not move the pointer moves nothing.
void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    // The offset from the window's corner to the pointer is kept so the window follows the pointer
    // without jumping.
    drag_offset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    // Moves only while a left press started on the window and the left button is still held.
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
// else once the run is destroyed after the job thread.
void MainWindow::closeEvent(QCloseEvent* event) {
    // closed_ ensures a second close event neither stores the addresses nor stops the run again.
    if (!closed_) {
        closed_ = true;
        if (settings_window_) settings_window_->close();
        app::store_last_addresses(paths_.config_file, to_gbk(编辑框1->text()),
                                  to_gbk(组合框1->currentText()));
        if (run_) {
            // The host is shut before stop(), so a job waiting on a message box is released
            // instead of staying blocked.
            host_.shut_down();
            run_->stop();
        }
        // The preview server ends with the window.
        preview_.reset();
    }
    // Always accepted: the window closes even while a job is still running.
    event->accept();
}

}  // namespace quorvane::gui
