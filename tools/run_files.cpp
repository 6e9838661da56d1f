/*
 * Collects what a run would read and write, then refuses it when an output would land on something
 * it may not replace. add_inputs and add_outputs turn a request into numbered inputs and outputs;
 * check() reduces both to FileKeys and compares those, not spellings. An output's source is an
 * index into the inputs, so the listed entries have to be the first inputs added, in the request's
 * order. Nothing is looked up on the disk for a plain path until check() runs, and a refusal is
 * worded only once it is due.
 */
#include "tools/run_files.h"

#include <algorithm>
#include <exception>
#include <map>

#include "core/grid/fonctions_images.h"
#include "core/grid/grid.h"
#include "core/jobs/sort.h"
#include "core/messages.h"
#include "core/parallel/parallel.h"
#include "core/parallel/work_ahead.h"

namespace cli {

namespace {

// f(i) for every i below n, done ahead by as many workers as the job would
// read with, fewer for a short list; the first exception in order is raised
// again.
template <class F>
void side_by_side(std::size_t n, const F& f) {
  constexpr std::size_t kAtLeastEach = 64;  // fewer are done sooner alone
  const int count = static_cast<int>(n);
  // The division rounds down: 63 items ask for no workers, 200 for at most 3, and a long list is
  // bounded by read_ahead_workers().
  const int workers =
      static_cast<int>(std::min(static_cast<std::size_t>(ti::read_ahead_workers()), n / kAtLeastEach));
  // One slot per item, so that workers failing at the same time write to different elements and
  // need no lock. Declared before `ahead`, it is also destroyed after it.
  std::vector<std::exception_ptr> failures(n);
  ti::WorkAhead ahead(count, workers, [&](int i) {
    try {
      f(static_cast<std::size_t>(i));
      return true;
    } catch (...) {
      failures[static_cast<std::size_t>(i)] = std::current_exception();
      return false;
    }
  });
  // Results are taken by index, not by when they finish: if items 3 and 90 both fail, the
  // exception of 3 is raised even when 90 failed sooner.
  for (int i = 0; i < count; ++i)
    if (!ahead.take(i)) std::rethrow_exception(failures[static_cast<std::size_t>(i)]);
}

}  // namespace

std::size_t RunFiles::add_input(const FileKey& key, Naming replaced) {
  // The path stays empty, so `replaced` will be called with an empty string and has to name the
  // input without it.
  inputs_.push_back({{}, key, std::move(replaced)});
  return inputs_.size() - 1;
}

std::size_t RunFiles::add_input(const std::string& path, Naming replaced) {
  inputs_.push_back({path, std::nullopt, std::move(replaced)});
  return inputs_.size() - 1;
}

void RunFiles::add_output(const std::string& path, Naming named, Naming replaced,
                          std::optional<std::size_t> source) {
  outputs_.push_back({path, std::move(named), std::move(replaced), source});
}

void RunFiles::check() const {
  std::vector<FileKey> input_keys(inputs_.size());
  // The vector has its full size beforehand and call i writes element i alone, which lets the
  // calls run at once.
  side_by_side(inputs_.size(), [&](std::size_t i) {
    const Input& in = inputs_[i];
    input_keys[i] = in.key ? *in.key : file_key(in.path);
  });
  std::vector<FileKind> kinds(outputs_.size());
  std::vector<FileKey> output_keys(outputs_.size());
  side_by_side(outputs_.size(), [&](std::size_t k) {
    kinds[k] = file_kind(outputs_[k].path);
    output_keys[k] = file_key(outputs_[k].path);
  });
  // The first input of each output's key. Looked up by the outputs' keys,
  // which a mosaic has a handful of against its thousands of inputs.
  std::map<std::reference_wrapper<const FileKey>, std::size_t, std::less<FileKey>> input_of;
  // inputs_.size() stands for "no input has this key". As every output key gets an element here,
  // the find() in the output loop can be dereferenced without a test. The map refers to the
  // strings of output_keys, which must not be resized from here on.
  for (const FileKey& key : output_keys) input_of.emplace(key, inputs_.size());
  // With inputs A, B, A and an output on A, the element goes from 3 to 0, and the last input
  // leaves it at 0.
  for (std::size_t i = 0; i < input_keys.size(); ++i)
    if (const auto at = input_of.find(input_keys[i]); at != input_of.end() && at->second == inputs_.size())
      at->second = i;

  std::map<FileKey, std::size_t> output_of;
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    const Output& o = outputs_[k];
    const FileKind kind = kinds[k];
    if (kind.kind != FileKind::Nothing && kind.kind != FileKind::File)
      throw UsageError{o.named(o.path) + " is " + kind_text(kind) + ", which no output may replace"};
    const FileKey& key = output_keys[k];
    // Sources are compared by key, not by number: a file listed twice, as inputs 0 and 4, still
    // counts as one source. An output without a source matches none.
    const auto same_source = [&](const std::optional<std::size_t>& other) {
      return o.source && other && input_keys[*o.source] == input_keys[*other];
    };
    // The input found may be an earlier listing of the same file than o.source, so the exemption
    // for a copy over its own source compares keys too.
    if (const auto in = input_of.find(key);
        in->second != inputs_.size() && !(o.source && input_keys[*o.source] == key)) {
      const Input& replaced = inputs_[in->second];
      throw UsageError{o.named(o.path) + " would replace " + replaced.replaced(replaced.path)};
    }
    // emplace keeps the first output of a key. Comparing later ones with that one is enough, since
    // sharing a source key carries over from copy to copy.
    const auto [earlier, first] = output_of.emplace(key, k);
    if (!first && !same_source(outputs_[earlier->second].source)) {
      const Output& replaced = outputs_[earlier->second];
      throw UsageError{o.named(o.path) + " would replace " + replaced.replaced(replaced.path)};
    }
  }
}

void add_inputs(RunFiles& files, const Request& r, const ti::JobRequest& request) {
  // Entry i gets number i only if `files` holds no input yet; add_outputs relies on that number.
  for (const std::string& entry : request.entries)
    files.add_input(entry, [](const std::string& path) { return "the listed entry " + quoted(path); });
  for (const ListPart& part : r.list) {
    if (part.kind != ListPart::FilesFrom) continue;
    const std::string& list = part.path;
    if (list != "-")
      files.add_input(list, [](const std::string& path) { return "the --files-from list " + quoted(path); });
    else if (const std::optional<FileKey> in = standard_input_key())
      files.add_input(*in, [](const std::string&) { return "the --files-from list '-' (standard input)"; });
  }
}

void add_outputs(RunFiles& files, const Request& r, const ti::JobRequest& request) {
  if (r.command == Command::Mosaic) {
    for (const std::string& image : request.image_paths())
      files.add_output(
          image, [](const std::string& path) { return "the image " + quoted(path); },
          [](const std::string& path) { return quoted(path) + ", which the run writes"; });
    if (r.overview)
      files.add_output(
          *r.overview, [](const std::string& path) { return "--overview " + quoted(path); },
          [](const std::string& path) { return quoted(path); });
    return;
  }
  // Whatever is not a mosaic comes here, and a command other than Sort gets names WithPosition.
  const ti::SortRequest sort{
      request, r.command == Command::Sort ? ti::TargetName::Bare : ti::TargetName::WithPosition};
  const std::string folder = request.derived_save_folder();
  for (std::size_t i = 0; i < request.entries.size(); ++i) {
    const std::string& entry = request.entries[i];
    std::int32_t X = 0, Z = 0;
    try {
      ti::extraire_coordonnees(entry, X, Z, request.separator);
    } catch (const ti::ConvertError&) {
      continue;  // the run stops there, having written nothing for it
    }
    const std::int32_t q = ti::numero_image(X, Z);
    if (!request.quadrant_ticked(q)) continue;
    const std::string target =
        folder + ti::quadrant_name(q) + request.separator + ti::sort_target_name(sort, entry, X, Z);
    // The names hold `entry` by reference, so request.entries must stay unchanged until check() is
    // done.
    files.add_output(
        target,
        [&entry](const std::string& path) { return "the copy " + quoted(path) + " of " + quoted(entry); },
        [&entry](const std::string&) { return "the copy of " + quoted(entry); }, i);
  }
}

}  // namespace cli
