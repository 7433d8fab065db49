// Output paths with a pattern: in the paths of the pictures, dumps and movies
// "%n" stands for the played file's own name without its extension (the host
// file's long name, an archive entry's own name), "%a" for the DOS name the PC
// used, also without its extension, "%i" for the moment's number (from 1) and
// "%%" for a percent sign, so that one run writes a file per piece or per
// moment. A path without "%" names one file.
//
// A name put into a path is valid UTF-8 (an old name's high bytes become their
// code page 437 characters) with "/" and controls replaced by "_". Within a run
// a pattern never writes one path for two pieces: the second piece of a name
// gets "-2" before the extension, the third "-3", said once on stderr. A
// moment before any file was opened is named after the program.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "host/output_file.h"
#include "platform/devices.h"

namespace host {

// Whether `path` holds a pattern (any "%").
bool IsPathTemplate(const std::string& path);
// False with the reason in `error` when a "%" is followed by anything but
// n, a, i or %, or stands in the folder part of the path.
bool CheckPathTemplate(const std::string& path, std::string& error);
// The path for the piece of own name `name` and DOS name `dos_name` (their
// extensions left out, the names made safe for a path) and the moment `index`.
std::string ExpandPath(const std::string& path, const std::string& name,
                       const std::string& dos_name, unsigned index);

// Checks an output path before anything is written (see CheckOutputPath); a
// pattern has its folder checked: it must exist and take new files.
bool CheckOutputTarget(const std::string& path, bool beside, std::string& error);

// A name without its extension (and without the folders of a DOS path), as a
// pattern puts it in a path: readable UTF-8, "/" and controls as "_".
std::string PieceName(const std::string& name);

// Who names the files of a run's patterns: the program (a moment before any
// piece is named after it) and where their notices go (stderr by default).
void SetPatternProgram(std::string program, std::function<void(const std::string&)> say);

// A file per path of a pattern (see host/path_template.h): the piece's name
// from the files the program opens, the moment's number from the writes.
class PatternFile {
 public:
  explicit PatternFile(std::string path) : pattern_(std::move(path)) {}
  // The program opened `file`: %n and %a name it from now on.
  void opened(const platform::OpenedFile& file);
  // Whether `file` is another piece than the last one, or would change what
  // %n and %a say.
  bool renames(const platform::OpenedFile& file) const;
  // The path of the next write.
  std::string next_path() const;
  // Writes the next whole file (a new one when the path changed).
  bool write(const void* data, size_t n, std::string& error);
  // The path of the next file, taken now (its moment counts for %i, its piece
  // for the paths of other pieces), for a file written elsewhere: a picture
  // finished on a worker, a movie streamed as it is made.
  std::string reserve();
  unsigned writes() const { return writes_; }
  // The piece %n names now (empty before the first file).
  const std::string& name() const { return name_; }

 private:
  std::string pattern_;
  std::string name_;      // %n
  std::string dos_name_;  // %a
  std::string piece_;     // the file's place: which piece this is
  mutable bool told_unnamed_ = false;
  mutable bool told_twice_ = false;
  std::map<std::string, std::string> pieces_;  // the paths written, and whose
  std::string path_;                            // of the file being written
  std::unique_ptr<WholeFile> file_;
  unsigned writes_ = 0;
};

}  // namespace host
