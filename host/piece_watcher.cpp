#include "host/piece_watcher.h"

#include "host/sauce.h"

namespace host {

void PieceWatcher::file_opened(const platform::Machine&, const std::string& dos_name,
                               const std::string& host_path) {
  std::optional<Sauce> sauce = ReadSauce(host_path);
  std::string title = PieceTitle(program_, dos_name, sauce ? &*sauce : nullptr);
  bool ice = sauce && sauce->ice();
  if (told_ && title == title_ && ice == ice_) return;
  told_ = true;
  title_ = title;
  ice_ = ice;
  listener_(title_, ice_);
}

}  // namespace host
