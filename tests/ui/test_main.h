#pragma once
// QTEST_MAIN for the window's tests, with one difference: a run in which no
// test function failed but some were skipped exits with the code that
// tests/ui/CMakeLists.txt gives CTest as SKIP_RETURN_CODE, so that CTest shows
// the program as skipped instead of passed.
#include <QApplication>
#include <QObject>
#include <QtTest>

#include "ui/error_box.h"

namespace ti::test {

// Runs the test functions of `tests` as QTest::qExec does; unless the
// arguments choose the output, the results also go to a log that is read
// back for skipped functions. Returns 0, the skip code, or 1 when any failed.
int run_test_functions(QObject& tests, int argc, char** argv);

}  // namespace ti::test

#define TI_QTEST_MAIN(TestObject)                           \
  int main(int argc, char* argv[]) {                        \
    ti::GuardedApplication app(argc, argv);                 \
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);      \
    TestObject tests;                                       \
    QTEST_SET_MAIN_SOURCE_PATH                              \
    return ti::test::run_test_functions(tests, argc, argv); \
  }
