// zlib and giflib opened on first use: a run that makes no picture, no movie
// and reads no gzip'd font maps neither. The programs are not linked to the
// two libraries; the functions of theirs that the host calls are defined here
// under their own names (the compiler checks them against the libraries'
// headers) and forward to the library, opened with dlopen by its soname at
// the first call. Without the library each fails as the library does when it
// cannot start (an error code, a null handle), and the run says what could
// not be made.
#include <dlfcn.h>
#include <gif_lib.h>
#include <zlib.h>

#include <mutex>

namespace {

struct Library {
  const char* soname;
  std::once_flag once;
  void* handle = nullptr;
};

Library zlib_library{"libz.so.1", {}, nullptr};
Library gif_library{"libgif.so.7", {}, nullptr};

void* Symbol(Library& lib, const char* name) {
  std::call_once(lib.once, [&] { lib.handle = ::dlopen(lib.soname, RTLD_NOW | RTLD_LOCAL); });
  return lib.handle ? ::dlsym(lib.handle, name) : nullptr;
}

// The library's own `name`, looked up once; null without the library.
template <typename F>
F* Find(Library& lib, const char* name) {
  return reinterpret_cast<F*>(Symbol(lib, name));
}

}  // namespace

// Forwards a call to the library's function of the same name, or returns
// `failed` when the library cannot be had.
#define FORWARD(lib, name, failed, ...)                       \
  static auto* const real = Find<decltype(name)>(lib, #name); \
  if (!real) return failed;                                   \
  return real(__VA_ARGS__)

extern "C" {

int deflateInit2_(z_streamp strm, int level, int method, int windowBits, int memLevel, int strategy,
                  const char* version, int stream_size) {
  FORWARD(zlib_library, deflateInit2_, Z_MEM_ERROR, strm, level, method, windowBits, memLevel,
          strategy, version, stream_size);
}
int deflate(z_streamp strm, int flush) {
  FORWARD(zlib_library, deflate, Z_STREAM_ERROR, strm, flush);
}
int deflateEnd(z_streamp strm) {
  FORWARD(zlib_library, deflateEnd, Z_STREAM_ERROR, strm);
}
int deflateReset(z_streamp strm) {
  FORWARD(zlib_library, deflateReset, Z_STREAM_ERROR, strm);
}
uLong deflateBound(z_streamp strm, uLong sourceLen) {
  FORWARD(zlib_library, deflateBound, sourceLen + sourceLen / 8 + 64, strm, sourceLen);
}
uLong crc32(uLong crc, const Bytef* buf, uInt len) {
  FORWARD(zlib_library, crc32, 0, crc, buf, len);
}
uLong crc32_z(uLong crc, const Bytef* buf, z_size_t len) {
  FORWARD(zlib_library, crc32_z, 0, crc, buf, len);
}
uLong adler32_z(uLong adler, const Bytef* buf, z_size_t len) {
  FORWARD(zlib_library, adler32_z, 0, adler, buf, len);
}
uLong adler32_combine(uLong adler1, uLong adler2, z_off_t len2) {
  FORWARD(zlib_library, adler32_combine, 0, adler1, adler2, len2);
}
gzFile gzdopen(int fd, const char* mode) {
  FORWARD(zlib_library, gzdopen, nullptr, fd, mode);
}
int gzread(gzFile file, voidp buf, unsigned len) {
  FORWARD(zlib_library, gzread, -1, file, buf, len);
}
int gzclose(gzFile file) {
  FORWARD(zlib_library, gzclose, Z_STREAM_ERROR, file);
}

GifFileType* EGifOpen(void* userPtr, OutputFunc writeFunc, int* Error) {
  static auto* const real = Find<decltype(EGifOpen)>(gif_library, "EGifOpen");
  if (!real) {
    if (Error) *Error = E_GIF_ERR_NOT_ENOUGH_MEM;
    return nullptr;
  }
  return real(userPtr, writeFunc, Error);
}
int EGifCloseFile(GifFileType* GifFile, int* ErrorCode) {
  FORWARD(gif_library, EGifCloseFile, GIF_ERROR, GifFile, ErrorCode);
}
size_t EGifGCBToExtension(const GraphicsControlBlock* GCB, GifByteType* GifExtension) {
  FORWARD(gif_library, EGifGCBToExtension, 0, GCB, GifExtension);
}
int EGifPutExtension(GifFileType* GifFile, const int GifExtCode, const int GifExtLen,
                     const void* GifExtension) {
  FORWARD(gif_library, EGifPutExtension, GIF_ERROR, GifFile, GifExtCode, GifExtLen, GifExtension);
}
int EGifPutExtensionLeader(GifFileType* GifFile, const int GifExtCode) {
  FORWARD(gif_library, EGifPutExtensionLeader, GIF_ERROR, GifFile, GifExtCode);
}
int EGifPutExtensionBlock(GifFileType* GifFile, const int GifExtLen, const void* GifExtension) {
  FORWARD(gif_library, EGifPutExtensionBlock, GIF_ERROR, GifFile, GifExtLen, GifExtension);
}
int EGifPutExtensionTrailer(GifFileType* GifFile) {
  FORWARD(gif_library, EGifPutExtensionTrailer, GIF_ERROR, GifFile);
}
int EGifPutImageDesc(GifFileType* GifFile, const int GifLeft, const int GifTop, const int GifWidth,
                     const int GifHeight, const bool GifInterlace,
                     const ColorMapObject* GifColorMap) {
  FORWARD(gif_library, EGifPutImageDesc, GIF_ERROR, GifFile, GifLeft, GifTop, GifWidth, GifHeight,
          GifInterlace, GifColorMap);
}
int EGifPutLine(GifFileType* GifFile, GifPixelType* GifLine, int GifLineLen) {
  FORWARD(gif_library, EGifPutLine, GIF_ERROR, GifFile, GifLine, GifLineLen);
}
int EGifPutScreenDesc(GifFileType* GifFile, const int GifWidth, const int GifHeight,
                      const int GifColorRes, const int GifBackGround,
                      const ColorMapObject* GifColorMap) {
  FORWARD(gif_library, EGifPutScreenDesc, GIF_ERROR, GifFile, GifWidth, GifHeight, GifColorRes,
          GifBackGround, GifColorMap);
}
void EGifSetGifVersion(GifFileType* GifFile, const bool gif89) {
  static auto* const real = Find<decltype(EGifSetGifVersion)>(gif_library, "EGifSetGifVersion");
  if (real) real(GifFile, gif89);
}
const char* GifErrorString(int ErrorCode) {
  FORWARD(gif_library, GifErrorString, "giflib (libgif.so.7) is not installed", ErrorCode);
}
ColorMapObject* GifMakeMapObject(int ColorCount, const GifColorType* ColorMap) {
  FORWARD(gif_library, GifMakeMapObject, nullptr, ColorCount, ColorMap);
}
void GifFreeMapObject(ColorMapObject* Object) {
  static auto* const real = Find<decltype(GifFreeMapObject)>(gif_library, "GifFreeMapObject");
  if (real) real(Object);
}

}  // extern "C"
