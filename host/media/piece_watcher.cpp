/*
 * Works out title, iCE flag and record line when a file is opened, parks them in opened_ under the
 * handle, and at the first read takes the entry out and tells the listeners what differs from the
 * last piece told.
 */
#include "host/media/piece_watcher.h"

#include <algorithm>

#include "host/media/sauce.h"

namespace host {

void PieceWatcher::file_opened(const platform::Machine&, const platform::OpenedFile& file) {
  std::optional<Sauce> sauce = file.in_memory ? ParseSauce(file.bytes) : ReadSauce(file.host_path);
  std::string title = PieceTitle(program_, file.own_name.empty() ? file.dos_name : file.own_name,
                                 sauce ? &*sauce : nullptr);
  // A handle is given again once its file was closed: the newest holds.
  std::erase_if(opened_, [&](const Opened& o) { return o.handle == file.handle; });
  opened_.push_back(
      {file.handle, std::move(title), sauce && sauce->ice(), sauce ? SauceLine(*sauce) : ""});
}

void PieceWatcher::file_reading(const platform::Machine&, uint16_t handle) {
  auto it = std::find_if(opened_.begin(), opened_.end(),
                         [&](const Opened& o) { return o.handle == handle; });
  if (it == opened_.end()) return;
  Opened piece = std::move(*it);
  // With the entry gone, later reads of this handle return early until it is opened again.
  opened_.erase(it);
  // line_told_ lets a first empty line through, though it equals line_'s initial value.
  if (record_listener_ && (!line_told_ || piece.line != line_)) {
    line_told_ = true;
    line_ = piece.line;
    record_listener_(line_);
  }
  if (told_ && piece.title == title_ && piece.ice == ice_) return;
  told_ = true;
  title_ = std::move(piece.title);
  ice_ = piece.ice;
  listener_(title_, ice_);
}

}  // namespace host
