#include "pngfile.h"

#include <gdiplus.h>
#include <algorithm>
#include <vector>

namespace kestrel {

namespace {

// GDI+ started for one save and shut down after it: saving is rare, and a running GDI+ would
// otherwise have to be shut down before the program ends.
class GdiplusSession {
 public:
  GdiplusSession() {
    Gdiplus::GdiplusStartupInput input;
    ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
  }
  ~GdiplusSession() {
    if (ok_) Gdiplus::GdiplusShutdown(token_);
  }
  GdiplusSession(const GdiplusSession&) = delete;
  GdiplusSession& operator=(const GdiplusSession&) = delete;
  bool ok() const { return ok_; }

 private:
  ULONG_PTR token_ = 0;
  bool ok_ = false;
};

bool PngEncoder(CLSID* clsid) {
  UINT count = 0, bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::vector<BYTE> buffer(bytes);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  Gdiplus::ImageCodecInfo* end = encoders + count;
  const auto* png = std::find_if(encoders, end, [](const Gdiplus::ImageCodecInfo& codec) {
    return codec.MimeType != nullptr && lstrcmpiW(codec.MimeType, L"image/png") == 0;
  });
  if (png == end) return false;
  *clsid = png->Clsid;
  return true;
}

}  // namespace

bool SavePng(HBITMAP bitmap, const std::wstring& path) {
  GdiplusSession session;
  CLSID png;
  if (!session.ok() || !PngEncoder(&png)) return false;
  Gdiplus::Bitmap image(bitmap, nullptr);
  return image.GetLastStatus() == Gdiplus::Ok && image.Save(path.c_str(), &png, nullptr) == Gdiplus::Ok;
}

}  // namespace kestrel
