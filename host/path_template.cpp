/*
 * Makes output paths from a pattern and the names of the file being played, and writes whole files
 * to them. CheckOutputTarget() vets a pattern and its folder; PatternFile::opened() notes the
 * current piece, and next_path() expands the pattern for write() and reserve(). Both of these
 * record the path as the piece's and raise the count that %i shows, which is how a later piece of
 * the same name is led to another path. The program's name and message sink are shared by the
 * pattern files through Program().
 */
#include "host/path_template.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/output_file.h"
#include "host/shown_text.h"

namespace host {

namespace {

// "take.wav" gives ".", "/take.wav" gives "/", and "out/take.wav" gives "out".
std::string FolderPart(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

struct PatternProgram {
  std::string name = "fenwax";
  std::function<void(const std::string&)> say;
};

PatternProgram& Program() {
  static PatternProgram program;
  return program;
}

// Only the stderr line goes through Printable(); a sink that was set gets the message as it
// stands.
void Say(const std::string& message) {
  PatternProgram& p = Program();
  if (p.say) {
    p.say(message);
  } else {
    std::fprintf(stderr, "%s: %s\n", p.name.c_str(), Printable(message).c_str());
  }
}

// `path` with "-N" before the extension of its file name.
std::string Numbered(const std::string& path, unsigned n) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  // A dot in a folder's name or at the start of the file's name begins no extension: "take.wav"
  // becomes "take-2.wav", but "a.b/take" becomes "a.b/take-2" and ".cfg" becomes ".cfg-2".
  if (dot == std::string::npos || dot <= start) dot = path.size();
  return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

}  // namespace

bool IsPathTemplate(const std::string& path) {
  return path.find('%') != std::string::npos;
}

bool CheckPathTemplate(const std::string& path, std::string& error) {
  size_t slash = path.rfind('/');
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    // Even "%%" is refused in the folder part, since CheckOutputTarget() tests that folder without
    // expanding it.
    if (slash != std::string::npos && i < slash) {
      error = path + ": %n, %a and %i stand in the file's name, not in its folder";
      return false;
    }
    char next = i + 1 < path.size() ? path[i + 1] : '\0';
    if (next != 'n' && next != 'a' && next != 'i' && next != '%') {
      error = path +
              ": a % stands before n (the file's own name), a (its DOS name), i (the "
              "moment's number) or %";
      return false;
    }
    // Steps over the second character, so in "%%n" the n is plain text and a second % does not
    // start a new pair.
    ++i;
  }
  return true;
}

// With the name "song" and index 3, "%n-%i.wav" gives "song-3.wav". Inserted names are not scanned
// again, so a % within them stays as it is. A % at the very end is copied.
std::string ExpandPath(const std::string& path, const std::string& name,
                       const std::string& dos_name, unsigned index) {
  std::string out;
  out.reserve(path.size() + name.size());
  for (size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    if (c != '%' || i + 1 == path.size()) {
      out += c;
      continue;
    }
    char next = path[++i];
    if (next == 'n') {
      out += name;
    } else if (next == 'a') {
      out += dos_name;
    } else if (next == 'i') {
      out += std::to_string(index);
    } else {
      out += next;
    }
  }
  return out;
}

bool CheckOutputTarget(const std::string& path, bool beside, std::string& error) {
  if (!IsPathTemplate(path)) return CheckOutputPath(path, beside, error);
  if (!CheckPathTemplate(path, error)) return false;
  std::string folder = ResolveOutputPath(FolderPart(path));
  struct stat st{};
  int err = 0;
  if (::stat(folder.c_str(), &st) != 0) {
    err = errno;
  } else if (!S_ISDIR(st.st_mode)) {
    err = ENOTDIR;
  } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    err = errno;
  }
  if (err == 0) return true;
  error = "cannot write into " + FolderPart(path) + ": " + std::strerror(err);
  return false;
}

// "C:\MUSIC\SONG.MOD" gives "SONG". A name whose only dot comes first keeps its whole text, as
// nothing would be left before the dot.
std::string PieceName(const std::string& name) {
  size_t start = name.find_last_of("\\:/");
  std::string base = start == std::string::npos ? name : name.substr(start + 1);
  size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot != 0) base.resize(dot);
  std::string out = ReadableName(base, '_');
  // Nothing hidden: a name of dots alone or a leading dot is shown with "_".
  if (!out.empty() && out[0] == '.') out[0] = '_';
  return out;
}

void SetPatternProgram(std::string program, std::function<void(const std::string&)> say) {
  Program() = PatternProgram{std::move(program), std::move(say)};
}

void PatternFile::opened(const platform::OpenedFile& file) {
  dos_name_ = PieceName(file.dos_name);
  name_ = PieceName(file.own_name.empty() ? file.dos_name : file.own_name);
  // A piece is known by its place, not its name, so files of the same name in two folders count as
  // different pieces.
  piece_ = file.place.empty() ? file.dos_name : file.place;
}

// Repeats the choices opened() makes, and the two must stay in step for the answer to be right.
bool PatternFile::renames(const platform::OpenedFile& file) const {
  return PieceName(file.own_name.empty() ? file.dos_name : file.own_name) != name_ ||
         PieceName(file.dos_name) != dos_name_ ||
         (file.place.empty() ? file.dos_name : file.place) != piece_;
}

std::string PatternFile::next_path() const {
  if (!IsPathTemplate(pattern_)) return pattern_;
  const bool names = pattern_.find("%n") != std::string::npos ||
                     pattern_.find("%a") != std::string::npos;
  std::string name = name_, dos_name = dos_name_;
  if (names && name.empty()) {
    name = dos_name = Program().name;
    if (!told_unnamed_) {
      told_unnamed_ = true;
      Say(ExpandPath(pattern_, name, dos_name, writes_ + 1) +
          ": no file had been played yet; named after the program");
    }
  }
  const std::string path = ExpandPath(pattern_, name, dos_name, writes_ + 1);
  // The first piece to use a path keeps it; another gets the next free number.
  std::string out = path;
  // If one piece holds "song.wav", a second gets "song-2.wav" and a third "song-3.wav"; numbering
  // starts from `path` each time, so suffixes don't pile up. A piece that meets its own path gets
  // it again.
  for (unsigned n = 2;; ++n) {
    auto it = pieces_.find(out);
    if (it == pieces_.end() || it->second == piece_) break;
    out = Numbered(path, n);
  }
  if (out != path && !told_twice_) {
    told_twice_ = true;
    Say(path + " is another piece's: this one is written as " + out +
        " (and so on with -3, -4, ...)");
  }
  return out;
}

bool PatternFile::write(const void* data, size_t n, std::string& error) {
  std::string path = next_path();
  // The same WholeFile serves repeated writes to one path; a new one is made only when the path
  // changes.
  if (!file_ || path != path_) {
    file_ = std::make_unique<WholeFile>(path);
    path_ = path;
  }
  if (!file_->write(data, n, error)) return false;
  // Recorded only after the write succeeded: a failed one leaves the count and the claims alone,
  // so a retry gets the same path.
  pieces_.emplace(path, piece_);
  ++writes_;
  return true;
}

// Claims the path and uses up a number without writing, so each call moves %i on by one.
std::string PatternFile::reserve() {
  std::string path = next_path();
  pieces_.emplace(path, piece_);
  ++writes_;
  return path;
}

}  // namespace host
