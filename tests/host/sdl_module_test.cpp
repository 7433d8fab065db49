// The window and sound module as the programs find and load it.
#include "host/window/sdl_module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <string>

#include "tests/support/harness.h"
#include "tests/support/host/module_fixture.h"

namespace {

TEST(SdlModule, LookedForBesideTheProgramThenInItsInstalledPlace) {
  std::vector<std::string> places = host::SdlModulePlaces("/opt/fw/bin/fenwax");
  ASSERT_EQ(places.size(), 2u);
  EXPECT_EQ(places[0], "/opt/fw/bin/fenwax-sdl.so");
  // Beside bin/, in a folder of the install's own, the path made plain.
  EXPECT_EQ(places[1].rfind("/opt/fw/", 0), 0u) << places[1];
  EXPECT_NE(places[1].rfind("/fenwax/fenwax-sdl.so"), std::string::npos) << places[1];
  EXPECT_EQ(places[1].find(".."), std::string::npos) << places[1];
  EXPECT_EQ(places[1].find("/bin/"), std::string::npos) << places[1];
}

TEST(SdlModule, WhatCannotBeLoadedIsSaidInOneLine) {
  harness::TempDir dir;
  dir.write("broken/fenwax-sdl.so", "not a shared object");
  Dl_info zlib{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&zlibVersion), &zlib), 0);
  struct Case {
    std::string path;
    std::string says;  // after "cannot load the window and sound module PATH: "
  };
  const Case cases[] = {
      {(dir.path() / "none/fenwax-sdl.so").string(), "cannot open shared object file"},
      {(dir.path() / "broken/fenwax-sdl.so").string(), ""},  // the loader's own words
      {zlib.dli_fname, "not a module of this fenwax"},       // a library, but none of ours
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(host::SdlModule::Open(c.path, error), nullptr);
    std::string lead = "cannot load the window and sound module " + c.path + ": ";
    EXPECT_EQ(error.rfind(lead, 0), 0u) << error;
    EXPECT_GT(error.size(), lead.size()) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

TEST(SdlModule, TheBuiltModuleMakesWindowsAndAudioOutputs) {
  const host::SdlModule& m = hosttest::BuiltModule();
  EXPECT_NE(m.window(), nullptr);
  EXPECT_NE(m.audio(), nullptr);
  // Not opened: the title is empty, and there are no events.
  auto w = m.window();
  EXPECT_STREQ(w->title(), "");
  host::WindowEvent e;
  EXPECT_FALSE(w->next_event(e, 0));
  EXPECT_FALSE(w->gone());
}

}  // namespace
