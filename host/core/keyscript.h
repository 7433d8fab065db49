// Scripted key presses for the PC keyboard (--keys=LIST): each item a key with
// an optional @TICK, ticks since start; without it one tick after the previous.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/devices.h"

namespace host {

struct ScriptedKey {
  platform::KeyPress key;
  uint64_t tick = 0;  // due at this many ticks after power-on
};

// Parses a key list such as "right@5,right@6,x@100". Items: a printable character,
// or left right up down esc enter space ctrl-c. On a bad list returns nullopt
// and puts the reason into `error`.
std::optional<std::vector<ScriptedKey>> ParseKeyList(const std::string& list, std::string& error);

class ScriptKeys : public platform::KeySource {
 public:
  explicit ScriptKeys(std::vector<ScriptedKey> keys);
  void collect(platform::Cycles now, std::vector<platform::KeyPress>& out) override;
  platform::Cycles next_due() const override;
  bool live() const override { return false; }
  bool ended() const override { return next_ >= keys_.size(); }

 private:
  std::vector<ScriptedKey> keys_;
  size_t next_ = 0;
};

}  // namespace host
