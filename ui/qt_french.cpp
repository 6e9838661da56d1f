#include "ui/qt_french.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace ti {
namespace {

// Qt looks the file dialog's type texts ("Folder", "Drive", ...) up in a
// context that its French catalogue does not have; the catalogue holds the
// same texts in the file dialog's own context.
class FileTypesInFrench : public QTranslator {
 public:
  FileTypesInFrench(const QTranslator& catalogue, QObject* parent)
      : QTranslator(parent), catalogue_(catalogue) {}

  bool isEmpty() const override { return false; }

  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override {
    if (qstrcmp(context, "QAbstractFileIconProvider") != 0) return {};
    const QString own = catalogue_.translate(context, source, disambiguation, n);
    return own.isEmpty() ? catalogue_.translate("QFileDialog", source, disambiguation, n) : own;
  }

 private:
  const QTranslator& catalogue_;
};

}  // namespace

QStringList qt_translation_folders() {
  return {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
          QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))};
}

QString install_qt_french() {
  static const QString folder = [] {
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& candidate : qt_translation_folders()) {
      if (translator->load(QString::fromLatin1(kQtTranslation), candidate) &&
          QCoreApplication::installTranslator(translator)) {
        QCoreApplication::installTranslator(new FileTypesInFrench(*translator, translator));
        return candidate;
      }
    }
    delete translator;
    return QString();
  }();
  return folder;
}

}  // namespace ti
