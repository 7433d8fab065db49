/*
 * Merges a sorted list of machine times with the keyboard behind it, so whoever polls next_due and
 * collect also wakes for the listed times. Each collect passes the keys on first, then gives the
 * observers one moment for each time that has gone by.
 */
#include "host/timed_moments.h"

#include <algorithm>
#include <cmath>

#include "platform/scan_codes.h"

namespace host {

TimedMoments::TimedMoments(std::vector<platform::Cycles> times, platform::KeySource* keys,
                           std::vector<platform::Observer*> observers)
    : times_(std::move(times)), keys_(keys), observers_(std::move(observers)) {}

platform::Cycles TimedMoments::next_due() const {
  platform::Cycles due = keys_ ? keys_->next_due() : platform::kNever;
  // Without a machine collect never moves next_ on, so a time counted here would stay due for
  // ever.
  if (machine_ && next_ < times_.size()) due = std::min(due, times_[next_]);
  return due;
}

void TimedMoments::collect(platform::Cycles now, std::vector<platform::KeyPress>& out) {
  if (keys_) {
    const size_t first = out.size();
    keys_->collect(now, out);
    // Only keys appended by this call are looked at, and the search stops for good at the first
    // that is no arrow.
    for (size_t i = first; i < out.size() && !show_key_; ++i) {
      const platform::KeyPress& k = out[i];
      const bool arrow =
          k.ascii == 0 && (k.scan == platform::scan::left || k.scan == platform::scan::right);
      if (arrow) continue;
      show_key_ = true;
      show_key_moments_ = program_moments_;
    }
  }
  if (!machine_) return;
  // Times that went by together (a long stretch of work) make one moment each,
  // all of the screen as it is now.
  while (next_ < times_.size() && times_[next_] <= now) {
    // Moved on before the observers run, so taken() already counts this moment while they work.
    ++next_;
    for (platform::Observer* o : observers_) o->moment(*machine_);
  }
}

platform::Cycles SecondsToCycles(double seconds) {
  return platform::Cycles(std::llround(seconds * double(platform::kPitHz)));
}

}  // namespace host
