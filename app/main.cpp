// The program entry: the application object, the one window, the event loop.
#include <QApplication>

#include "ui/traitements_images.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  Ttraitement_Images traitement_Images;
  traitement_Images.show();
  application.exec();
  return 0;
}
