#pragma once
// The program's one window, traitement_Images: the file list, the source and
// save drive-and-folder pairs, the quadrant boxes and the three batch buttons.
// Its controls come from traitements_images.ui; every event handler runs
// inside the error-box guard.
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace Ui {
class Ttraitement_Images;
}

namespace ti {
class AutoSizeLabel;
class BatchControls;
class JobView;
struct JobRequest;
class GuiCalls;
class DirectoryListBox;
class DriveComboBox;
class ListBox;
class OpenDialog;
class ProgressBar;
class SpeedButton;
}  // namespace ti

class Ttraitement_Images : public QWidget {
  Q_OBJECT

 public:
  explicit Ttraitement_Images(QWidget* parent = nullptr);
  ~Ttraitement_Images() override;

 private:
  std::unique_ptr<Ui::Ttraitement_Images> ui;

 public:
  // The controls, created with the window from its layout and owned by it.
  ti::ListBox* const liste;                  // the file list, below "Fichiers à traiter :"
  QPushButton* const Button1;                // "Traitement images"
  QPushButton* const renommer;               // "renommer fichier"
  QPushButton* const Trier;                  // "trier les fichiers"
  QGroupBox* const GroupBox1;                // "Sélection des fichiers"
  ti::SpeedButton* const SpeedButton2;       // "Sélection d'un fichier Unique"
  QPushButton* const Button3;                // "Scan"
  QPushButton* const Button4;                // "supprimer"
  QPushButton* const Button6;                // "Re initialiser"
  ti::DirectoryListBox* const Directory;     // the source folder tree
  ti::DriveComboBox* const cDrive;           // the source drive
  ti::OpenDialog* const Dialog_file;         // the open dialog of "Sélection d'un fichier Unique"
  QGroupBox* const GroupBox2;                // "Sauvegarde"
  ti::AutoSizeLabel* const Label1;           // "Fichiers à traiter :"
  QGroupBox* const GroupBox3;                // around ck_image1, top left
  QGroupBox* const GroupBox4;                // around ck_image2, top right
  QGroupBox* const GroupBox5;                // around ck_image3, bottom left
  QGroupBox* const GroupBox6;                // around ck_image4, bottom right
  QCheckBox* const ck_image1;                // "Image1"
  QCheckBox* const ck_image2;                // "image2"
  QCheckBox* const ck_image3;                // "image3"
  QCheckBox* const ck_image4;                // "image4"
  ti::DirectoryListBox* const Directorysav;  // the save folder tree
  ti::DriveComboBox* const Drivesav;         // the save drive
  QCheckBox* const init_liste_scan;          // "Vider  liste avant scan"
  ti::ProgressBar* const avancement;         // the progress bar
  ti::AutoSizeLabel* const info;             // the status label, "Avancement" at rest

  // "Traitement images"
  void Button1Click();
  // "trier les fichiers"
  void trierClick();
  // "supprimer"
  void Button4Click();
  // "Re initialiser"
  void Button6Click();
  // "Scan"
  void Button3Click();
  void cDriveChange();
  // "Sélection d'un fichier Unique"
  void SpeedButton2Click();
  void Dialog_fileCanClose(bool& CanClose);
  // "renommer fichier"
  void renommerClick();
  void DrivesavChange();
  // Files and folders dropped on the list.
  void listeDragDrop(const QStringList& paths);

 public:
  // What a batch button's job is asked to do, read from the controls now:
  // the list, the save tree's selected folder, the quadrant boxes.
  ti::JobRequest job_request() const;
  // Runs a batch job the way the batch buttons do: on a thread of its own,
  // the window painted meanwhile but taking no input and refusing to close;
  // its calls of the window are made here, in its order; an error it ends
  // with goes to the error box once it has ended, and once the box is
  // closed the entry it failed on, if any, is selected and shown.
  void run_job(const std::function<void(ti::JobView&)>& job);
  bool job_running() const { return job_running_; }

  // The process is asked to end (a signal, the desktop session ending).
  // During a job, the job is asked to stop after its current file, and the
  // window closes once it has; otherwise the window closes now. Open
  // message boxes and dialogs are dismissed.
  void request_termination(int signal_number);
  // During a job: returns once the job has stopped, the window's part of
  // its calls made meanwhile; or at once when the job waits for its
  // closing box.
  void finish_job();

 protected:
  bool event(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Busy while a job runs: the pointer and assistive technology say so.
  void set_job_running(bool running);
  void keep_outer_size();
  void dismiss_modal_windows();

  std::unique_ptr<ti::BatchControls> batch_;
  std::unique_ptr<ti::GuiCalls> calls_;
  bool outer_size_kept_ = false;
  bool job_running_ = false;
  bool closing_ = false;
};
