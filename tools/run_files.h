#pragma once
// What a run reads and what it writes, checked before anything is written:
// an output may replace no input and no other output of the run, however
// either is spelled, and only ever a file.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/jobs/job.h"
#include "tools/command_line.h"
#include "tools/file_identity.h"

namespace cli {

class RunFiles {
 public:
  // How a refusal names a file, made from its path only when one is made;
  // what it refers to must outlive check().
  using Naming = std::function<std::string(const std::string& path)>;

  // `replaced`: how a refusal names it, "the listed entry 'a.bmp'".
  // Returns its number, for add_output's `source`.
  std::size_t add_input(const FileKey& key, Naming replaced);
  std::size_t add_input(const std::string& path, Naming replaced);
  // `named`: how a refusal names it, "--overview 'o.bmp'"; `replaced`: how
  // one names it when another output would replace it. A copy of input
  // `source` may be written over that input itself, as it holds the same
  // picture, and over another copy of the same file.
  void add_output(const std::string& path, Naming named, Naming replaced,
                  std::optional<std::size_t> source = std::nullopt);

  // Throws UsageError for the first output that is a name of another kind
  // than a file, or would replace an input other than its source or an
  // earlier output other than a copy of the same file. The files are looked
  // at side by side, as many at once as the job would read: a list of
  // thousands of tiles is as many looks at the file system.
  void check() const;

 private:
  struct Input {
    std::string path;
    std::optional<FileKey> key;  // when given, not looked for at `path`
    Naming replaced;
  };
  struct Output {
    std::string path;
    Naming named, replaced;
    std::optional<std::size_t> source;
  };
  std::vector<Input> inputs_;
  std::vector<Output> outputs_;
};

// The inputs of a request's run: the listed entries, input i for entry i,
// then the --files-from lists (standard input when it is a file).
void add_inputs(RunFiles& files, const Request& r, const ti::JobRequest& request);
// The files a job of the command writes: each copy of a sort or a rename,
// the images of a mosaic and its overview.
void add_outputs(RunFiles& files, const Request& r, const ti::JobRequest& request);

}  // namespace cli
