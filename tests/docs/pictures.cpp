// The README's pictures, as the code draws them now, and their comparison
// with the pictures kept in the repository (scripts/make-pictures runs it):
//   pictures window OUT.png   the window on the sample folder, which must be
//                             the current folder: the tiles of "tuiles"
//                             dropped on the list in name order, "resultats"
//                             selected as the save folder, Image1 ticked
//   pictures png IN.bmp OUT.png   a BMP file (the overview) as PNG
//   pictures compare KEPT.png NEW.png   exit 0 when every pixel is the same;
//                             otherwise says how many differ, and where
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QUrl>
#include <QtTest>

#include <algorithm>
#include <cstdio>
#include <string>

#include "ui/directory_list_box.h"
#include "ui/drive_combo_box.h"
#include "ui/drives.h"
#include "ui/list_box.h"
#include "ui/traitements_images.h"
#include "ui_test_support.h"

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "pictures: %s\n", what.c_str());
  return 1;
}

// The folder trees and drive lists place every folder on the root file
// system alone, so that the picture does not show where this machine mounts
// what.
int window_picture(const QString& out) {
  Ttraitement_Images window;
  const ti::test::WindowControls c(window);
  const std::string here = ti::current_folder();
  for (ti::DriveComboBox* drives : {c.cDrive, c.Drivesav}) {
    drives->set_drives({"/"});
    drives->set_drive("/");
  }
  for (ti::DirectoryListBox* tree : {c.Directory, c.Directorysav}) tree->set_drives({"/"});
  c.Directory->set_directory(ti::child_folder(here, "tuiles"));
  c.Directorysav->set_directory(here);
  QList<QListWidgetItem*> results = c.Directorysav->findItems(QStringLiteral("resultats"), Qt::MatchExactly);
  if (results.size() != 1) return fail("no folder \"resultats\" in " + here);
  c.Directorysav->setCurrentItem(results.front());
  window.show();
  if (!QTest::qWaitForWindowActive(&window)) return fail("the window did not become active");

  QDir tiles(QString::fromStdString(ti::child_folder(here, "tuiles")));
  QList<QUrl> urls;
  for (const QString& name : tiles.entryList({QStringLiteral("*.bmp")}, QDir::Files, QDir::Name))
    urls << QUrl::fromLocalFile(tiles.filePath(name));
  if (urls.isEmpty()) return fail("no tiles in " + tiles.path().toStdString());
  if (!ti::test::drop(*c.liste, urls)) return fail("the list took no tiles");
  c.ck_image1->setChecked(true);
  c.Button1->setFocus();
  QApplication::processEvents();
  if (!window.grab().toImage().save(out, "PNG")) return fail("cannot write " + out.toStdString());
  return 0;
}

int png_of(const QString& bmp, const QString& out) {
  const QImage image(bmp, "BMP");
  if (image.isNull()) return fail("cannot read " + bmp.toStdString());
  if (!image.save(out, "PNG")) return fail("cannot write " + out.toStdString());
  return 0;
}

int compare(const QString& kept_path, const QString& new_path) {
  const QImage kept = QImage(kept_path).convertToFormat(QImage::Format_ARGB32);
  const QImage now = QImage(new_path).convertToFormat(QImage::Format_ARGB32);
  if (kept.isNull()) return fail("cannot read " + kept_path.toStdString());
  if (now.isNull()) return fail("cannot read " + new_path.toStdString());
  if (kept.size() != now.size())
    return fail(kept_path.toStdString() + " is " + std::to_string(kept.width()) + " x " +
                std::to_string(kept.height()) + ", the code draws " + std::to_string(now.width()) + " x " +
                std::to_string(now.height()));
  long long differing = 0;
  QRect where;
  for (int y = 0; y < kept.height(); ++y)
    for (int x = 0; x < kept.width(); ++x)
      if (kept.pixel(x, y) != now.pixel(x, y)) {
        ++differing;
        where |= QRect(x, y, 1, 1);
      }
  if (differing == 0) return 0;
  return fail(kept_path.toStdString() + ": " + std::to_string(differing) +
              " pixels differ from what the code draws, from (" + std::to_string(where.left()) + ", " +
              std::to_string(where.top()) + ") to (" + std::to_string(where.right()) + ", " +
              std::to_string(where.bottom()) + ")");
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QApplication::setAttribute(Qt::AA_Use96Dpi, true);
  const QStringList args = QApplication::arguments().mid(1);
  if (args.size() == 2 && args[0] == QLatin1String("window")) return window_picture(args[1]);
  if (args.size() == 3 && args[0] == QLatin1String("png")) return png_of(args[1], args[2]);
  if (args.size() == 3 && args[0] == QLatin1String("compare")) return compare(args[1], args[2]);
  return fail("usage: pictures window OUT.png | png IN.bmp OUT.png | compare KEPT.png NEW.png");
}
