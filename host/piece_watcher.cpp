/*
 * Turns each opened file into a title and an iCE flag, from bytes in memory or the host path, and
 * stores both before the listener runs.
 */
#include "host/piece_watcher.h"

#include "host/sauce.h"

namespace host {

void PieceWatcher::file_opened(const platform::Machine&, const platform::OpenedFile& file) {
  std::optional<Sauce> sauce = file.in_memory ? ParseSauce(file.bytes) : ReadSauce(file.host_path);
  std::string title = PieceTitle(program_, file.dos_name, sauce ? &*sauce : nullptr);
  bool ice = sauce && sauce->ice();
  if (told_ && title == title_ && ice == ice_) return;
  told_ = true;
  title_ = title;
  ice_ = ice;
  listener_(title_, ice_);
}

}  // namespace host
