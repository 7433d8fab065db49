#include "host/path_template.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/output_file.h"

namespace host {

namespace {

std::string FolderPart(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

bool IsPathTemplate(const std::string& path) {
  return path.find('%') != std::string::npos;
}

bool CheckPathTemplate(const std::string& path, std::string& error) {
  size_t slash = path.rfind('/');
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') continue;
    if (slash != std::string::npos && i < slash) {
      error = path + ": %n and %i stand in the file's name, not in its folder";
      return false;
    }
    char next = i + 1 < path.size() ? path[i + 1] : '\0';
    if (next != 'n' && next != 'i' && next != '%') {
      error = path + ": a % stands before n (the file's name), i (the moment's number) or %";
      return false;
    }
    ++i;
  }
  return true;
}

std::string ExpandPath(const std::string& path, const std::string& name, unsigned index) {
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

std::string PieceName(const std::string& dos_name) {
  size_t start = dos_name.find_last_of("\\:");
  std::string name = start == std::string::npos ? dos_name : dos_name.substr(start + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

void PatternFile::opened(const std::string& dos_name) {
  name_ = PieceName(dos_name);
}

std::string PatternFile::next_path() const {
  return IsPathTemplate(pattern_) ? ExpandPath(pattern_, name_, writes_ + 1) : pattern_;
}

bool PatternFile::write(const void* data, size_t n, std::string& error) {
  std::string path = next_path();
  if (!file_ || path != path_) {
    file_ = std::make_unique<WholeFile>(path);
    path_ = path;
  }
  if (!file_->write(data, n, error)) return false;
  ++writes_;
  return true;
}

std::string PatternFile::reserve() {
  std::string path = next_path();
  ++writes_;
  return path;
}

}  // namespace host
