/*
 * Rasterises the program mark into an RGBA image of any square size by filling shapes one after
 * another onto a float canvas, so later shapes cover earlier ones. Each shape is a test of a point
 * in a 32-unit design square. The canvas maps each pixel to those units, counts 16 sub-samples
 * inside the shape as coverage and blends premultiplied colour. The result is then
 * un-premultiplied and rounded to 8-bit straight RGBA, and the 32-pixel window icon is drawn once,
 * on first use, and kept.
 */
#include "config/default_icon.h"

#include <algorithm>
#include <cmath>

namespace vantrel {
namespace {

struct Colour {
  float r, g, b, a;
};

constexpr Colour background_colour{0.08f, 0.08f, 0.09f, 1.0f};
constexpr Colour outline_colour{0.92f, 0.93f, 0.95f, 1.0f};
constexpr Colour line_colour{0.55f, 0.56f, 0.60f, 1.0f};
constexpr Colour accent_colour{0.23f, 0.51f, 0.96f, 1.0f};

// Shapes are described in a 32-unit square and scaled, so the 32-pixel icon and the
// 512-pixel one agree; coverage is sampled 4 x 4 per pixel for smooth edges.
struct Canvas {
  unsigned size;
  std::vector<float> rgba;  // premultiplied while drawing

  void blend(unsigned x, unsigned y, Colour colour, float coverage) {
    // The index is multiplied by 4 because each pixel holds four floats; x and y must both be
    // below size.
    float* p = &rgba[(y * size + x) * 4];
    const float a = colour.a * coverage;
    // Source-over blending in premultiplied form: an opaque colour at coverage 0.5 gives a = 0.5,
    // so the pixel becomes half the new colour plus half of what was there.
    p[0] = colour.r * a + p[0] * (1 - a);
    p[1] = colour.g * a + p[1] * (1 - a);
    p[2] = colour.b * a + p[2] * (1 - a);
    p[3] = a + p[3] * (1 - a);
  }

  template <typename Inside>
  void fill(Colour colour, Inside inside) {
    constexpr int samples = 4;
    // Design units per pixel: at size 32 one pixel is one unit, and at size 512 one pixel is 1/16
    // of a unit.
    const float unit = 32.0f / static_cast<float>(size);
    for (unsigned y = 0; y < size; ++y) {
      for (unsigned x = 0; x < size; ++x) {
        int hits = 0;
        for (int sy = 0; sy < samples; ++sy) {
          for (int sx = 0; sx < samples; ++sx) {
            // Sub-sample centres sit at 0.125, 0.375, 0.625 and 0.875 of the pixel before they are
            // scaled to units.
            const float ux = (static_cast<float>(x) + (sx + 0.5f) / samples) * unit;
            const float uy = (static_cast<float>(y) + (sy + 0.5f) / samples) * unit;
            hits += inside(ux, uy) ? 1 : 0;
          }
        }
        if (hits > 0) {
          // Coverage is hits out of 16, so 12 hits blend at 0.75; pixels with no hits are left
          // untouched.
          blend(x, y, colour, static_cast<float>(hits) / (samples * samples));
        }
      }
    }
  }
};

bool in_rounded_rect(float x, float y, float left, float top, float right, float bottom,
                     float radius) {
  if (x < left || x > right || y < top || y > bottom) {
    return false;
  }
  // Clamping to the inner rectangle finds the nearest corner-circle centre. Points in the straight
  // bands clamp to themselves and pass at distance zero. Example: (1.5, 1.5) with radius 6 clamps
  // to (7, 7), and its squared distance of 60.5 exceeds 36, so the point is outside.
  const float cx = std::clamp(x, left + radius, right - radius);
  const float cy = std::clamp(y, top + radius, bottom - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

bool in_rect(float x, float y, float left, float top, float right, float bottom) {
  return x >= left && x <= right && y >= top && y <= bottom;
}

}  // namespace

IconImage draw_icon(unsigned size) {
  Canvas canvas{size, std::vector<float>(static_cast<std::size_t>(size) * size * 4, 0.0f)};
  canvas.fill(background_colour,
              [](float x, float y) { return in_rounded_rect(x, y, 1, 1, 31, 31, 6); });
  // The capture frame: a light outline 1.5 units wide.
  canvas.fill(outline_colour, [](float x, float y) {
    return in_rect(x, y, 6, 8, 26, 24) && !in_rect(x, y, 7.5f, 9.5f, 24.5f, 22.5f);
  });
  for (float line_y : {12.5f, 15.5f, 18.5f}) {
    canvas.fill(line_colour, [line_y](float x, float y) {
      // The line at 18.5 ends at 18 units instead of 22, so it is shorter than the two above it.
      return in_rect(x, y, 10, line_y, line_y > 18 ? 18 : 22, line_y + 1.2f);
    });
  }
  // The selection handle at the upper-left corner and a smaller one near the lower right.
  canvas.fill(accent_colour, [](float x, float y) { return in_rect(x, y, 4, 6, 9, 11); });
  canvas.fill(accent_colour,
              [](float x, float y) { return in_rect(x, y, 21.5f, 19.5f, 24.5f, 22.5f); });

  IconImage image{size, size, std::vector<std::uint8_t>(canvas.rgba.size())};
  for (std::size_t i = 0; i < canvas.rgba.size(); i += 4) {
    const float a = canvas.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      // Dividing by alpha undoes the premultiplication; a fully transparent pixel gets black
      // instead of a division by zero.
      const float straight = a > 0 ? canvas.rgba[i + c] / a : 0;
      image.pixels[i + c] =
          static_cast<std::uint8_t>(std::lround(std::clamp(straight, 0.f, 1.f) * 255));
    }
    image.pixels[i + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.f, 1.f) * 255));
  }
  return image;
}

const IconImage& default_window_icon() {
  static const IconImage icon = draw_icon(32);
  return icon;
}

}  // namespace vantrel
