// The layers of the tree hold, in the sources and in the build: each module
// includes and links only the modules below it (and itself), no program module
// includes anything of the host, the screen show uses the platform only, each
// library the host uses stays in the part that needs it (SDL, Xlib and
// libarchive inside the modules a run loads on use), and no target hands its
// users the whole tree as an include folder.
//
// An include is resolved as the compiler resolves it: a quoted name beside
// the including file first, then from the tree root (every module's headers
// are seen from there, through the include folders the build gives); a name
// in angle brackets from the tree root only. What resolves to no file of the
// tree is a system header, checked against the libraries a module may use.
// The build's side is the target graph that CMake writes at configure time
// (cmake/target_graph.cmake): what each target links, compiles and exposes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/harness.h"

namespace {

namespace fs = std::filesystem;

// A library of the system a module may use: its headers and how a target
// links it. A library that `on_use` is kept inside the modules a run loads on
// use: no other target may reach it even through the targets it links.
struct Library {
  const char* name;
  std::regex header;
  std::regex link;
  bool on_use = false;
};

const std::vector<Library>& Libraries() {
  static const std::vector<Library> libraries = {
      {"png", std::regex(R"(^png(conf)?\.h$)"),
       std::regex(R"(^(PNG::PNG|png(16)?|-lpng(16)?|.*/libpng[^/]*)$)")},
      {"zlib", std::regex(R"(^zlib\.h$)"), std::regex(R"(^(ZLIB::ZLIB|z|-lz|.*/libz\.[^/]*)$)")},
      {"gif", std::regex(R"(^gif_lib\.h$)"),
       std::regex(R"(^(GIF::GIF|gif|-lgif|.*/libgif[^/]*)$)")},
      {"freetype", std::regex(R"(^(ft2build\.h|freetype2?/.*)$)"),
       std::regex(R"(^(Freetype::Freetype|freetype|-lfreetype|.*/libfreetype[^/]*)$)")},
      {"termios", std::regex(R"(^termios\.h$)"), std::regex("^$")},
      // The host's files themselves: the PC and its programs reach them through drives only.
      {"files", std::regex(R"(^(dirent|fcntl|sys/stat)\.h$)"), std::regex("^$")},
      {"dl", std::regex(R"(^dlfcn\.h$)"), std::regex(R"(^(dl|-ldl|.*/libdl[^/]*)$)")},
      {"archive", std::regex(R"(^archive(_entry)?\.h$)"),
       std::regex(R"(^(LibArchive::LibArchive|archive|-larchive|.*/libarchive[^/]*)$)"), true},
      {"sdl", std::regex(R"(^(SDL2?/)?SDL[^/]*\.h$)"),
       std::regex(R"(^(SDL2::SDL2(main|-static)?|SDL2(main)?|-lSDL2(main)?|.*/libSDL2[^/]*)$)"),
       true},
      {"x11", std::regex(R"(^X11/)"), std::regex(R"(^(X11::X11|X11|-lX11|.*/libX11[^/]*)$)"), true},
  };
  return libraries;
}

struct Layer {
  const char* module;                       // a folder of the tree
  std::vector<const char*> uses;            // the modules it may include and link, itself too
  std::vector<const char*> libraries = {};  // the libraries of Libraries() it may use
  bool test = false;  // tests, benchmarks, fuzz targets: may search the whole tree for headers
};

const std::vector<const char*> kAllLibraries = {"files",   "png", "zlib",    "gif", "freetype",
                                                "termios", "dl",  "archive", "sdl", "x11"};

// The dependency table, from the bottom of the layers up. A folder of the
// tree with sources or targets that the table does not name is an error too.
const std::vector<Layer>& Layers() {
  static const std::vector<Layer> layers = {
      {"platform", {"platform"}},
      {"console", {"console", "platform"}},
      {"toolkit", {"toolkit", "platform"}},
      {"ansi", {"ansi", "console", "toolkit", "platform"}},
      {"player", {"player", "ansi", "console", "toolkit", "platform"}},
      {"screenshow", {"screenshow", "platform"}},
      // Code page 437 and UTF-8: a leaf, for the page encoder too.
      {"host/text", {"host/text"}},
      {"host/core", {"host/core", "host/text", "platform"}, {"files"}},
      {"host/media",
       {"host/media", "host/core", "host/text", "platform"},
       {"zlib", "gif", "freetype", "dl", "files"}},
      {"host/cli",
       {"host/cli", "host/media", "host/core", "host/text", "platform"},
       {"dl", "files"}},
      {"host/terminal",
       {"host/terminal", "host/cli", "host/media", "host/core", "host/text", "platform"},
       {"termios", "files"}},
      {"host/window",
       {"host/window", "host/cli", "host/media", "host/core", "host/text", "platform"},
       {"files"}},
      // The window and sound module: behind the interfaces of host/window/sdl_module.h.
      {"host/window/sdl",
       {"host/window/sdl", "host/window", "host/core", "host/text", "platform"},
       {"sdl", "x11", "files"}},
      // The art pack module and the loader the programs open it with.
      {"host/pack", {"host/pack", "host/cli", "platform"}, {"archive", "files"}},
      // The web host: the host core, and the host's readers of the command line
      // and of SAUCE records (pure C++, compiled into the page); never the Linux
      // back ends.
      {"web",
       {"web", "host/cli", "host/media", "host/core", "host/text", "platform", "player", "ansi",
        "console", "toolkit", "screenshow"}},
      // The programs: art packs, the window and sound through the modules only.
      {"apps",
       {"apps", "host/terminal", "host/window", "host/pack", "host/cli", "host/media", "host/core",
        "host/text", "platform", "player", "ansi", "console", "toolkit", "screenshow"},
       {"files"}},
      {"tools", {"tools", "host/text"}},
      {"bench",
       {"bench", "host/cli", "host/media", "host/core", "host/text", "host/pack", "platform",
        "player", "ansi", "console", "toolkit", "screenshow"},
       {"files"},
       true},
      // The fuzz targets: the host's readers (font, options, SAUCE, host paths, art packs) and the
      // programs on the test harness.
      {"fuzz",
       {"fuzz", "tests/support", "host/cli", "host/media", "host/core", "host/text", "host/pack",
        "platform", "player", "ansi", "console", "toolkit", "screenshow", "tools"},
       {"archive", "files"},
       true},
      // The harness every test links: the headless machine, no back end.
      {"tests/support", {"tests/support", "platform", "host/core", "host/text"}, {"files"}, true},
      // What the tests of the host's parts share: headers of fixtures (art packs made with
      // libarchive too), linked by no program.
      {"tests/support/host",
       {"tests/support/host", "tests/support", "host/window", "host/cli", "host/media", "host/core",
        "host/text", "platform"},
       {"archive", "files"},
       true},
      {"tests",
       {"tests",
        "tests/support",
        "tests/support/host",
        "host/terminal",
        "host/window",
        "host/window/sdl",
        "host/pack",
        "host/cli",
        "host/media",
        "host/core",
        "host/text",
        "platform",
        "player",
        "ansi",
        "console",
        "toolkit",
        "screenshow",
        "tools",
        "apps",
        "web"},
       kAllLibraries,
       true},
  };
  return layers;
}

// The module a path of the tree belongs to: the longest module folder it lies in.
const Layer* LayerOf(const std::vector<Layer>& layers, const std::string& path) {
  const Layer* best = nullptr;
  size_t best_len = 0;
  for (const Layer& l : layers) {
    std::string m = l.module;
    if ((path == m || path.rfind(m + "/", 0) == 0) && m.size() > best_len) {
      best = &l;
      best_len = m.size();
    }
  }
  return best;
}

bool Has(const std::vector<const char*>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

bool IsSource(const fs::path& p) {
  std::string ext = p.extension().string();
  return ext == ".cpp" || ext == ".h" || ext == ".cc" || ext == ".hpp";
}

// `path` (of the tree, from its root) made plain; empty when it leaves the tree.
std::string InTree(const fs::path& path) {
  std::string plain = path.lexically_normal().generic_string();
  if (plain.empty() || plain == ".." || plain.rfind("../", 0) == 0 || path.is_absolute()) return "";
  return plain;
}

// The file of the tree that `#include` names from `from`, as the compiler
// finds it, or empty for a header of the system.
std::string Resolve(const fs::path& root, const std::string& from, char bracket,
                    const std::string& name) {
  if (bracket == '"') {
    std::string beside = InTree(fs::path(from).parent_path() / name);
    if (!beside.empty() && fs::is_regular_file(root / beside)) return beside;
  }
  std::string rooted = InTree(name);
  if (!rooted.empty() && fs::is_regular_file(root / rooted)) return rooted;
  return "";
}

// Every include of the tree's sources that goes against the table, one line each.
std::vector<std::string> IncludeViolations(const fs::path& root,
                                           const std::vector<Layer>& layers = Layers()) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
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
    const Layer* layer = LayerOf(layers, rel);
    if (!layer) {
      out.push_back(rel + ": in no module of the layer table");
      continue;
    }
    std::ifstream in(it->path());
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      std::smatch m;
      if (!std::regex_search(line, m, include)) continue;
      char bracket = m[1].str()[0];
      std::string name = m[2];
      std::string where = rel + ":" + std::to_string(n) + ": " + layer->module + " includes " +
                          (bracket == '<' ? "<" + name + ">" : name);
      std::string file = Resolve(root, rel, bracket, name);
      if (file.empty()) {
        for (const Library& lib : Libraries())
          if (std::regex_search(name, lib.header) && !Has(layer->libraries, lib.name))
            out.push_back(where + " (" + lib.name + ")");
        continue;
      }
      const Layer* to = LayerOf(layers, file);
      if (!to)
        out.push_back(where + " (" + file + ", in no module)");
      else if (!Has(layer->uses, to->module))
        out.push_back(where + " (" + file + ")");
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The target graph of a build (cmake/target_graph.cmake).
struct Target {
  std::string type;
  std::string folder;
  std::set<std::string> links;
  std::set<std::string> sources;
  std::vector<std::pair<std::string, std::string>> includes;  // private|interface, folder
};

struct TargetGraph {
  std::string tree;
  std::string build;
  std::map<std::string, Target> targets;
};

TargetGraph ReadTargetGraph(const fs::path& file) {
  TargetGraph g;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string s; std::getline(fields, s, '\t');) f.push_back(s);
    if (f.size() == 2 && f[0] == "tree") g.tree = f[1];
    if (f.size() == 2 && f[0] == "build") g.build = f[1];
    if (f.size() < 3) continue;
    if (f[0] == "target" && f.size() == 4)
      g.targets[f[1]].type = f[2], g.targets[f[1]].folder = f[3];
    if (f[0] == "link") g.targets[f[1]].links.insert(f[2]);
    if (f[0] == "source") g.targets[f[1]].sources.insert(f[2]);
    if (f[0] == "include" && f.size() == 4) g.targets[f[1]].includes.emplace_back(f[2], f[3]);
  }
  return g;
}

const Library* LibraryLinkedAs(const std::string& item) {
  for (const Library& lib : Libraries())
    if (std::regex_match(item, lib.link)) return &lib;
  return nullptr;
}

// Every fact of the target graph that goes against the table, one line each.
std::vector<std::string> TargetViolations(const TargetGraph& g,
                                          const std::vector<Layer>& layers = Layers()) {
  std::vector<std::string> out;
  auto in_source_tree = [&](const std::string& dir) {
    auto under = [&](const std::string& top) { return dir == top || dir.rfind(top + "/", 0) == 0; };
    return under(g.tree) && !under(g.build);
  };
  std::string build_folder = fs::path(g.build).lexically_relative(g.tree).generic_string();
  for (const auto& [name, t] : g.targets) {
    std::string who = name + " (" + t.folder + ")";
    const Layer* layer = LayerOf(layers, t.folder);
    if (!layer) {
      out.push_back(who + ": in no module of the layer table");
      continue;
    }
    for (const std::string& item : t.links) {
      auto to = g.targets.find(item);
      if (to != g.targets.end()) {
        const Layer* below = LayerOf(layers, to->second.folder);
        if (!below || !Has(layer->uses, below->module))
          out.push_back(who + " links " + item + " (" + to->second.folder + ")");
      } else if (const Library* lib = LibraryLinkedAs(item)) {
        if (!Has(layer->libraries, lib->name))
          out.push_back(who + " links " + item + " (" + lib->name + ")");
      }
    }
    // The libraries kept inside the modules, through every target it links.
    std::set<std::string> seen;
    std::vector<std::string> todo(t.links.begin(), t.links.end());
    std::set<std::string> reached;
    while (!todo.empty()) {
      std::string item = todo.back();
      todo.pop_back();
      if (!seen.insert(item).second) continue;
      auto to = g.targets.find(item);
      if (to != g.targets.end()) {
        todo.insert(todo.end(), to->second.links.begin(), to->second.links.end());
      } else if (const Library* lib = LibraryLinkedAs(item)) {
        if (lib->on_use && !Has(layer->libraries, lib->name) && !t.links.count(item))
          reached.insert(lib->name);
      }
    }
    for (const std::string& lib : reached)
      out.push_back(who + " reaches " + lib + " through its links");
    for (const std::string& source : t.sources) {
      std::string src = InTree(source);
      if (src.empty() || src.rfind(build_folder + "/", 0) == 0) continue;  // made by the build
      const Layer* of = LayerOf(layers, src);
      if (!of || !Has(layer->uses, of->module)) out.push_back(who + " compiles " + src);
    }
    for (const auto& [kind, dir] : t.includes) {
      if (!in_source_tree(dir)) continue;
      // Its users would see every header of the tree; a program module, the same itself.
      if (kind == "interface" || !layer->test)
        out.push_back(who + " searches the source folder " +
                      fs::relative(dir, g.tree).generic_string() + " (" + kind + ")");
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string Lines(const std::vector<std::string>& v) {
  std::string all;
  for (const std::string& s : v) all += s + "\n";
  return all;
}

TEST(Layers, EveryModuleIncludesOnlyTheModulesBelowIt) {
  std::vector<std::string> violations = IncludeViolations(FENWAX_SOURCE_DIR);
  EXPECT_TRUE(violations.empty()) << Lines(violations);
}

TEST(Layers, EveryTargetLinksOnlyTheModulesBelowIt) {
  TargetGraph g = ReadTargetGraph(fs::path(FENWAX_BINARY_DIR) / "target_graph.txt");
  ASSERT_FALSE(g.targets.empty()) << "no target graph in " << FENWAX_BINARY_DIR;
  // The graph is the build's own: the targets the tests link are in it.
  for (const char* t : {"platform", "hosttext", "hostcore", "hostmedia", "hostcli", "hostterminal",
                        "hostwindow", "hostpack", "layers_tests"})
    EXPECT_TRUE(g.targets.count(t)) << t;
  std::vector<std::string> violations = TargetViolations(g);
  EXPECT_TRUE(violations.empty()) << Lines(violations);
}

// Each way to get round the table in a source, and what is not one.
TEST(Layers, EveryWayToIncludeAcrossTheLayersIsFound) {
  harness::TempDir tree;
  tree.write("platform/machine.h", "#include <cstdint>\n");
  tree.write("host/core/palette.h", "#pragma once\n");
  tree.write("host/window/window.h", "#include \"host/core/palette.h\"\n");
  tree.write("host/terminal/terminal_render.h", "#include \"palette.h\"\n");  // in no folder beside
  tree.write("host/window/sdl/sdl_window.h", "#include <SDL.h>\n#include <X11/Xlib.h>\n");
  // The host's files read by the PC itself, not through a drive.
  tree.write("platform/dos_disk.cpp", "#include <dirent.h>\n#include <sys/stat.h>\n");
  // Upwards, by a path from the tree root.
  tree.write("console/console.cpp",
             "#include \"platform/machine.h\"\n#include \"host/window/window.h\"\n");
  // Upwards, by a path from the including file's folder, and in angle brackets.
  tree.write("ansi/ansi.cpp",
             "#include \"../host/terminal/terminal_render.h\"\n#include <host/core/palette.h>\n"
             "#include \"../platform/machine.h\"\n");
  tree.write("screenshow/show.cpp", "#include \"../../outside.h\"\n");
  // Beside the file: the same module, whatever its name.
  tree.write("host/core/palette.cpp", "#include \"palette.h\"\n#include \"host/core/palette.h\"\n");
  // Libraries outside the parts that may use them.
  tree.write("host/core/pc_keys.cpp", "  #include <SDL.h>\n#include <zlib.h>\n");
  tree.write("host/terminal/x.cpp", "#include <termios.h>\n#include <png.h>\n");
  tree.write("host/cli/y.cpp", "#include <dlfcn.h>\n#include <gif_lib.h>\n");
  tree.write("host/media/z.cpp",
             "#include <zlib.h>\n#include <ft2build.h>\n#include <archive.h>\n");
  tree.write("host/window/w.cpp", "#include \"host/window/sdl/sdl_window.h\"\n");
  tree.write("tools/x.cpp", "#include \"tools/x.h\"\nconst char* s = \"#include <png.h>\";\n");
  tree.write("tests/host/window_test.cpp", "#include \"host/window/window.h\"\n#include <png.h>\n");
  // Sources outside the table, and folders that hold none.
  tree.write("extras/thing.cpp", "int x;\n");
  tree.write("build-asan/x.cpp", "#include \"host/window/window.h\"\n");
  tree.write(".git/x.cpp", "#include <SDL.h>\n");
  std::vector<std::string> want = {
      "ansi/ansi.cpp:1: ansi includes ../host/terminal/terminal_render.h "
      "(host/terminal/terminal_render.h)",
      "ansi/ansi.cpp:2: ansi includes <host/core/palette.h> (host/core/palette.h)",
      "console/console.cpp:2: console includes host/window/window.h (host/window/window.h)",
      "extras/thing.cpp: in no module of the layer table",
      "host/core/pc_keys.cpp:1: host/core includes <SDL.h> (sdl)",
      "host/core/pc_keys.cpp:2: host/core includes <zlib.h> (zlib)",
      "host/media/z.cpp:3: host/media includes <archive.h> (archive)",
      "host/terminal/x.cpp:2: host/terminal includes <png.h> (png)",
      "host/window/w.cpp:1: host/window includes host/window/sdl/sdl_window.h "
      "(host/window/sdl/sdl_window.h)",
      "host/cli/y.cpp:2: host/cli includes <gif_lib.h> (gif)",
      "platform/dos_disk.cpp:1: platform includes <dirent.h> (files)",
      "platform/dos_disk.cpp:2: platform includes <sys/stat.h> (files)",
  };
  std::sort(want.begin(), want.end());
  EXPECT_EQ(IncludeViolations(tree.path()), want);
}

// A small build with each way to get round the table in CMake, its target
// graph written by the same CMake code as the real build's.
TEST(Layers, EveryWayToLinkAcrossTheLayersIsFound) {
  harness::TempDir tree;
  tree.write("CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.25)\n"
             "project(cheats LANGUAGES NONE)\n"
             "foreach(d platform console host/media host/pack apps tools extras tests)\n"
             "  add_subdirectory(${d})\n"
             "endforeach()\n"
             "include(" FENWAX_SOURCE_DIR
             "/cmake/target_graph.cmake)\n"
             "fenwax_write_target_graph(${PROJECT_BINARY_DIR}/target_graph.txt)\n");
  tree.write("platform/CMakeLists.txt", "add_library(platform INTERFACE)\n");
  // Upwards, and a source of a module above compiled in.
  tree.write("console/CMakeLists.txt",
             "add_library(console INTERFACE ../host/media/picture.cpp)\n"
             "target_link_libraries(console INTERFACE platform hostmedia)\n");
  tree.write("host/media/picture.cpp", "");
  tree.write("host/media/CMakeLists.txt",
             "add_library(hostmedia INTERFACE)\n"
             "target_link_libraries(hostmedia INTERFACE platform ZLIB::ZLIB GIF::GIF)\n");
  // The archive library, which only the module may reach.
  tree.write("host/pack/CMakeLists.txt",
             "add_library(hostpack INTERFACE)\n"
             "target_link_libraries(hostpack INTERFACE platform LibArchive::LibArchive)\n");
  tree.write("apps/CMakeLists.txt",
             "add_library(launch INTERFACE)\n"
             "target_link_libraries(launch INTERFACE hostmedia hostpack)\n");
  // A library beside the part that may have it, and the tree as an include folder.
  tree.write("tools/CMakeLists.txt",
             "add_library(pagecoder INTERFACE)\n"
             "target_link_libraries(pagecoder INTERFACE $<LINK_ONLY:-lpng16>)\n"
             "target_include_directories(pagecoder INTERFACE ${PROJECT_SOURCE_DIR})\n");
  tree.write("extras/CMakeLists.txt", "add_library(extra INTERFACE)\n");
  // The tests may link anything.
  tree.write("tests/CMakeLists.txt",
             "add_library(tests INTERFACE)\n"
             "target_link_libraries(tests INTERFACE launch hostpack SDL2::SDL2 GTest::gtest)\n");
  fs::path build = tree.path() / "build";
  std::string command = std::string("'") + FENWAX_CMAKE_COMMAND + "' -S '" + tree.path().string() +
                        "' -B '" + build.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  TargetGraph g = ReadTargetGraph(build / "target_graph.txt");
  std::vector<std::string> want = {
      "console (console) compiles host/media/picture.cpp",
      "console (console) links hostmedia (host/media)",
      "extra (extras): in no module of the layer table",
      "launch (apps) reaches archive through its links",
      "pagecoder (tools) links -lpng16 (png)",
      "pagecoder (tools) searches the source folder . (interface)",
  };
  EXPECT_EQ(TargetViolations(g), want);
}

}  // namespace
