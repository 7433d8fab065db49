// Host text as the host echoes it: messages with controls escaped, names in
// readable UTF-8.
#include "host/text/shown_text.h"

#include <gtest/gtest.h>

#include <string>

#include "host/media/path_template.h"

namespace {

TEST(ShownText, ControlsNeverReachTheTerminal) {
  struct Case {
    std::string bytes;
    std::string printable;  // for a message
    std::string readable;   // as a name
  };
  const Case cases[] = {
      {"plain.ans", "plain.ans", "plain.ans"},
      {"caf\xc3\xa9.ans", "caf\xc3\xa9.ans", "caf\xc3\xa9.ans"},  // UTF-8 kept
      {"evil\x1b]0;PWNED\x07.zip", "evil\\x1B]0;PWNED\\x07.zip", "evil_]0;PWNED_.zip"},
      {"a\nb\x7f", "a\\x0Ab\\x7F", "a_b_"},
      // A C1 control in UTF-8 (U+009B, a CSI), and as a lone byte of an old name.
      {"x\xc2\x9by", "x\\xC2\\x9By", "x_y"},
      {"caf\xe9", "caf\\xE9", "caf\xce\x98"},              // code page 437: E9h is a theta
      {"\xc0\xaf", "\\xC0\\xAF", "\xe2\x94\x94\xc2\xbb"},  // an overlong "/" is no UTF-8
      {"\xe2\x82", "\\xE2\\x82", "\xce\x93\xc3\xa9"},      // cut inside a code point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printable);
    EXPECT_EQ(host::Printable(c.bytes), c.printable);
    EXPECT_EQ(host::ReadableName(c.bytes), c.readable);
  }
}

TEST(ShownText, APiecesNameForAPathHasNoFolderNoExtensionAndHidesNothing) {
  struct Case {
    const char* name;
    const char* piece;
  } cases[] = {
      {"blocktronics-soap-md-honey.ans", "blocktronics-soap-md-honey"},
      {"ART\\BLOCKT~1.ANS", "BLOCKT~1"},
      {".hidden.ans", "_hidden"},
      {"no-extension", "no-extension"},
      {"tab\there.ans", "tab_here"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::PieceName(c.name), c.piece) << c.name;
  EXPECT_EQ(host::ExpandPath("g/%n-%a-%i%%.png", "long name", "LONGNA~1", 3),
            "g/long name-LONGNA~1-3%.png");
}

}  // namespace
