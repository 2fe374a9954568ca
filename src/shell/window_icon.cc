#include "shell/window_icon.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace velk::shell {
namespace {

constexpr int kSize = 32;
using Pixels = std::array<uint8_t, kSize * kSize * 4>;  // 4,096 bytes, RGBA

// A rounded blue tile with a light "V": drawn once, so no picture file needs shipping.
Pixels draw_icon() {
  Pixels pixels{};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      uint8_t* p = &pixels[(y * kSize + x) * 4];
      const int cx = x < 4 ? 4 - x : (x > 27 ? x - 27 : 0);
      const int cy = y < 4 ? 4 - y : (y > 27 ? y - 27 : 0);
      if (cx * cx + cy * cy > 16) continue;  // transparent corner
      p[0] = 0x1d, p[1] = 0x4e, p[2] = 0xd8, p[3] = 0xff;
      // The two strokes of the V meet at the bottom centre.
      const int left = 7 + (y - 7) * 9 / 18, right = 24 - (y - 7) * 9 / 18;
      if (y >= 7 && y <= 25 && (std::abs(x - left) <= 1 || std::abs(x - right) <= 1))
        p[0] = 0xf2, p[1] = 0xf4, p[2] = 0xff;
    }
  }
  return pixels;
}

}  // namespace

GObjectPtr<GdkPixbuf> window_icon() {
  static const Pixels pixels = draw_icon();
  return adopt(gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, kSize, kSize, kSize * 4,
                                        nullptr, nullptr));
}

}  // namespace velk::shell
