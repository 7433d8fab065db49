// The toolkit's private buffers: DOS is handed names and the disk transfer area
// by address, so both live in the program's own conventional memory.
#include "toolkit/toolkit.h"

namespace toolkit {

namespace {
constexpr uint32_t kNameBufferBytes = 80;  // up to 79 name bytes and the zero byte
constexpr uint32_t kFindRecordBytes = 43;  // the DOS find-first/next record
}  // namespace

Toolkit::Toolkit(platform::Machine& m)
    : m_(m), name_buffer_(m.alloc(kNameBufferBytes)), find_record_(m.alloc(kFindRecordBytes)) {}

}  // namespace toolkit
