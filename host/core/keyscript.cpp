/*
 * Parses a comma-separated key list into presses with due ticks, then hands them out as machine
 * time passes. ParseKeyList() refuses a list whose ticks go backwards, and ScriptKeys relies on
 * that order: it looks only at the next key and stops at the first one not yet due.
 */
#include "host/core/keyscript.h"

#include <cstdlib>

#include "host/core/pc_keys.h"

namespace host {

namespace {

struct NamedKey {
  const char* name;
  platform::KeyPress key;
};

// Names are compared whole and in lower case, so "Left" is an unknown key.
const NamedKey kNamedKeys[] = {
    {"left", ExtendedKeyPress(ExtendedKey::left)},
    {"right", ExtendedKeyPress(ExtendedKey::right)},
    {"up", ExtendedKeyPress(ExtendedKey::up)},
    {"down", ExtendedKeyPress(ExtendedKey::down)},
    {"esc", KeyOfAscii(0x1B)},
    {"enter", KeyOfAscii(0x0D)},
    {"space", KeyOfAscii(' ')},
    {"ctrl-c", KeyOfAscii(0x03)},
};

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
    // The last @ splits the item, and one at the start is a key itself: "@" is the at sign, "@@5"
    // the at sign at tick 5.
    if (atpos != std::string::npos && atpos > 0) {
      std::string num = item.substr(atpos + 1);
      // Checking for digits first keeps out the signs and spaces strtoull would accept; twelve
      // digits cannot overflow 64 bits.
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
        key = KeyOfAscii(uint8_t(name[0]));
      } else {
        error = "unknown key \"" + name + "\" in key list";
        return std::nullopt;
      }
    }
    // "a,b,c@10,d" falls due at ticks 1, 2, 10 and 11.
    tick = at ? *at : (keys.empty() ? 1 : tick + 1);
    // Equal ticks pass, so "a@5,b@5" delivers both keys in the same collect().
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

// A late call hands over every key that has come due, in list order; next_ moves past each, so
// none is delivered twice.
void ScriptKeys::collect(platform::Cycles now, std::vector<platform::KeyPress>& out) {
  while (next_ < keys_.size() && keys_[next_].tick * platform::kTickCycles <= now) {
    out.push_back(keys_[next_].key);
    ++next_;
  }
}

// Once the list is used up, kNever says that no further key is to be waited for.
platform::Cycles ScriptKeys::next_due() const {
  return next_ < keys_.size() ? keys_[next_].tick * platform::kTickCycles : platform::kNever;
}

}  // namespace host
