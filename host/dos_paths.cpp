#include "host/dos_paths.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "host/options.h"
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
// (in host-name order) that matches it in any case.
std::optional<fs::path> FindAnyCase(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  fs::path exact = dir / name;
  if (fs::exists(exact, ec)) return exact;
  std::optional<std::string> best;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    std::string n = e.path().filename().string();
    if (SameNameAnyCase(n, name) && (!best || n < *best)) best = n;
  }
  if (!best) return std::nullopt;
  return dir / *best;
}

// The host file a word names, looked up folder by folder in any case.
std::optional<fs::path> FindHostFile(const std::string& word, const fs::path& current) {
  if (word.empty() || word.back() == '/') return std::nullopt;
  fs::path p(word);
  fs::path at = p.is_absolute() ? p.root_path() : current;
  for (const auto& part : p.relative_path()) {
    std::string s = part.string();
    if (s.empty() || s == ".") continue;
    if (s == "..") {
      at /= "..";
      continue;
    }
    auto next = FindAnyCase(at, s);
    if (!next) return std::nullopt;
    at = *next;
  }
  std::error_code ec;
  if (!fs::is_regular_file(at, ec)) return std::nullopt;
  return at;
}

// The DOS name of the host entry `name` in `dir` (its 8.3 name or alias).
std::optional<std::string> DosNameIn(const fs::path& dir, const std::string& name) {
  for (const auto& e : platform::ListDosDirectory(dir.string(), false)) {
    if (e.host_name == name) return e.dos_name;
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
  bool out_of_drives = false;

  // The DOS path of a host file, or nothing when the word stays as it is.
  std::optional<std::string> map(const std::string& word) {
    if (!MayBePath(word)) return std::nullopt;
    auto file = FindHostFile(word, current);
    if (!file) return std::nullopt;
    std::error_code ec;
    fs::path folder = fs::canonical(file->parent_path(), ec);
    if (ec) return std::nullopt;
    std::string name = file->filename().string();
    auto dos_file = DosNameIn(folder, name);
    if (!dos_file) return std::nullopt;

    fs::path inside = drive_c ? folder.lexically_relative(*drive_c) : fs::path();
    if (!inside.empty() && *inside.begin() != "..") {
      // On C:, by the DOS names of its folders.
      std::string dos;
      fs::path at = *drive_c;
      for (const auto& part : inside) {
        std::string s = part.string();
        if (s == ".") continue;
        auto d = DosNameIn(at, s);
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

}  // namespace

bool MapHostPaths(const std::string& tail, const std::string& current, DosCommandLine& out,
                  std::string& error) {
  return MapHostPaths(tail, current, std::optional<std::string>(current), out, error);
}

bool MapHostPaths(const std::string& tail, const std::string& current,
                  const std::optional<std::string>& drive_c, DosCommandLine& out,
                  std::string& error) {
  out = DosCommandLine{};
  auto canonical = [](const std::string& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::absolute(p, ec) : c;
  };
  Mapper mapper{canonical(current), std::nullopt, out};
  if (drive_c) mapper.drive_c = canonical(*drive_c);
  size_t pos = 0;
  while (pos < tail.size()) {
    size_t start = tail.find_first_not_of(" \t", pos);
    out.tail.append(tail, pos, (start == std::string::npos ? tail.size() : start) - pos);
    if (start == std::string::npos) break;
    size_t end = std::min(tail.find_first_of(" \t", start), tail.size());
    std::string word = tail.substr(start, end - start);
    auto dos = mapper.map(word);
    out.tail += dos ? *dos : word;
    pos = end;
  }
  if (mapper.out_of_drives) {
    error = "the files named come from more folders than DOS has drive letters (D: to " +
            std::string{platform::DosDisk::kLastDrive} + ":)";
    return false;
  }
  if (out.tail.size() > kMaxCommandTail) {
    error = "the DOS command tail is " + std::to_string(out.tail.size()) + " bytes" +
            (out.tail == tail ? "" : " with the host names as DOS paths") + "; DOS holds at most " +
            std::to_string(kMaxCommandTail);
    return false;
  }
  return true;
}

}  // namespace host
