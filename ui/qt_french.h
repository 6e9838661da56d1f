#pragma once
// Qt's own texts (the file dialog and the types it shows, the buttons of
// standard boxes, context menus) in French, like the window's: Qt's
// translation "qtbase_fr.qm", looked for in Qt's translations folder and
// then in the folder "translations" beside the executable, where the
// Windows package puts it.
#include <QString>
#include <QStringList>

namespace ti {

inline constexpr char kQtTranslation[] = "qtbase_fr";

// The folders looked in, in order.
QStringList qt_translation_folders();
// Installs the translation into the application once; the folder it came
// from, empty when none had it.
QString install_qt_french();

}  // namespace ti
