/*
 * Turns a parsed command line into one command's work and gives the exit status. Requests for a
 * mosaic, a sort or a rename share one path: the overview's place is checked, the list of entries
 * built, the files of the run checked against each other, and only then are folders made and the
 * job started. Bad usage travels as a UsageError up to the entry point, which prints it with a
 * hint, while a job's failure is printed where it is caught. Results go to standard output,
 * complaints and failures to standard error.
 */
#include "tools/commands.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "core/files/file_io.h"
#include "core/files/paths.h"
#include "core/grid/fonctions_images.h"
#include "core/grid/grid.h"
#include "core/jobs/check.h"
#include "core/jobs/interrupt.h"
#include "core/jobs/job.h"
#include "core/jobs/mosaic.h"
#include "core/jobs/overview.h"
#include "core/jobs/sample_tiles.h"
#include "core/jobs/sort.h"
#include "core/messages.h"
#include "core/version.h"
#include "tools/check_report.h"
#include "tools/command_line.h"
#include "tools/console.h"
#include "tools/file_list.h"
#include "tools/help.h"
#include "tools/overview_file.h"
#include "tools/run_files.h"
#include "tools/terminal_view.h"
#include "tools/tile_place.h"

namespace cli {
namespace {

// Each character is itself the index, so "03" ticks elements 0 and 3. The digits must be below the
// array's size; a repeated digit changes nothing, and an empty text ticks none.
ti::Quadrants ticked_quadrants(const std::string& digits) {
  ti::Quadrants ticked{};
  for (const char c : digits) ticked[static_cast<std::size_t>(c - '0')] = true;
  return ticked;
}

// Makes `folder` and its parents; `what` names it when it cannot be made,
// `otherwise` says why when the system does not.
void make_folder(const std::string& folder, const std::string& what,
                 const std::string& otherwise = "not made") {
  std::error_code ec;
  std::filesystem::create_directories(ti::fs_path(folder), ec);
  // The folder is looked for again because the call can end without an error and still leave no
  // folder there; `otherwise` is the reason given in that case.
  if (ec || !ti::folder_exists(folder))
    throw ti::cannot_make_folder(what, folder, ec ? ti::system_reason(ec) : otherwise);
}

// The save folder must be a folder; --parents makes it. A folder the
// system cannot reach is named with its reason, made or not.
void prepare_save_folder(const Request& r) {
  const std::string& folder = *r.save;
  const PathState state = path_state(folder);
  const std::string named = "save folder " + quoted(folder);
  // Only a missing folder gets past this switch.
  switch (state.kind) {
    case PathState::Folder: return;
    case PathState::File: throw UsageError{named + " is not a folder"};
    case PathState::Unreachable: throw UsageError{named + ": " + state.reason};
    case PathState::Missing: break;
  }
  // Tested before --parents: the link already holds the name, so the folder is refused even when
  // --parents is given.
  if (state.dangling_link)
    throw UsageError{named + " is a link to " + quoted(state.link_target) + ": " + state.reason};
  if (!r.parents)
    throw UsageError{named +
                     (state.reason.empty() ? " does not exist (--parents makes it)" : ": " + state.reason)};
  make_folder(folder, "the save folder");
}

// Whether `folder` is the save folder or lies below it, as both are spelled
// (made absolute, "." and ".." taken away, links not followed).
bool lies_in_save_folder(const std::string& folder, const std::string& save) {
  const auto normal = [](const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(ti::fs_path(path), ec).lexically_normal();
    // "out/" normalizes to a path with an empty last element, which parent_path() takes away.
    // Without this, "out/" would not match "out/a".
    return p.has_filename() ? p : p.parent_path();
  };
  const std::filesystem::path inner = normal(folder), outer = normal(save);
  // Compares whole path elements, not letters: below /w/out, the folder /w/out/a runs through all
  // of the outer path and lies inside, while /w/output differs at the third element and does not,
  // though its text begins the same.
  const auto [in_outer, in_inner] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
  return in_outer == outer.end();
}

// The overview's folder must be a folder, or one that --parents makes with
// the save folder; returns the folder to make, if any.
std::optional<std::string> check_overview_path(const Request& r) {
  const std::string& path = *r.overview;
  const std::string named = "--overview " + quoted(path);
  const PathState state = path_state(path);
  if (state.kind == PathState::Folder) throw UsageError{named + " is a folder"};
  if (state.kind == PathState::Unreachable) throw UsageError{named + ": " + state.reason};
  const std::filesystem::path folder = ti::fs_path(path).parent_path();
  // A bare file name such as "o.png" has no folder part, so there is nothing to look up or make.
  if (folder.empty()) return std::nullopt;
  const std::string folder_text = ti::utf8_path(folder);
  const PathState folder_state = path_state(folder_text);
  const bool in_save_folder = lies_in_save_folder(folder_text, *r.save);
  switch (folder_state.kind) {
    case PathState::Folder: return std::nullopt;
    case PathState::Missing:
      // Nothing is made yet: the caller makes the folder once the other checks have passed. A
      // folder outside the save folder is not made, even with --parents.
      if (in_save_folder && r.parents && !folder_state.dangling_link) return folder_text;
      throw UsageError{named + ": no folder " + quoted(folder_text) +
                       (in_save_folder && !folder_state.dangling_link ? " (--parents makes it)" : "")};
    case PathState::File: throw UsageError{named + ": " + quoted(folder_text) + " is not a folder"};
    case PathState::Unreachable:
      throw UsageError{named + ": " + quoted(folder_text) + ": " + folder_state.reason};
  }
  return std::nullopt;
}

// The exception being handled, as a job's failure: the subject, if any,
// and the job's message, then the earlier step, or the system's reason,
// that explains it.
void print_failure(std::string subject) {
  std::string cause;
  try {
    // Throws the caller's exception again to learn its type, so this must be called from inside a
    // catch block; with no exception being handled, a bare throw ends the program.
    throw;
  } catch (const ti::Error& e) {
    cause = e.printable_cause();
    if (!e.subject().empty()) subject = e.subject();  // the file written, not the entry read
  } catch (...) {
  }
  // The inner handlers are done, but the caller's is still active, so the current message is again
  // that of the original exception.
  print_error((subject.empty() ? std::string() : ti::printable_name(subject) + ": ") +
              ti::current_printable_message() + "\n");
  if (!cause.empty()) complain(cause);
}

// The order of steps matters: everything that can be refused by looking alone comes before the
// first change on disk.
int run_job(const Request& r) {
  const std::optional<std::string> overview_folder = r.overview ? check_overview_path(r) : std::nullopt;
  ti::JobRequest request;
  request.entries = build_list(r);
  request.save_folder = *r.save;
  request.save_folder_as_given = true;
  request.ticked = ticked_quadrants(r.quadrants);
  request.sync = r.sync;
  RunFiles files;
  add_inputs(files, r, request);
  add_outputs(files, r, request);
  // Comes before any folder is made, so that a run refused here leaves no new folder behind.
  files.check();
  try {
    // The save folder goes first: making the overview's folder, which lies in it, would also
    // create the save folder as a parent, ahead of its own checks.
    prepare_save_folder(r);
    if (overview_folder) make_folder(*overview_folder, "the folder of --overview");
  } catch (const ti::Error& e) {
    complain(e.printable());
    return kExitFailed;
  }

  TerminalView view(r.quiet);
  std::string subject;
  ti::install_interrupt_handlers();
  try {
    if (r.command == Command::Mosaic) {
      std::optional<OverviewFile> overview;
      if (r.overview) overview.emplace(*r.overview, r.sync);
      ti::run_mosaic(request, view, overview ? overview->observer() : ti::MosaicObserver());
      if (overview) {
        // Set only once the mosaic is done, so that a failure to save names the overview; an
        // earlier failure leaves it empty, and the view is asked which entry failed.
        subject = overview->path();
        overview->save();
      }
    } else {
      ti::run_sort(
          {request, r.command == Command::Sort ? ti::TargetName::Bare : ti::TargetName::WithPosition}, view);
    }
  } catch (const ti::Interrupted& e) {
    // Stopped by a signal at the next tile, with this run's temporaries removed.
    return view.interrupted(e);
  } catch (...) {
    // The bar and the message share standard error, so the bar ends first.
    view.stop_bar();
    if (subject.empty()) subject = view.failing_subject(request.entries);
    print_failure(subject);
    return kExitFailed;
  }
  if (view.message() && !r.quiet) print(*view.message() + "\n");
  return kExitDone;
}

// Exceptions other than an interruption pass through to run(), which prints them and gives
// kExitFailed.
int run_check(const Request& r) {
  std::vector<std::string> entries = build_list(r);
  TerminalView view(r.quiet, "Checking");
  ti::install_interrupt_handlers();
  // Declared outside the try block so that the result outlives it; it is filled whenever the code
  // after the block is reached.
  std::optional<ti::CheckResult> checked;
  try {
    checked = ti::check_list(std::move(entries), ticked_quadrants(r.quadrants), view);
  } catch (const ti::Interrupted& e) {
    return view.interrupted(e);
  }
  view.stop_bar();
  const ti::CheckResult& result = *checked;
  // Quiet wins over JSON: only failures are printed, on standard error.
  if (r.quiet) {
    // As a job prints its failure: the entry as listed, then the message.
    for (std::size_t i = 0; i < result.checked.size(); ++i) {
      // `checked` and `entries` run in step, so one index serves both.
      const ti::CheckedEntry& c = result.checked[i];
      if (!c.failed) continue;
      print_error(ti::printable_name(result.entries[i]) + ": " + c.printable_failure + "\n");
      if (!c.printable_cause.empty()) complain(c.printable_cause);
    }
  } else if (r.json) {
    print_utf8(check_json(result));
  } else {
    print(check_text(result, r.map));
  }
  return result.ok() ? kExitDone : kExitFailed;
}

int run_sample(const Request& r) {
  const std::string& folder = *r.folder;
  try {
    // An existing folder is used as it is.
    if (!ti::folder_exists(folder)) make_folder(folder, "the folder", "a file has its name");
    ti::write_sample_tiles(folder, r.sample);
    // Only a note, given after the tiles are written: the status stays kExitDone. A count equal to
    // the number of cells gives no note.
    if (r.sample.count > ti::kGridCells)
      complain("--count " + std::to_string(r.sample.count) + ": more tiles than the " +
               std::to_string(ti::kGridCells) + " grid cells; from tile " +
               std::to_string(ti::kGridCells + 1) +
               " on they fill the cells again, under names of their own");
  } catch (const ti::Error& e) {
    // A tile that could not be written: which, and why.
    complain((e.subject().empty() ? std::string() : ti::printable_name(e.subject()) + ": ") + e.printable());
    if (!e.printable_cause().empty()) complain(e.printable_cause());
    return kExitFailed;
  }
  return kExitDone;
}

int run_place(const Request& r) {
  bool every_name_reads = true;
  for (const std::string& name : r.names) {
    bool read = false;
    print(place_text(name, read));
    // Does not stop at the first name that cannot be read: each one gets its text, and a single
    // bad one makes the status kExitFailed.
    every_name_reads = every_name_reads && read;
  }
  return every_name_reads ? kExitDone : kExitFailed;
}

int run_name(const Request& r) {
  // Cells are numbered row by row from 0: z = 2 and x = 3 give two full rows plus 3. An x of
  // kGridSide or more would land in a later row.
  print(ti::tile_file_name(r.z * ti::kGridSide + r.x, r.prefix, r.ignored) + "\n");
  return kExitDone;
}

}  // namespace

// A failed write to standard output does not change the status given here; print() only remembers
// it for finish().
int run(const std::vector<std::string>& args) {
  try {
    const Request r = parse_command_line(args);
    switch (r.command) {
      case Command::Help:
        print(r.help_topic.empty() ? help_text() : command_help(r.help_topic));
        return kExitDone;
      case Command::Version: print(std::string(kProgram) + " " + ti::kVersion + "\n"); return kExitDone;
      case Command::Check: return run_check(r);
      case Command::Sample: return run_sample(r);
      case Command::Place: return run_place(r);
      case Command::Name: return run_name(r);
      case Command::Mosaic:
      case Command::Sort:
      case Command::Rename: return run_job(r);
    }
  } catch (const UsageError& e) {
    complain(e.what);
    print_error(std::string("Try '") + kProgram + " --help'.\n");
    return kExitUsage;
  } catch (...) {
    // What the jobs do not raise themselves (no memory for a list, no thread).
    complain(ti::current_printable_message());
    return kExitFailed;
  }
  // Reached only by a command value that no case above names.
  return kExitUsage;
}

}  // namespace cli
