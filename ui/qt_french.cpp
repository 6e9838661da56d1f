/*
 * Loads Qt's French translation from the first folder that has it and installs it into the
 * application, which must already exist.
 */
#include "ui/qt_french.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace ti {

QStringList qt_translation_folders() {
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
}

QString install_qt_french() {
  // Worked out on the first call only; later calls return the same folder, even an empty one.
  static const QString folder = [] {
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& candidate : qt_translation_folders()) {
      if (translator->load(QString::fromLatin1(kQtTranslation), candidate) &&
          QCoreApplication::installTranslator(translator))
        return candidate;
    }
    delete translator;
    return QString();
  }();
  return folder;
}

}  // namespace ti
