#include "host/dos_paths.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "host/options.h"
#include "host/shown_text.h"
#include "platform/dos_disk.h"

namespace host {

namespace fs = std::filesystem;

namespace {

bool SameNameAnyCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

// The host entry `name` in `dir`: as spelt when it is there, else the first
// (in host-name order) that matches it in any case; `status` gets its kind.
std::optional<fs::path> FindAnyCase(const fs::path& dir, const std::string& name,
                                    fs::file_status& status) {
  std::error_code ec;
  fs::path exact = dir / name;
  status = fs::status(exact, ec);
  if (fs::exists(status)) return exact;
  std::optional<std::string> best;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (SameNameAnyCase(n, name) && (!best || n < *best)) best = n;
  }
  if (!best) return std::nullopt;
  status = fs::status(dir / *best, ec);
  return dir / *best;
}

// The host file a word names, looked up folder by folder in any case.
std::optional<fs::path> FindHostFile(const std::string& word, const fs::path& current) {
  if (word.empty() || word.back() == '/') return std::nullopt;
  fs::path p(word);
  fs::path at = p.is_absolute() ? p.root_path() : current;
  fs::file_status status;  // of `at`, when its last part was a name: one look at the file
  for (const auto& part : p.relative_path()) {
    std::string s = part.string();
    if (s.empty() || s == ".") {
      status = fs::file_status{};
      continue;
    }
    if (s == "..") {
      at /= "..";
      status = fs::file_status{};
      continue;
    }
    auto next = FindAnyCase(at, s, status);
    if (!next) return std::nullopt;
    at = *next;
  }
  if (!fs::is_regular_file(status)) return std::nullopt;
  return at;
}

// The DOS name of the host entry `name` in `dir` (its 8.3 name or alias), from
// the folder's listing: read again only when the entry is not in it.
std::optional<std::string> DosNameIn(FolderListings& listings, const fs::path& dir,
                                     const std::string& name) {
  for (bool fresh : {false, true}) {
    if (const platform::DirEntry* e = listings.names(dir.string(), fresh).find_host(name))
      return e->dos_name;
  }
  return std::nullopt;
}

// Whether a word is a path to map rather than a DOS switch.
bool MayBePath(const std::string& word) {
  return word[0] != '/' || word.find('/', 1) != std::string::npos;
}

struct Mapper {
  fs::path current;                 // canonical: relative words are looked up from here
  std::optional<fs::path> drive_c;  // canonical: the folder of C:, when it is a host folder
  DosCommandLine& out;
  FolderListings& listings;
  bool out_of_drives = false;

  // The DOS path of a host file, or nothing when the word stays as it is.
  // `host_file` gets the host file's path.
  std::optional<std::string> map(const std::string& word, std::string& host_file) {
    if (!MayBePath(word)) return std::nullopt;
    auto file = FindHostFile(word, current);
    if (!file) return std::nullopt;
    host_file = file->string();
    std::error_code ec;
    fs::path folder = fs::canonical(file->parent_path(), ec);
    if (ec) return std::nullopt;
    std::string name = file->filename().string();
    auto dos_file = DosNameIn(listings, folder, name);
    if (!dos_file) return std::nullopt;

    fs::path inside = drive_c ? folder.lexically_relative(*drive_c) : fs::path();
    if (!inside.empty() && *inside.begin() != "..") {
      // On C:, by the DOS names of its folders.
      std::string dos;
      fs::path at = *drive_c;
      for (const auto& part : inside) {
        std::string s = part.string();
        if (s == ".") continue;
        auto d = DosNameIn(listings, at, s);
        if (!d) return std::nullopt;
        dos += *d + "\\";
        at /= s;
      }
      return dos + *dos_file;
    }
    // Another drive, whose root is the file's folder.
    auto it = std::find(out.drives.begin(), out.drives.end(), folder.string());
    size_t index = size_t(it - out.drives.begin());
    if (it == out.drives.end()) {
      if (index >= size_t(platform::DosDisk::kLastDrive - platform::DosDisk::kFirstDrive)) {
        out_of_drives = true;
        return std::nullopt;
      }
      out.drives.push_back(folder.string());
    }
    char letter = char(platform::DosDisk::kFirstDrive + 1 + index);
    return std::string{letter} + ":\\" + *dos_file;
  }
};


// The words of a command tail: blank-separated.
std::vector<std::string> SplitTail(const std::string& tail) {
  std::vector<std::string> words;
  size_t pos = 0;
  while (true) {
    size_t start = tail.find_first_not_of(" \t", pos);
    if (start == std::string::npos) break;
    size_t end = std::min(tail.find_first_of(" \t", start), tail.size());
    words.push_back(tail.substr(start, end - start));
    pos = end;
  }
  return words;
}

// The folder and extension of files named one by one, when every word named
// a host file of one folder with one extension: what /E.EXT there would play.
std::optional<std::pair<std::string, std::string>> OneFolder(const DosCommandLine& line) {
  std::optional<std::pair<std::string, std::string>> common;
  size_t files = 0;
  for (const auto& w : line.words) {
    if (w.file.empty()) continue;
    ++files;
    fs::path host(w.host);
    std::string folder = host.parent_path().string();
    std::string ext = host.extension().string();
    for (char& c : ext) c = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
    if (!common) {
      common = {folder, ext};
    } else if (common->first != folder) {
      return std::nullopt;
    } else if (common->second != ext) {
      common->second = ".EXT";
    }
  }
  if (files < 2) return std::nullopt;
  if (common->second.empty()) common->second = ".EXT";
  return common;
}

// False with the reason when the mapped tail is longer than DOS holds.
bool TailFits(const DosCommandLine& out, const std::string& given, std::string& error) {
  if (out.tail.size() <= kMaxCommandTail) return true;
  error = "the DOS command tail is " + std::to_string(out.tail.size()) + " bytes" +
          (out.tail == given ? "" : " with the host names as DOS paths") + "; DOS holds at most " +
          std::to_string(kMaxCommandTail);
  if (auto folder = OneFolder(out)) {
    const std::string dir = Printable(folder->first);
    const std::string e = "/E" + folder->second;
    if (folder->first.empty())
      error += "; to play every " + folder->second + " file of this folder: " + e;
    else
      error += "; to play every " + folder->second + " file of " + dir + ": " + e +
               " in that folder, or --dir=" + dir + " " + e;
  }
  return false;
}

}  // namespace

bool MapHostPaths(const std::string& tail, const std::string& current, DosCommandLine& out,
                  std::string& error) {
  return MapHostPaths(tail, current, std::optional<std::string>(current), out, error);
}

bool MapHostPaths(const std::string& tail, const std::string& current,
                  const std::optional<std::string>& drive_c, DosCommandLine& out,
                  std::string& error) {
  if (!MapHostWords(SplitTail(tail), current, drive_c, out, error)) return false;
  // The blanks between the words as they stood.
  std::string spaced;
  size_t pos = 0, word = 0;
  while (pos < tail.size()) {
    size_t start = tail.find_first_not_of(" \t", pos);
    spaced.append(tail, pos, (start == std::string::npos ? tail.size() : start) - pos);
    if (start == std::string::npos) break;
    size_t end = std::min(tail.find_first_of(" \t", start), tail.size());
    spaced += out.words[word++].dos;
    pos = end;
  }
  out.tail = spaced;
  return TailFits(out, tail, error);
}

bool MapHostWords(const std::vector<std::string>& words, const std::string& current,
                  const std::optional<std::string>& drive_c, DosCommandLine& out,
                  std::string& error, FolderListings* listings) {
  out = DosCommandLine{};
  FolderListings own;
  auto canonical = [](const std::string& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::absolute(p, ec) : c;
  };
  Mapper mapper{canonical(current), std::nullopt, out, listings ? *listings : own};
  if (drive_c) mapper.drive_c = canonical(*drive_c);
  std::string given;
  for (const std::string& word : words) {
    DosCommandLine::Word w{word, word, {}};
    if (!word.empty()) {
      if (auto dos = mapper.map(word, w.file)) w.dos = *dos;
    }
    out.tail += ' ' + w.dos;
    given += ' ' + word;
    out.words.push_back(std::move(w));
  }
  if (mapper.out_of_drives) {
    error = "the files named come from more folders than DOS has drive letters (D: to " +
            std::string{platform::DosDisk::kLastDrive} + ":)";
    return false;
  }
  return TailFits(out, given, error);
}

bool IsHelpWord(const std::string& word) {
  std::string w = word;
  for (char& c : w) c = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  return w == "-h" || w == "-?" || w == "/?" || w == "-help" || w == "/h" || w == "/help";
}

std::vector<std::string> UnplayableWords(const DosCommandLine& line, const std::string& current,
                                         const platform::DosDisk& disk) {
  std::vector<std::string> said;
  for (const auto& w : line.words) {
    if (w.host.empty() || IsHelpWord(w.host)) continue;
    const bool has_slash = w.dos.find('/') != std::string::npos;
    // A switch as the PC reads it ("/S1", "/E.ANS"), unless a "/" stands inside.
    if (has_slash && !MayBePath(w.host)) continue;
    std::error_code ec;
    fs::path host = fs::path(w.host).is_absolute() ? fs::path(w.host) : fs::path(current) / w.host;
    const std::string shown = Printable(w.host);
    // A word that names a host file names no folder: no look of its own.
    auto folder = [&] { return w.file.empty() && fs::is_directory(host, ec); };
    std::string why;
    if (has_slash || w.host.find_first_of(" \t") != std::string::npos) {
      if (folder()) {
        why = "a folder";
      } else if (w.file.empty()) {
        why = "no such file";
      }
    } else {
      // As the drives list it: the PC looks at the file itself when it opens it.
      platform::DosDisk::Found f = disk.find_file(platform::UpperDos(w.dos), false);
      if (f.error || (f.entry.attributes & platform::dos_attr::directory)) {
        why = !f.error || folder() ? "a folder" : "no such file";
      } else {
        std::string path = f.drive ? f.drive->host_path(f.path) : std::string();
        if (!path.empty() && ::access(path.c_str(), R_OK) != 0)
          why = std::string("cannot read it (") + std::strerror(errno) + ")";
      }
    }
    if (why.empty()) continue;
    if (why == "a folder") {
      std::string dir = w.host;
      while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
      why = "a folder; --dir=" + Printable(dir) + " /E.ANS plays every .ANS file in it";
    }
    said.push_back(shown + ": " + why);
  }
  return said;
}

}  // namespace host
