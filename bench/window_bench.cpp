// The window's batch buttons as a user presses them.
//   window_bench speed JOB FOLDER
//     FOLDER holds "tiles" and "save". The window opens in FOLDER, scans
//     "tiles" with "Scan", highlights "save", ticks the four quadrant boxes,
//     and JOB's button (mosaic, sort, rename) is clicked with the mouse.
//     Prints the seconds from the click to the closing box.
//   window_bench paint FOLDER COPIES PICTURES
//     X11 only. The same, "Traitement images" over COPIES scans of "tiles".
//     While the job runs, another client repeatedly covers part of the
//     window and uncovers it, and pings it the way window managers do
//     (_NET_WM_PING). Prints how long the uncovered part took to be
//     repainted and the pings to be answered, and saves screen pictures into
//     PICTURES.
//   window_bench scan FOLDER COPIES ROUNDS
//     The window opens in FOLDER and "Scan" lists "tiles" COPIES times, the
//     list kept between scans. It then writes FOLDER/ready and answers the
//     window system and assistive technology until FOLDER/attached appears
//     (an AT-SPI client, bench/at_client, has read the list and listens).
//     Then ROUNDS more scans are timed, each from the click to the moment
//     the events it caused are handled, a pause between them for the client
//     to be answered. Prints each round's seconds.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/files/paths.h"
#include "ui/directory_list_box.h"
#include "ui/drives.h"
#include "ui/list_box.h"
#include "ui/traitements_images.h"

#ifdef TI_BENCH_XCB
#include <poll.h>
#include <xcb/xcb.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

int row_of(const ti::DirectoryListBox& tree, const QString& text) {
  for (int i = 0; i < tree.count(); ++i)
    if (tree.item(i)->text() == text) return i;
  return -1;
}

void click(QWidget* widget) {
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

// Clicks on the item of `tree` that reads `text`, then leaves it highlighted.
bool highlight(ti::DirectoryListBox& tree, const QString& text) {
  const int row = row_of(tree, text);
  if (row < 0) return false;
  const QRect item = tree.visualItemRect(tree.item(row));
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier, item.center());
  return tree.selected_index() == row;
}

// Notes when the closing box shows and answers it.
class BoxWatch : public QObject {
 public:
  BoxWatch() { qApp->installEventFilter(this); }
  Clock::time_point shown{};
  QString text;
  std::atomic<bool> seen{false};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      if (auto* box = qobject_cast<QMessageBox*>(watched)) {
        if (!seen) shown = Clock::now();
        text = box->text();
        seen = true;
        QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

// The window opened in `folder`, its list scanned `copies` times, "save"
// highlighted, the four quadrants ticked.
bool prepare(Ttraitement_Images& window, int copies) {
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  if (!highlight(*window.Directory, QStringLiteral("tiles"))) return false;
  if (copies > 1) click(window.init_liste_scan);
  for (int i = 0; i < copies; ++i) click(window.Button3);
  if (!highlight(*window.Directorysav, QStringLiteral("save"))) return false;
  for (QCheckBox* box : {window.ck_image1, window.ck_image2, window.ck_image3, window.ck_image4}) click(box);
  QCoreApplication::processEvents();
  return window.liste->count() > 0;
}

#ifdef TI_BENCH_XCB

// Another X client: it covers part of the window, uncovers it, and times
// the repaint; it pings the window and times the answer.
class Visitor {
 public:
  Visitor(xcb_window_t target, std::string pictures) : target_(target), pictures_(std::move(pictures)) {}

  std::vector<double> repaint_ms;      // from uncovering until no covering pixel is left
  std::vector<double> wrong_at_100ms;  // share of the window's pixels still wrong then
  std::vector<double> ping_ms;
  int lost_pings = 0;
  int stale_repaints = 0;  // not repainted within 2 s

  void run(const std::atomic<bool>& stop) {
    stop_ = &stop;
    int screen_number = 0;
    connection_ = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(connection_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen_number; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    protocols_ = atom("WM_PROTOCOLS");
    ping_ = atom("_NET_WM_PING");
    // Answers to pings go to whoever manages the windows: the visitor takes
    // that part, and so maps and places the windows it is asked to.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    xcb_change_window_attributes(connection_, screen_->root, XCB_CW_EVENT_MASK, &mask);
    find_window();
    for (int cycle = 0; !stop; ++cycle) {
      cover_and_uncover(cycle, stop);
      if (stop) break;
      ping(static_cast<uint32_t>(cycle + 1));
    }
    xcb_disconnect(connection_);
  }

 private:
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : 0;
    std::free(reply);
    return a;
  }

  // Does what a window manager would with the requests it gets; true for
  // the answer to ping `stamp`.
  bool handle(xcb_generic_event_t* e, uint32_t stamp) {
    switch (e->response_type & 0x7F) {
      case XCB_MAP_REQUEST:
        xcb_map_window(connection_, reinterpret_cast<xcb_map_request_event_t*>(e)->window);
        xcb_flush(connection_);
        return false;
      case XCB_CONFIGURE_REQUEST: {
        const auto* r = reinterpret_cast<xcb_configure_request_event_t*>(e);
        uint32_t values[7];
        int n = 0;
        uint16_t mask = 0;
        const auto add = [&](uint16_t bit, uint32_t value) {
          if (r->value_mask & bit) {
            mask |= bit;
            values[n++] = value;
          }
        };
        add(XCB_CONFIG_WINDOW_X, static_cast<uint32_t>(r->x));
        add(XCB_CONFIG_WINDOW_Y, static_cast<uint32_t>(r->y));
        add(XCB_CONFIG_WINDOW_WIDTH, r->width);
        add(XCB_CONFIG_WINDOW_HEIGHT, r->height);
        add(XCB_CONFIG_WINDOW_BORDER_WIDTH, r->border_width);
        add(XCB_CONFIG_WINDOW_SIBLING, r->sibling);
        add(XCB_CONFIG_WINDOW_STACK_MODE, r->stack_mode);
        xcb_configure_window(connection_, r->window, mask, values);
        xcb_flush(connection_);
        return false;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        return m->data.data32[0] == ping_ && m->data.data32[1] == stamp;
      }
      default: return false;
    }
  }

  bool handle_events(uint32_t stamp = 0) {
    bool answered = false;
    while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
      answered = handle(e, stamp) || answered;
      std::free(e);
    }
    return answered;
  }

  void find_window() {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, target_), nullptr);
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, target_, screen_->root, 0, 0), nullptr);
    if (geometry != nullptr && place != nullptr) {
      x_ = place->dst_x;
      y_ = place->dst_y;
      width_ = geometry->width;
      height_ = geometry->height;
    }
    std::free(geometry);
    std::free(place);
  }

  static constexpr uint32_t kCover = 0xFF00FF;

  // The window's pixels as the screen shows them.
  QImage screen_picture() {
    xcb_get_image_reply_t* image =
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, screen_->root,
                                          static_cast<int16_t>(x_), static_cast<int16_t>(y_),
                                          static_cast<uint16_t>(width_), static_cast<uint16_t>(height_), ~0u),
                            nullptr);
    QImage picture;
    if (image != nullptr && xcb_get_image_data_length(image) >= width_ * height_ * 4) {
      picture = QImage(xcb_get_image_data(image), width_, height_, width_ * 4, QImage::Format_RGB32).copy();
    }
    std::free(image);
    return picture;
  }

  static double covered_share(const QImage& picture) {
    if (picture.isNull()) return 1;
    long long wrong = 0;
    for (int y = 0; y < picture.height(); ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(picture.constScanLine(y));
      for (int x = 0; x < picture.width(); ++x) wrong += (row[x] & 0xFFFFFF) == kCover;
    }
    return double(wrong) / (double(picture.width()) * picture.height());
  }

  void save(const QImage& picture, const char* name) {
    if (!pictures_.empty() && !picture.isNull()) picture.save(QString::fromStdString(pictures_ + "/" + name));
  }

  void cover_and_uncover(int cycle, const std::atomic<bool>& stop) {
    // The left two thirds of the window: the trees, the list, the buttons.
    const xcb_window_t cover = xcb_generate_id(connection_);
    const uint32_t values[] = {kCover, 1};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, cover, screen_->root, static_cast<int16_t>(x_ + 4),
                      static_cast<int16_t>(y_ + 4), static_cast<uint16_t>(width_ * 2 / 3),
                      static_cast<uint16_t>(height_ - 8), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(connection_, cover);
    xcb_flush(connection_);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    handle_events();
    if (cycle == 0) save(screen_picture(), "covered.png");
    xcb_destroy_window(connection_, cover);
    xcb_flush(connection_);
    const Clock::time_point uncovered = Clock::now();
    bool noted_100ms = false;
    while (!stop) {
      handle_events();
      const QImage picture = screen_picture();
      const double share = covered_share(picture);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - uncovered).count();
      if (!noted_100ms && ms >= 100) {
        wrong_at_100ms.push_back(share);
        noted_100ms = true;
        if (cycle == 0) save(picture, "uncovered-100ms.png");
      }
      if (share == 0) {
        repaint_ms.push_back(ms);
        if (!noted_100ms) wrong_at_100ms.push_back(0);
        if (cycle == 0) save(picture, "repainted.png");
        return;
      }
      if (ms > 2000) {
        ++stale_repaints;
        if (stale_repaints == 1) save(picture, "stale.png");
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  void ping(uint32_t stamp) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target_;
    event.type = protocols_;
    event.data.data32[0] = ping_;
    event.data.data32[1] = stamp;
    event.data.data32[2] = target_;
    const Clock::time_point sent = Clock::now();
    xcb_send_event(connection_, 0, target_, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(connection_);
    while (Clock::now() - sent < std::chrono::seconds(5) && !*stop_) {
      pollfd fd{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&fd, 1, 5);
      if (handle_events(stamp)) {
        ping_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        return;
      }
    }
    if (!*stop_) ++lost_pings;
  }

  xcb_window_t target_;
  std::string pictures_;
  const std::atomic<bool>* stop_ = nullptr;
  xcb_connection_t* connection_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t protocols_ = 0, ping_ = 0;
  int x_ = 0, y_ = 0, width_ = 0, height_ = 0;
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double largest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

#endif

int usage() {
  std::fputs(
      "usage: window_bench speed mosaic|sort|rename FOLDER\n"
      "       window_bench paint FOLDER COPIES PICTURES\n"
      "       window_bench scan FOLDER COPIES ROUNDS\n",
      stderr);
  return 2;
}

// Handles events, the window's and assistive technology's, for `seconds`,
// or until `done` holds.
void serve(
    double seconds, const std::function<bool()>& done = [] { return false; }) {
  const Clock::time_point until =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < until && !done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Scans with an AT-SPI client attached; see the top of this file.
int scan_rounds(Ttraitement_Images& window, const std::string& folder, int copies, int rounds) {
  if (copies < 1 || rounds < 1 || !prepare(window, copies)) return usage();
  const QDir place(QString::fromStdString(folder));
  QFile ready(place.filePath(QStringLiteral("ready")));
  if (!ready.open(QIODevice::WriteOnly)) return 1;
  ready.close();
  const QString attached = place.filePath(QStringLiteral("attached"));
  serve(900, [&] { return QFile::exists(attached); });
  if (!QFile::exists(attached)) {
    std::fputs("window_bench: no client attached\n", stderr);
    return 1;
  }
  serve(1);
  std::printf("entries %d\n", window.liste->count());
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point clicked = Clock::now();
    click(window.Button3);
    QCoreApplication::processEvents();
    const double seconds = std::chrono::duration<double>(Clock::now() - clicked).count();
    std::printf("scan %d: %.4f s, %d entries\n", round + 1, seconds, window.liste->count());
    std::fflush(stdout);
    serve(0.5);
  }
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) return usage();
  const std::string mode = argv[1];
  if (!(mode == "speed" && argc == 4) && !(mode == "paint" && argc == 5) && !(mode == "scan" && argc == 5))
    return usage();
  const std::string folder = mode == "speed" ? argv[3] : argv[2];
  ti::change_current_folder(folder);
  QApplication application(argc, argv);
  Ttraitement_Images window;
  BoxWatch watch;

  if (mode == "scan") return scan_rounds(window, folder, std::atoi(argv[3]), std::atoi(argv[4]));

  if (mode == "speed") {
    const std::string job = argv[2];
    QPushButton* button = job == "mosaic"   ? window.Button1
                          : job == "sort"   ? window.Trier
                          : job == "rename" ? window.renommer
                                            : nullptr;
    if (button == nullptr) return usage();
    if (!prepare(window, 1)) {
      std::fputs("window_bench: the window could not be prepared\n", stderr);
      return 1;
    }
    const Clock::time_point clicked = Clock::now();
    click(button);
    if (!watch.seen || watch.text != QStringLiteral("Traitement Terminé")) {
      std::fprintf(stderr, "window_bench: the job ended with \"%s\"\n", qPrintable(watch.text));
      return 1;
    }
    std::printf("%.3f\n", std::chrono::duration<double>(watch.shown - clicked).count());
    return 0;
  }

#ifdef TI_BENCH_XCB
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    std::fputs("window_bench: paint needs an X server (QT_QPA_PLATFORM=xcb)\n", stderr);
    return 1;
  }
  const int copies = std::atoi(argv[3]);
  if (copies < 1 || !prepare(window, copies)) return usage();
  const std::string pictures = argv[4];
  QDir().mkpath(QString::fromStdString(pictures));
  std::atomic<bool> stop{false};
  Visitor visitor(static_cast<xcb_window_t>(window.winId()), pictures);
  // The visitor works from its own thread and connection, whether or not the
  // window runs its event loop during the job; it stops when the closing
  // box shows.
  std::thread visiting([&] { visitor.run(stop); });
  std::thread guard([&] {
    while (!watch.seen && !stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    stop = true;
  });
  const Clock::time_point clicked = Clock::now();
  click(window.Button1);
  const double job_seconds = std::chrono::duration<double>(watch.shown - clicked).count();
  stop = true;
  guard.join();
  visiting.join();
  std::printf("entries %d, job %.2f s\n", window.liste->count(), job_seconds);
  std::printf(
      "uncovered and repainted: %zu times, median %.1f ms, worst %.1f ms; not repainted within 2 s: %d\n",
      visitor.repaint_ms.size(), median(visitor.repaint_ms), largest(visitor.repaint_ms),
      visitor.stale_repaints);
  std::printf("share of the window still wrong 100 ms after uncovering: worst %.1f %%\n",
              100 * largest(visitor.wrong_at_100ms));
  std::printf("pings answered: %zu, median %.1f ms, worst %.1f ms; unanswered within 5 s: %d\n",
              visitor.ping_ms.size(), median(visitor.ping_ms), largest(visitor.ping_ms), visitor.lost_pings);
  std::printf("pictures in %s\n", pictures.c_str());
  return 0;
#else
  std::fputs("window_bench: built without X11 support\n", stderr);
  return 1;
#endif
}
