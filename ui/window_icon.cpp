/*
 * Gathers the PNG files directly under the :/icons resource folder into one icon, null if none
 * match.
 */
#include "ui/window_icon.h"

#include <QDir>

namespace ti {

QIcon program_icon() {
  QIcon icon;
  const QDir pictures(QStringLiteral(":/icons"));
  for (const QString& name : pictures.entryList({QStringLiteral("*.png")}, QDir::Files))
    icon.addFile(pictures.filePath(name));
  return icon;
}

}  // namespace ti
