#include "ui/traitements_images.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include "core/files/file_io.h"
#include "core/files/paths.h"
#include "core/jobs/interrupt.h"
#include "core/jobs/job.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/sort.h"
#include "ui/auto_size_label.h"
#include "ui/batch_controls.h"
#include "ui/button_keys.h"
#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/drives.h"
#include "ui/error_box.h"
#include "ui/gui_calls.h"
#include "ui/input_block.h"
#include "ui/list_box.h"
#include "ui/open_dialog.h"
#include "ui/progress_bar.h"
#include "ui/qt_french.h"
#include "ui/speed_button.h"
#include "ui/window_font.h"
#include "ui/window_icon.h"
#include "ui/window_place.h"
#include "ui_traitements_images.h"

namespace {

// The window's place and outer size, frame included.
constexpr QRect kDesigned(225, 192, 734, 491);

// Where the window opens: the available area of the screen at its designed place.
QRect available_area() {
  const QScreen* opens_on = ti::screen_for(kDesigned);
  return opens_on != nullptr ? opens_on->availableGeometry() : QRect();
}

// The window as assistive technology sees it: a frame, busy while a job
// runs, when it takes no input.
class AccessibleWindow : public QAccessibleWidget {
 public:
  explicit AccessibleWindow(Ttraitement_Images* window) : QAccessibleWidget(window, QAccessible::Window) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.busy = static_cast<const Ttraitement_Images*>(widget())->job_running();
    return state;
  }
};

QAccessibleInterface* accessible_window(const QString& class_name, QObject* object) {
  auto* window = qobject_cast<Ttraitement_Images*>(object);
  if (window == nullptr || class_name != QLatin1String(Ttraitement_Images::staticMetaObject.className()))
    return nullptr;
  return new AccessibleWindow(window);
}

Ui::Ttraitement_Images* laid_out(QWidget* window) {
  auto* layout = new Ui::Ttraitement_Images;
  layout->setupUi(window);
  return layout;
}

}  // namespace

Ttraitement_Images::Ttraitement_Images(QWidget* parent)
    : QWidget(parent),
      ui(laid_out(this)),
      liste(ui->liste),
      Button1(ui->Button1),
      renommer(ui->renommer),
      Trier(ui->Trier),
      GroupBox1(ui->GroupBox1),
      SpeedButton2(ui->SpeedButton2),
      Button3(ui->Button3),
      Button4(ui->Button4),
      Button6(ui->Button6),
      Directory(ui->Directory),
      cDrive(ui->cDrive),
      Dialog_file(new ti::OpenDialog(this)),
      GroupBox2(ui->GroupBox2),
      Label1(ui->Label1),
      GroupBox3(ui->GroupBox3),
      GroupBox4(ui->GroupBox4),
      GroupBox5(ui->GroupBox5),
      GroupBox6(ui->GroupBox6),
      ck_image1(ui->ck_image1),
      ck_image2(ui->ck_image2),
      ck_image3(ui->ck_image3),
      ck_image4(ui->ck_image4),
      Directorysav(ui->Directorysav),
      Drivesav(ui->Drivesav),
      init_liste_scan(ui->init_liste_scan),
      avancement(ui->avancement),
      info(ui->info),
      batch_(std::make_unique<ti::BatchControls>(
          *this, *liste, *Directorysav, std::array<QCheckBox*, 4>{ck_image1, ck_image2, ck_image3, ck_image4},
          *info, *avancement)),
      calls_(std::make_unique<ti::GuiCalls>()) {
  ti::install_qt_french();
  QAccessible::installFactory(accessible_window);
  Dialog_file->setObjectName(QStringLiteral("Dialog_file"));
  Dialog_file->set_filter(QStringLiteral("*.bmp"));
  setWindowIcon(ti::program_icon());

  // Every control takes the window's font, and the window the button face.
  setFont(ti::window_font(screen()));
  setBackgroundRole(QPalette::Button);
  // A group box paints its background, so that where the quadrant boxes
  // overlap the later one covers the earlier one's frame.
  for (QGroupBox* box : {GroupBox1, GroupBox2, GroupBox3, GroupBox4, GroupBox5, GroupBox6}) {
    box->setBackgroundRole(QPalette::Button);
    box->setAutoFillBackground(true);
  }
  Label1->fit();
  info->fit();
  // Until the window manager's frame is known, the frame is taken to be
  // where the window is moved.
  move(ti::place_within(kDesigned, available_area()));
  liste->setFocus();
  for (QPushButton* button : {Button1, renommer, Trier, Button3, Button4, Button6})
    ti::click_on_enter(*button);

  connect(Button1, &QPushButton::clicked, this, &Ttraitement_Images::Button1Click);
  connect(Trier, &QPushButton::clicked, this, &Ttraitement_Images::trierClick);
  connect(Button4, &QPushButton::clicked, this, &Ttraitement_Images::Button4Click);
  connect(Button6, &QPushButton::clicked, this, &Ttraitement_Images::Button6Click);
  connect(Button3, &QPushButton::clicked, this, &Ttraitement_Images::Button3Click);
  connect(cDrive, &QComboBox::activated, this, &Ttraitement_Images::cDriveChange);
  connect(SpeedButton2, &QToolButton::clicked, this, &Ttraitement_Images::SpeedButton2Click);
  connect(Dialog_file, &ti::OpenDialog::can_close, this, &Ttraitement_Images::Dialog_fileCanClose);
  connect(renommer, &QPushButton::clicked, this, &Ttraitement_Images::renommerClick);
  connect(Drivesav, &QComboBox::activated, this, &Ttraitement_Images::DrivesavChange);
  connect(liste, &ti::ListBox::dropped, this, &Ttraitement_Images::listeDragDrop);
}

Ttraitement_Images::~Ttraitement_Images() = default;

ti::JobRequest Ttraitement_Images::job_request() const { return batch_->request(); }

// Each batch button's job is asked, when the button is pressed, for what the
// controls show; the window takes no input until it has ended.
void Ttraitement_Images::Button1Click() {
  if (job_running_) return;
  const ti::JobRequest request = job_request();
  run_job([&request](ti::JobView& view) { ti::run_mosaic(request, view); });
}

void Ttraitement_Images::trierClick() {
  if (job_running_) return;
  const ti::SortRequest request{job_request(), ti::TargetName::Bare};
  run_job([&request](ti::JobView& view) { ti::run_sort(request, view); });
}

void Ttraitement_Images::Button4Click() {
  ti::run_guarded(this, [this] {
    const int selected = liste->item_index();
    if (selected >= 0) liste->delete_line(selected);
  });
}

void Ttraitement_Images::Button6Click() {
  ti::run_guarded(this, [this] { liste->clear(); });
}

// The entries a scan finds go into the list together.
void Ttraitement_Images::Button3Click() {
  ti::run_guarded(this, [this] {
    if (init_liste_scan->isChecked()) liste->clear();
    const std::string folder = ti::trim(Directory->selected_folder());
    liste->add_lines([&folder](const ti::ListBox::LineSink& add) { ti::scan_bmp_entries(folder, add); });
  });
}

// A dropped file goes in as the dialog puts one in; a dropped folder as
// "Scan" reads one, whatever "Vider  liste avant scan" says; all of a
// drop's entries together.
void Ttraitement_Images::listeDragDrop(const QStringList& paths) {
  if (job_running_) return;
  ti::run_guarded(this, [this, &paths] {
    liste->add_lines([&paths](const ti::ListBox::LineSink& add) {
      for (const QString& path : paths) {
        const std::string dropped = path.toStdString();
        if (ti::folder_exists(dropped))
          ti::scan_bmp_entries(ti::without_final_separator(dropped), add);
        else
          add(dropped);
      }
    });
  });
}

void Ttraitement_Images::cDriveChange() {
  ti::run_guarded(this, [this] { Directory->set_drive(cDrive->drive()); });
}

void Ttraitement_Images::SpeedButton2Click() {
  ti::run_guarded(this, [this] { Dialog_file->execute(this); });
}

void Ttraitement_Images::Dialog_fileCanClose(bool& /*CanClose*/) {
  ti::run_guarded(this, [this] { liste->add_line(Dialog_file->file_name().toStdString()); });
}

void Ttraitement_Images::renommerClick() {
  if (job_running_) return;
  const ti::SortRequest request{job_request(), ti::TargetName::WithPosition};
  run_job([&request](ti::JobView& view) { ti::run_sort(request, view); });
}

void Ttraitement_Images::DrivesavChange() {
  ti::run_guarded(this, [this] { Directorysav->set_drive(Drivesav->drive()); });
}

void Ttraitement_Images::run_job(const std::function<void(ti::JobView&)>& job) {
  if (job_running_) return;
  std::exception_ptr failure;
  int failed_entry = -1;
  {
    const ti::InputBlock no_input(*this);
    struct Running {
      Ttraitement_Images& window;
      explicit Running(Ttraitement_Images& w) : window(w) { window.set_job_running(true); }
      ~Running() { window.set_job_running(false); }
    } running(*this);
    batch_->start_job();
    try {
      ti::run_beside(*batch_, *calls_, job);
    } catch (const ti::Interrupted&) {
      closing_ = true;
    } catch (...) {
      failure = std::current_exception();
      failed_entry = batch_->failed_entry();
    }
  }
  // A job stopped on request ends the program without a word.
  if (closing_ || ti::interrupt_requested() != 0) {
    closing_ = true;
    close();
    return;
  }
  if (!failure) return;
  ti::run_guarded(this, [&failure] { std::rethrow_exception(failure); });
  // The list took no input during the job, so the position still names the
  // entry; with the focus, the list shows it in the active colours.
  if (failed_entry >= 0) {
    liste->show_line(failed_entry);
    liste->setFocus(Qt::OtherFocusReason);
  }
}

void Ttraitement_Images::set_job_running(bool running) {
  job_running_ = running;
  if (running)
    setCursor(Qt::BusyCursor);
  else
    unsetCursor();
  QAccessible::State busy;
  busy.busy = true;
  QAccessibleStateChangeEvent changed(this, busy);
  QAccessible::updateAccessibility(&changed);
}

void Ttraitement_Images::request_termination(int signal_number) {
  closing_ = true;
  if (job_running_) ti::request_interrupt(signal_number);
  dismiss_modal_windows();
  if (!job_running_) close();
}

void Ttraitement_Images::finish_job() {
  if (job_running_) calls_->finish();
}

void Ttraitement_Images::dismiss_modal_windows() {
  for (int i = 0; i < 16; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == this) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
  }
}

void Ttraitement_Images::closeEvent(QCloseEvent* event) {
  // Neither the close button, nor Alt+F4, nor the system menu stops a job.
  if (job_running_) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

bool Ttraitement_Images::event(QEvent* event) {
  // On a screen of another scale the font may need another face.
  if (event->type() == QEvent::ScreenChangeInternal) setFont(ti::window_font(screen()));
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::Show || event->type() == QEvent::Move) keep_outer_size();
  return handled;
}

// The window manager's frame is known only once the window is on screen; the
// client area then gives up what the frame takes, once, so that the outer
// size is the designed one, and the whole frame is placed within the screen.
void Ttraitement_Images::keep_outer_size() {
  if (outer_size_kept_ || windowHandle() == nullptr) return;
  const QMargins frame = windowHandle()->frameMargins();
  if (frame.isNull()) return;
  outer_size_kept_ = true;
  setGeometry(ti::client_within(kDesigned, frame, available_area()));
}
