// Output paths with a pattern: in the paths of the pictures, dumps and movies
// "%n" stands for the played file's DOS name without its extension, "%i" for
// the moment's number (from 1) and "%%" for a percent sign, so that one run
// writes a file per piece or per moment. A path without "%" names one file.
#pragma once

#include <memory>
#include <string>

#include "host/output_file.h"

namespace host {

// Whether `path` holds a pattern (any "%").
bool IsPathTemplate(const std::string& path);
// False with the reason in `error` when a "%" is followed by anything but
// n, i or %, or stands in the folder part of the path.
bool CheckPathTemplate(const std::string& path, std::string& error);
// The path for the piece `name` (a DOS name: its extension is left out) and
// the moment `index`.
std::string ExpandPath(const std::string& path, const std::string& name, unsigned index);

// Checks an output path before anything is written (see CheckOutputPath); a
// pattern has its folder checked: it must exist and take new files.
bool CheckOutputTarget(const std::string& path, bool beside, std::string& error);

// The piece a pattern's %n names: the DOS name of the file the program opened
// last (its entry name, possibly with a path), without its extension.
std::string PieceName(const std::string& dos_name);

// A file per path of a pattern (see host/path_template.h): the piece's name
// from the files the program opens, the moment's number from the writes.
class PatternFile {
 public:
  explicit PatternFile(std::string path) : pattern_(std::move(path)) {}
  // The program opened `dos_name`: %n names it from now on.
  void opened(const std::string& dos_name);
  // The path of the next write.
  std::string next_path() const;
  // Writes the next whole file (a new one when the path changed).
  bool write(const void* data, size_t n, std::string& error);
  // The path of the next write, taken now (its moment counts for %i), for a
  // file written elsewhere after its moment.
  std::string reserve();
  unsigned writes() const { return writes_; }
  // The piece %n names now (empty before the first file).
  const std::string& name() const { return name_; }

 private:
  std::string pattern_;
  std::string name_;
  std::string path_;  // of the file being written
  std::unique_ptr<WholeFile> file_;
  unsigned writes_ = 0;
};

}  // namespace host
