#pragma once

#include <cstdint>

// A colour as the simulation keeps it: red, green, blue and opacity, 0 to 255 each. The drawing turns
// it into the graphics library's colour, whose constructors live in the graphics library itself.
struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;

  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

// Palette shared by the simulation and the drawing.
inline constexpr Rgba kNight{4, 8, 20, 255};
inline constexpr Rgba kAuroraGreen{29, 158, 117, 255};
inline constexpr Rgba kBlue{55, 138, 221, 255};
inline constexpr Rgba kViolet{108, 92, 231, 255};
inline constexpr Rgba kAmber{240, 160, 48, 255};
inline constexpr Rgba kPale{216, 232, 248, 255};
inline constexpr Rgba kRed{220, 70, 70, 255};
