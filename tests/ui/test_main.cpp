/*
 * Runs a test object through Qt Test and folds the outcome into one exit code. Unless the
 * arguments pick an output, the results go both to the console and to a temporary log, which is
 * then searched for skipped functions.
 */
#include "test_main.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryFile>

namespace ti::test {

namespace {

// Qt Test's own options that choose where and how the results are written.
bool chooses_output(const QStringList& arguments) {
  static const QStringList kOptions = {QStringLiteral("-o"),        QStringLiteral("-txt"),
                                       QStringLiteral("-csv"),      QStringLiteral("-xml"),
                                       QStringLiteral("-lightxml"), QStringLiteral("-junitxml"),
                                       QStringLiteral("-teamcity"), QStringLiteral("-tap")};
  for (const QString& argument : arguments)
    if (kOptions.contains(argument)) return true;
  return false;
}

}  // namespace

int run_test_functions(QObject& tests, int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (chooses_output(arguments)) return QTest::qExec(&tests, arguments) == 0 ? 0 : 1;
  QTemporaryFile log;
  if (!log.open()) qFatal("cannot make the test log");
  // Closing keeps the file on disk, so qExec can write to it by name; it is removed when `log`
  // goes out of scope.
  log.close();
  arguments << QStringLiteral("-o") << QStringLiteral("-,txt") << QStringLiteral("-o")
            << log.fileName() + QStringLiteral(",txt");
  // Folding the failure count to 1 keeps it from matching the skip code.
  if (QTest::qExec(&tests, arguments) != 0) return 1;  // how many is in the output
  if (!log.open()) qFatal("cannot read the test log back");
  while (!log.atEnd())
    if (log.readLine().startsWith("SKIP   :")) return TI_SKIPPED_EXIT_CODE;
  return 0;
}

}  // namespace ti::test
