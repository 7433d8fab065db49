// The layers of the tree hold: each module includes only the modules below it
// (and itself), no program module includes anything of the host, the screen
// show uses the platform only, libpng, zlib, termios and libarchive stay
// inside the host's back ends, and SDL and Xlib inside the window and sound
// module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

struct Layer {
  const char* module;               // a folder of the tree
  std::vector<const char*> allows;  // the modules it may include, itself too
  bool host_libraries = false;      // it may include libpng, zlib, termios, libarchive
  bool sdl = false;                 // it may include SDL and Xlib
};

// The dependency table, from the bottom of the layers up. A folder of the
// tree with sources that the table does not name is an error too.
const std::vector<Layer>& Layers() {
  static const std::vector<Layer> layers = {
      {"platform", {"platform"}},
      {"console", {"console", "platform"}},
      {"toolkit", {"toolkit", "platform"}},
      {"ansi", {"ansi", "console", "toolkit", "platform"}},
      {"player", {"player", "ansi", "console", "toolkit", "platform"}},
      {"screenshow", {"screenshow", "platform"}},
      {"host/core", {"host/core", "platform"}},
      // The art pack module: behind the interface of host/pack_module.h.
      {"host/pack", {"host/pack", "host", "platform"}, true},
      {"host", {"host", "host/core", "platform"}, true},
      // The window and sound module: behind the interfaces of host/sdl_module.h.
      {"host/sdl", {"host/sdl", "host", "host/core", "platform"}, true, true},
      // The web host: the host core, never the Linux back ends (of the host
      // only the headers of Readers() below).
      {"web",
       {"web", "host/core", "platform", "player", "ansi", "console", "toolkit", "screenshow"}},
      // The programs read art packs through the module only.
      {"apps",
       {"apps", "host", "host/core", "platform", "player", "ansi", "console", "toolkit",
        "screenshow"}},
      {"tools", {"tools", "host/core"}},
      {"bench",
       {"bench", "host", "host/core", "host/pack", "platform", "player", "ansi", "console",
        "toolkit", "screenshow"}},
      // The fuzz targets: the host's readers (font, options, SAUCE, host paths, art packs) and the
      // programs on the test harness.
      {"fuzz",
       {"fuzz", "tests/support", "host", "host/core", "host/pack", "platform", "player", "ansi",
        "console", "toolkit", "screenshow", "tools"}},
      // The harness every test links: the headless machine, no back end.
      {"tests/support", {"tests/support", "platform", "host/core"}},
      {"tests",
       {"tests", "tests/support", "host", "host/core", "host/pack", "host/sdl", "platform",
        "player", "ansi", "console", "toolkit", "screenshow", "tools", "apps", "web"},
       true,
       true},
  };
  return layers;
}

// The module a path in the tree belongs to: the longest module folder it lies in.
// Single headers of a module that a layer may include without the module:
// the host's readers of the command line and of SAUCE, which need nothing but
// the C++ library, for the web host (the web build compiles them).
struct Reach {
  const char* module;
  const char* header;
};
const std::vector<Reach>& Readers() {
  static const std::vector<Reach> readers = {
      {"web", "host/options.h"},
      {"web", "host/dos_paths.h"},
      {"web", "host/sauce.h"},
      {"web", "host/piece_watcher.h"},
  };
  return readers;
}

const Layer* LayerOf(const std::string& path) {
  const Layer* best = nullptr;
  size_t best_len = 0;
  for (const Layer& l : Layers()) {
    std::string m = l.module;
    if (path.rfind(m + "/", 0) == 0 && m.size() > best_len) {
      best = &l;
      best_len = m.size();
    }
  }
  return best;
}

bool IsSource(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp";
}

// Every include of a file that goes against the table, one line each.
std::vector<std::string> LayerViolations(const fs::path& root) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  static const std::regex host_library(
      R"(^png\.h$|^zlib\.h$|^termios\.h$|^archive(_entry)?\.h$)");
  static const std::regex sdl_library(R"(^(SDL2?/)?SDL[^/]*\.h$|^X11/)");
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      // Build trees and hidden folders are not sources.
      std::string name = it->path().filename().string();
      if (name.rfind("build", 0) == 0 || name[0] == '.') it.disable_recursion_pending();
      continue;
    }
    if (!IsSource(it->path()) || rel.find('/') == std::string::npos) continue;
    const Layer* layer = LayerOf(rel);
    if (!layer) {
      out.push_back(rel + ": in no module of the layer table");
      continue;
    }
    std::ifstream in(it->path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      std::string target = m[2];
      std::string where = rel + ":" + std::to_string(n) + ": " + layer->module + " includes ";
      if (m[1] == "<") {
        bool sdl = std::regex_search(target, sdl_library);
        if (sdl ? !layer->sdl : !layer->host_libraries && std::regex_search(target, host_library))
          out.push_back(where + "<" + target + ">");
        continue;
      }
      const Layer* to = LayerOf(target);
      if (!to) continue;  // beside the file, or not of the tree
      const auto& allows = layer->allows;
      const auto& readers = Readers();
      if (std::find_if(allows.begin(), allows.end(),
                       [&](const char* a) { return std::string(a) == to->module; }) == allows.end() &&
          std::find_if(readers.begin(), readers.end(), [&](const Reach& r) {
            return std::string(r.module) == layer->module && target == r.header;
          }) == readers.end())
        out.push_back(where + target);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Layers, EveryModuleIncludesOnlyTheModulesBelowIt) {
  std::vector<std::string> violations = LayerViolations(FENWAX_SOURCE_DIR);
  std::string all;
  for (const std::string& v : violations) all += v + "\n";
  EXPECT_TRUE(violations.empty()) << all;
}

TEST(Layers, AnIncludeUpwardsIsFound) {
  harness::TempDir tree;
  tree.write("platform/machine.h", "#include <cstdint>\n");
  tree.write("console/console.cpp",
             "#include \"platform/machine.h\"\n#include \"host/window.h\"\n");
  tree.write("screenshow/show.cpp", "#include \"player/player.h\"\n");
  tree.write("host/core/pc_keys.cpp", "#include \"host/core/cp437.h\"\n  #include <SDL.h>\n");
  tree.write("host/window.cpp", "#include <SDL.h>\n#include \"host/core/pc_keys.h\"\n");
  tree.write("host/sdl/sdl_window.cpp", "#include <SDL.h>\n#include <X11/Xlib.h>\n");
  tree.write("host/terminal.cpp", "#include <termios.h>\n#include \"host/sdl/sdl_window.h\"\n");
  tree.write("tests/support/harness.cpp", "#include \"host/picture.h\"\n");
  tree.write("tests/host/window_test.cpp", "#include \"host/window.h\"\n#include <png.h>\n");
  tree.write("tools/x.cpp", "#include \"tools/x.h\"\n");
  tree.write("web/page_host.h",
             "#include \"host/core/screen_image.h\"\n#include \"host/picture.h\"\n#include <png.h>\n");
  tree.write("extras/thing.cpp", "int x;\n");
  tree.write("build-asan/x.cpp", "#include \"host/window.h\"\n");
  std::vector<std::string> want = {
      "console/console.cpp:2: console includes host/window.h",
      "extras/thing.cpp: in no module of the layer table",
      "host/core/pc_keys.cpp:2: host/core includes <SDL.h>",
      "host/terminal.cpp:2: host includes host/sdl/sdl_window.h",
      "host/window.cpp:1: host includes <SDL.h>",
      "screenshow/show.cpp:1: screenshow includes player/player.h",
      "tests/support/harness.cpp:1: tests/support includes host/picture.h",
      "web/page_host.h:2: web includes host/picture.h",
      "web/page_host.h:3: web includes <png.h>",
  };
  EXPECT_EQ(LayerViolations(tree.path()), want);
}

}  // namespace
