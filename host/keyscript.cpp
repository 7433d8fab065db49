/*
 * Turns a comma-separated key list into key presses with tick numbers, then hands them out as
 * machine time reaches them. ParseKeyList refuses ticks that go down, and ScriptKeys relies on
 * that order: one index walks the list, so collect and next_due look only at the first key not yet
 * delivered.
 */
#include "host/keyscript.h"

#include <cstdlib>

namespace host {

namespace {

struct NamedKey {
  const char* name;
  platform::KeyPress key;
};

// Each pair is the character code, then the scan code; the arrows have character 0.
constexpr NamedKey kNamedKeys[] = {
    {"left", {0x00, 0x4B}},  {"right", {0x00, 0x4D}},  {"up", {0x00, 0x48}},
    {"down", {0x00, 0x50}},  {"esc", {0x1B, 0x01}},    {"enter", {0x0D, 0x1C}},
    {"space", {0x20, 0x39}}, {"ctrl-c", {0x03, 0x2E}},
};

// Scan codes of the printable keys of a US keyboard, by ASCII 20h..7Eh.
uint8_t ScanOf(char c) {
  // The keys of a row have consecutive scan codes from its start: 'w' and 'W' are index 1 of the
  // second row, so 10h + 1 = 11h.
  static const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
  static const uint8_t starts[] = {0x02, 0x10, 0x1E, 0x2B};
  static const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
  if (c == ' ') return 0x39;
  for (int r = 0; r < 4; ++r) {
    for (int i = 0; rows[r][i]; ++i) {
      if (rows[r][i] == c || shifted[r][i] == c) return uint8_t(starts[r] + i);
    }
  }
  return 0;
}

}  // namespace

std::optional<std::vector<ScriptedKey>> ParseKeyList(const std::string& list, std::string& error) {
  std::vector<ScriptedKey> keys;
  uint64_t tick = 0;
  size_t pos = 0;
  if (list.empty()) return keys;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    // A lone "," item is the comma key: ",," in the middle, or a trailing ",".
    if (comma == pos && pos + 1 < list.size() && list[pos + 1] == ',') comma = pos + 1;
    if (comma == std::string::npos) comma = list.size();
    std::string item = list.substr(pos, comma - pos);
    pos = comma + 1;
    if (item.empty()) {
      error = "empty item in key list";
      return std::nullopt;
    }
    std::string name = item;
    std::optional<uint64_t> at;
    size_t atpos = item.rfind('@');
    // An @ in front is a key, not a separator: "@" is the at sign, and "@@5" is that key at tick
    // 5.
    if (atpos != std::string::npos && atpos > 0) {
      std::string num = item.substr(atpos + 1);
      // Twelve digits at most, so strtoull cannot overflow.
      if (num.empty() || num.find_first_not_of("0123456789") != std::string::npos ||
          num.size() > 12) {
        error = "bad tick in key list item \"" + item + "\"";
        return std::nullopt;
      }
      at = std::strtoull(num.c_str(), nullptr, 10);
      name = item.substr(0, atpos);
    }
    platform::KeyPress key;
    bool found = false;
    for (const auto& nk : kNamedKeys) {
      if (name == nk.name) {
        key = nk.key;
        found = true;
      }
    }
    if (!found) {
      if (name.size() == 1 && name[0] >= 0x20 && name[0] <= 0x7E) {
        key = {uint8_t(name[0]), ScanOf(name[0])};
      } else {
        error = "unknown key \"" + name + "\" in key list";
        return std::nullopt;
      }
    }
    // Without a tick, a key comes one tick after the previous one, and the first at tick 1:
    // "a,b@5,c" gives 1, 5 and 6.
    tick = at ? *at : (keys.empty() ? 1 : tick + 1);
    if (!keys.empty() && tick < keys.back().tick) {
      error = "key list item \"" + item + "\" is due before the previous key";
      return std::nullopt;
    }
    keys.push_back({key, tick});
    if (comma >= list.size()) break;
  }
  return keys;
}

ScriptKeys::ScriptKeys(std::vector<ScriptedKey> keys) : keys_(std::move(keys)) {}

void ScriptKeys::collect(platform::Cycles now, std::vector<platform::KeyPress>& out) {
  // All keys due by now leave in one call, a key due exactly now included.
  while (next_ < keys_.size() && keys_[next_].tick * platform::kTickCycles <= now) {
    out.push_back(keys_[next_].key);
    ++next_;
  }
}

platform::Cycles ScriptKeys::next_due() const {
  return next_ < keys_.size() ? keys_[next_].tick * platform::kTickCycles : platform::kNever;
}

}  // namespace host
