// The standard error box, the closing message box and the application title.
#include <QDialog>
#include <QFontDatabase>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#include <stdexcept>

#include "core/messages.h"
#include "test_main.h"
#include "ui/directory_list_box.h"
#include "ui/error_box.h"
#include "ui/list_box.h"
#include "ui/traitements_images.h"
#include "ui_test_support.h"

// Checks how a failure or the closing message reaches the user, and how the application's title is
// made from the path of its executable. A test queues its answer to the coming box in a
// ModalScript, then sets the box off through run_guarded, a posted event or a click in the real
// window, and compares what the script recorded. The answer has to be queued first, because a
// modal box holds its caller until it is closed. Functions ending in _data supply the rows for the
// test of the same name.
class ErrorBoxTest : public QObject {
  Q_OBJECT

 private slots:
  void application_title_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");
    // clang-format off
    QTest::newRow("our own") << "/usr/local/bin/traitement-images" << "traitement-images";
    QTest::newRow("cut at the first dot") << "C:/Programs/Traitement_Images.exe" << "Traitement_images";
    // Cutting at the last dot would leave "a.b" here.
    QTest::newRow("first dot, not last") << "/opt/a.b.c" << "a";
    QTest::newRow("first letter kept, the rest lowered") << "/x/TRAIT" << "Trait";
    // The folder must be removed before the cut at the dot; the other way round, this path would
    // be cut inside "v1.2" and the name lost.
    QTest::newRow("a dot in the folder counts not") << "/opt/v1.2/Outil" << "Outil";
    // Lowering has to know Unicode, not just A to Z, and the first letter stays as it is: É is
    // kept while COLE becomes cole.
    QTest::newRow("non-ASCII letters lowered too") << "/x/ÉCOLE.bin" << "École";
    // clang-format on
  }

  void application_title() {
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(ti::application_title_from(executable), title);
  }

  // The title comes from the running test's own executable, which is why the box titles below are
  // compared with "error_box_test".
  void title_of_this_program() { QCOMPARE(ti::application_title(), QStringLiteral("error_box_test")); }

  // The box leaves room in its title bar for the whole caption, however
  // long, beside the window manager's buttons.
  void title_bar_room_grows_with_the_caption() {
    const QString ours = QStringLiteral("Traitement-images");
    QFont title_font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    title_font.setBold(true);
    // The caption is measured in the bold title font, the wider case, and 96 pixels are asked for
    // on top of it.
    QVERIFY(ti::title_bar_width(ours) >= QFontMetrics(title_font).horizontalAdvance(ours) + 3 * 32);
    // Doubling the caption must widen the result, which a fixed minimum width would not do.
    QVERIFY(ti::title_bar_width(ours + ours) > ti::title_bar_width(ours));
  }

  // The rows pin one rule: a full stop is added when the last character sorts above the full stop
  // itself. A digit, a letter or "/" therefore gets one, while ")", "-", a blank and the full stop
  // stay as they are.
  void error_box_text_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    // clang-format off
    QTest::newRow("ends in a digit") << "I/O error 21" << "I/O error 21.";
    QTest::newRow("ends in a parenthesis") << "List index out of bounds (-1)" << "List index out of bounds (-1)";
    QTest::newRow("ends in a full stop") << "Stream read error." << "Stream read error.";
    QTest::newRow("ends in a letter") << "Stream read error" << "Stream read error.";
    QTest::newRow("ends in a quote") << "'$' is not a valid integer value" << "'$' is not a valid integer value.";
    QTest::newRow("ends in a slash, above the dot") << "a/" << "a/.";
    QTest::newRow("ends in a hyphen, below the dot") << "a-" << "a-";
    QTest::newRow("ends in a blank") << "a " << "a ";
    QTest::newRow("ends in an accented letter") << "Terminé" << "Terminé.";
    // With no last character to look at, the text stays empty and gets no dot.
    QTest::newRow("empty") << "" << "";
    // clang-format on
  }

  void error_box_text() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ti::error_box_text(message), shown);
  }

  // A handler that fails half-way: the box shows, what it did stays done,
  // and the program goes on.
  void escaped_error_shows_the_box() {
    ti::ListBox list;
    ti::test::ModalScript script;
    script.then_box();
    ti::run_guarded(&list, [&] {
      list.add_line("kept");
      // The tags in the message are there to show that the box does not interpret them, and the
      // missing full stop that one is added.
      throw ti::Error("Cannot open file \"<b>x</b>\". No such file or directory");
    });
    QVERIFY(script.all_done());
    QCOMPARE(script.boxes.size(), std::size_t{1});
    const ti::test::SeenBox& box = script.boxes.front();
    QCOMPARE(box.title, QStringLiteral("error_box_test"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.modal);
    QCOMPARE(box.text, QStringLiteral("Cannot open file \"<b>x</b>\". No such file or directory."));
    // With automatic format detection Qt could take the text for rich text and swallow the tags,
    // so a file name would be shown wrongly.
    QCOMPARE(box.text_format, Qt::PlainText);
    QVERIFY(!box.button_icons);
    QVERIFY(box.frame.width() >= ti::title_bar_width(box.title));
    // The line added before the throw is still there: the guard reports the error and undoes
    // nothing.
    QCOMPARE(list.count(), 1);
    QCOMPARE(script.unexpected, 0);

    // Still running: the next handler runs and shows its own box.
    script.then_box();
    // A standard exception is reported by its what() text just like ti::Error. The text ends in
    // ")", so no full stop follows.
    ti::run_guarded(&list, [] { throw std::runtime_error("List index out of bounds (-1)"); });
    // The script keeps the boxes it has seen, so the count goes to two and the new one is at the
    // back.
    QCOMPARE(script.boxes.size(), std::size_t{2});
    QCOMPARE(script.boxes.back().text, QStringLiteral("List index out of bounds (-1)"));
  }

  void a_handler_that_succeeds_shows_nothing() {
    ti::test::ModalScript script;
    bool ran = false;
    ti::run_guarded(nullptr, [&] { ran = true; });
    QVERIFY(ran);
    // Whatever the handler may have left queued has run, and opened nothing.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(script.unexpected, 0);
    QVERIFY(script.boxes.empty());
    // Hidden dialogs may exist; what fails the test is a visible one.
    for (const QWidget* window : QApplication::topLevelWidgets())
      QVERIFY(!window->isVisible() || qobject_cast<const QDialog*>(window) == nullptr);
  }

  void lack_of_memory_is_shown_too() {
    ti::test::ModalScript script;
    script.then_box();
    // The wording of what() for bad_alloc is up to the standard library, so the box has a fixed
    // text of its own.
    ti::run_guarded(nullptr, [] { throw std::bad_alloc(); });
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, QStringLiteral("Out of memory."));
  }

  // Whatever is thrown, the program goes on.
  void an_exception_of_any_type_is_shown() {
    ti::test::ModalScript script;
    script.then_box();
    // An int has no what() to read, so the guard needs a catch for any type and a fixed text.
    ti::run_guarded(nullptr, [] { throw 42; });
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, QStringLiteral("Unknown error."));
  }

  // An exception from an event's handling outside any handler's guard is
  // shown once the event is done with.
  void an_exception_from_any_event_is_shown() {
    struct Throwing : QObject {
      bool event(QEvent* event) override {
        // Only the posted user event throws; other events take QObject's normal path.
        if (event->type() == QEvent::User) throw ti::Error("Stream read error");
        return QObject::event(event);
      }
    } receiver;
    ti::test::ModalScript script;
    script.then_box();
    // Posting only queues the event, and Qt owns it from here on. It is delivered, and throws,
    // while the next line runs the event loop.
    QCoreApplication::postEvent(&receiver, new QEvent(QEvent::User));
    QTRY_COMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, QStringLiteral("Stream read error."));
    QCOMPARE(script.boxes.front().icon, QMessageBox::Critical);
  }

  // The error box of a real handler of the window: "Scan" with no folder
  // selected in the source tree.
  void window_handler_error() {
    ti::test::TempDir folder;
    Ttraitement_Images window;
    const ti::test::WindowControls controls(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ti::test::ModalScript script;
    script.then_box();
    // With nothing selected the row index is -1, the number the message then shows.
    controls.Directory->clearSelection();
    controls.Button3->click();
    QCOMPARE(script.boxes.size(), std::size_t{1});
    QCOMPARE(script.boxes.front().text, QStringLiteral("List index out of bounds (-1)"));
    QCOMPARE(script.boxes.front().icon, QMessageBox::Critical);
    // The error ends the handler, not the window.
    QVERIFY(window.isVisible());
  }

  void closing_message() {
    Ttraitement_Images window;
    const ti::test::WindowControls controls(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ti::test::ModalScript script;
    controls.liste->add_line("entry");
    // While the box is open, a click on "Re initialiser" does not get through.
    const QPoint button = controls.Button6->mapTo(&window, controls.Button6->rect().center());
    // The click is sent to the native window at the button's position, the way a real click comes
    // in, so that the box's modality can stop it.
    script.then_box([&] { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button); });
    ti::show_closing_message(&window, QStringLiteral("Traitement Terminé"));
    QCOMPARE(script.boxes.size(), std::size_t{1});
    const ti::test::SeenBox& box = script.boxes.front();
    // The closing message is shown as given. The error box would have added a full stop after the
    // "é".
    QCOMPARE(box.text, QStringLiteral("Traitement Terminé"));
    QCOMPARE(box.title, QStringLiteral("error_box_test"));
    QCOMPARE(box.icon, QMessageBox::NoIcon);
    QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(box.modal);
    QVERIFY(!box.button_icons);
    QVERIFY(box.frame.width() >= ti::title_bar_width(box.title));
    // The entry is still there, so the click made while the box was open did not empty the list.
    QCOMPARE(controls.liste->count(), 1);
    // The same click, now that the box is closed, does empty the list. Without this, a click that
    // missed the button would also pass the check above.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, button);
    QCOMPARE(controls.liste->count(), 0);
    const QPoint centre = window.screen()->geometry().center();
    // The box is centred on the whole screen, not on its parent window. Two pixels in all are
    // allowed, since halving odd sizes rounds.
    QVERIFY2((box.frame.center() - centre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("box at %1,%2 %3x%4")
                            .arg(box.frame.x())
                            .arg(box.frame.y())
                            .arg(box.frame.width())
                            .arg(box.frame.height())));
  }
};

// The class is declared in a .cpp file, so the output of moc has to be included here for its slots
// to be found and linked.
TI_QTEST_MAIN(ErrorBoxTest)
#include "error_box_test.moc"
