// Key identifiers shared by the key injector and the shortcut grabber. They are X11 keysym
// values, which also name keys well enough for other platforms to translate.
#pragma once

#include <cstdint>

namespace gantrove::input {

using Keysym = std::uint32_t;

namespace keysym {
inline constexpr Keysym kSpace = 0x0020;
inline constexpr Keysym kBackspace = 0xff08;
inline constexpr Keysym kTab = 0xff09;
inline constexpr Keysym kReturn = 0xff0d;
inline constexpr Keysym kEscape = 0xff1b;
inline constexpr Keysym kHome = 0xff50;
inline constexpr Keysym kLeft = 0xff51;
inline constexpr Keysym kUp = 0xff52;
inline constexpr Keysym kRight = 0xff53;
inline constexpr Keysym kDown = 0xff54;
inline constexpr Keysym kPageUp = 0xff55;
inline constexpr Keysym kPageDown = 0xff56;
inline constexpr Keysym kEnd = 0xff57;
inline constexpr Keysym kPrint = 0xff61;
inline constexpr Keysym kInsert = 0xff63;
inline constexpr Keysym kDelete = 0xffff;
inline constexpr Keysym kF1 = 0xffbe;  // F1..F35 are consecutive
inline constexpr Keysym kShiftL = 0xffe1;
inline constexpr Keysym kControlL = 0xffe3;
inline constexpr Keysym kAltL = 0xffe9;
inline constexpr Keysym kSuperL = 0xffeb;
inline constexpr Keysym kNumLock = 0xff7f;
inline constexpr Keysym kCapsLock = 0xffe5;
inline constexpr Keysym kScrollLock = 0xff14;

// F1 to F35.
constexpr Keysym function_key(unsigned n) { return kF1 + (n - 1); }
}  // namespace keysym

}  // namespace gantrove::input
