#include "tools/run_files.h"

#include "core/grid/fonctions_images.h"
#include "core/grid/grid.h"
#include "core/jobs/sort.h"
#include "core/messages.h"

namespace cli {

std::size_t RunFiles::add_input(const FileKey& key, std::string replaced) {
  inputs_.push_back({key, std::move(replaced)});
  input_of_.emplace(key, inputs_.size() - 1);
  return inputs_.size() - 1;
}

void RunFiles::add_output(const std::string& path, std::string named, std::string replaced,
                          std::optional<std::size_t> source) {
  outputs_.push_back({path, std::move(named), std::move(replaced), source});
}

void RunFiles::check() const {
  std::map<FileKey, std::size_t> output_of;
  for (std::size_t k = 0; k < outputs_.size(); ++k) {
    const Output& o = outputs_[k];
    const FileKind kind = file_kind(o.path);
    if (kind.kind != FileKind::Nothing && kind.kind != FileKind::File)
      throw UsageError{o.named + " is " + kind_text(kind) + ", which no output may replace"};
    const FileKey key = file_key(o.path);
    const auto same_source = [&](const std::optional<std::size_t>& other) {
      return o.source && other && inputs_[*o.source].key == inputs_[*other].key;
    };
    if (const auto in = input_of_.find(key);
        in != input_of_.end() && !(o.source && inputs_[*o.source].key == key))
      throw UsageError{o.named + " would replace " + inputs_[in->second].replaced};
    const auto [earlier, first] = output_of.emplace(key, k);
    if (!first && !same_source(outputs_[earlier->second].source))
      throw UsageError{o.named + " would replace " + outputs_[earlier->second].replaced};
  }
}

void add_inputs(RunFiles& files, const Request& r, const ti::JobRequest& request) {
  for (const std::string& entry : request.entries)
    files.add_input(entry, "the listed entry " + quoted(entry));
  for (const ListPart& part : r.list) {
    if (part.kind != ListPart::FilesFrom) continue;
    const std::string replaced = "the --files-from list " + quoted(part.path);
    if (part.path != "-")
      files.add_input(part.path, replaced);
    else if (const std::optional<FileKey> in = standard_input_key())
      files.add_input(*in, replaced + " (standard input)");
  }
}

void add_outputs(RunFiles& files, const Request& r, const ti::JobRequest& request) {
  if (r.command == Command::Mosaic) {
    for (const std::string& image : request.image_paths())
      files.add_output(image, "the image " + quoted(image), quoted(image) + ", which the run writes");
    if (r.overview) files.add_output(*r.overview, "--overview " + quoted(*r.overview), quoted(*r.overview));
    return;
  }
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
    files.add_output(target, "the copy " + quoted(target) + " of " + quoted(entry),
                     "the copy of " + quoted(entry), i);
  }
}

}  // namespace cli
