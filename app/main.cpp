// The program entry: the application object, the one window, the event loop.
// "--version" and "--help" are answered before anything of the window is
// made, so they need no display; every other argument is Qt's.
#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/messages.h"
#include "core/version.h"
#include "ui/error_box.h"
#include "ui/termination.h"
#include "ui/traitements_images.h"
#include "ui/window_icon.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

constexpr char kHelp[] =
    "Usage: traitement-images [--version] [--help] [Qt options]\n"
    "\n"
    "Opens the window: build a list of BMP map tiles, choose a save folder,\n"
    "tick quadrants, then \"Traitement images\" (four mosaics), \"renommer\n"
    "fichier\" or \"trier les fichiers\" (the tiles into quadrant folders).\n"
    "traitement-images-batch runs the same jobs from a terminal.\n"
    "\n"
    "Options:\n"
    "  --help     prints this text and exits\n"
    "  --version  prints the version and exits\n";

// Writes to standard output; true when every byte went out. A Windows
// program of the GUI subsystem has no console of its own: with no output
// handed down, it writes to the console it was started from, if any.
bool print(const std::string& text) {
#ifdef _WIN32
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) {
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
    out = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
  }
  DWORD written = 0;
  return WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
#else
  return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0;
#endif
}

}  // namespace

int main(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0)
      return print(std::string("traitement-images ") + ti::kVersion + "\n") ? 0 : 1;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return print(kHelp) ? 0 : 1;
  }
  try {
    ti::GuardedApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(ti::kAppId);
    QApplication::setWindowIcon(ti::program_icon());
    Ttraitement_Images traitement_Images;
    // A signal or the session ending stops a job after its current file and
    // closes the window.
    ti::TerminationRequests termination(traitement_Images);
    traitement_Images.show();
    application.exec();
  } catch (...) {
    // The window could not even be made (no memory): there is no box to show it in.
    std::fputs("traitement-images: ", stderr);
    std::fputs(ti::current_user_message(), stderr);
    std::fputs("\n", stderr);
    return 1;
  }
  return 0;
}
