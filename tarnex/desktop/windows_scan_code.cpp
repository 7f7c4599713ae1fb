#include "tarnex/desktop/windows_scan_code.hpp"

#include <cstdio>
#include <string>

#include "tarnex/log.hpp"

namespace flutter {

namespace {

// X11 numbers the keys as the kernel does, plus 8 (X reserves codes below 8).
constexpr int kEvdevToX11 = 8;

struct ScanCodeKey {
  int scancode;  // as GLFW reports it on Windows: 0x100 marks an E0 key
  int evdev;     // linux/input-event-codes.h
};

// Everything outside the plain range, where the scan code is not the evdev code.
constexpr ScanCodeKey kScanCodeKeys[] = {
    // Pause arrives as 0x45, which is Num Lock's own set-1 code, and Num Lock as 0x145.
    {0x045, 119},  // KEY_PAUSE
    {0x145, 69},   // KEY_NUMLOCK
    {0x059, 117},  // KEY_KPEQUAL
    {0x05C, 95},   // KEY_KPJPCOMMA
    {0x064, 183},  // KEY_F13
    {0x065, 184},  // KEY_F14
    {0x066, 185},  // KEY_F15
    {0x067, 186},  // KEY_F16
    {0x068, 187},  // KEY_F17
    {0x069, 188},  // KEY_F18
    {0x06A, 189},  // KEY_F19
    {0x06B, 190},  // KEY_F20
    {0x06C, 191},  // KEY_F21
    {0x06D, 192},  // KEY_F22
    {0x06E, 193},  // KEY_F23
    {0x076, 194},  // KEY_F24
    {0x070, 93},   // KEY_KATAKANAHIRAGANA
    {0x073, 89},   // KEY_RO
    {0x077, 91},   // KEY_HIRAGANA
    {0x078, 90},   // KEY_KATAKANA
    {0x079, 92},   // KEY_HENKAN
    {0x07B, 94},   // KEY_MUHENKAN
    {0x07D, 124},  // KEY_YEN
    {0x07E, 121},  // KEY_KPCOMMA
    {0x11C, 96},   // KEY_KPENTER
    {0x11D, 97},   // KEY_RIGHTCTRL
    {0x135, 98},   // KEY_KPSLASH
    {0x137, 99},   // KEY_SYSRQ (Print Screen)
    {0x138, 100},  // KEY_RIGHTALT
    {0x147, 102},  // KEY_HOME
    {0x148, 103},  // KEY_UP
    {0x149, 104},  // KEY_PAGEUP
    {0x14B, 105},  // KEY_LEFT
    {0x14D, 106},  // KEY_RIGHT
    {0x14F, 107},  // KEY_END
    {0x150, 108},  // KEY_DOWN
    {0x151, 109},  // KEY_PAGEDOWN
    {0x152, 110},  // KEY_INSERT
    {0x153, 111},  // KEY_DELETE
    {0x15B, 125},  // KEY_LEFTMETA
    {0x15C, 126},  // KEY_RIGHTMETA
    {0x15D, 127},  // KEY_COMPOSE (Menu)
    // Media and system keys, which Windows also reports as extended keys.
    {0x110, 165},  // KEY_PREVIOUSSONG
    {0x119, 163},  // KEY_NEXTSONG
    {0x120, 113},  // KEY_MUTE
    {0x121, 140},  // KEY_CALC
    {0x122, 164},  // KEY_PLAYPAUSE
    {0x124, 166},  // KEY_STOPCD
    {0x12E, 114},  // KEY_VOLUMEDOWN
    {0x130, 115},  // KEY_VOLUMEUP
    {0x132, 172},  // KEY_HOMEPAGE
    {0x15E, 116},  // KEY_POWER
    {0x15F, 142},  // KEY_SLEEP
    {0x163, 143},  // KEY_WAKEUP
    {0x165, 217},  // KEY_SEARCH
    {0x166, 156},  // KEY_BOOKMARKS
    {0x167, 173},  // KEY_REFRESH
    {0x168, 128},  // KEY_STOP
    {0x169, 159},  // KEY_FORWARD
    {0x16A, 158},  // KEY_BACK
    {0x16B, 157},  // KEY_COMPUTER
    {0x16C, 155},  // KEY_MAIL
    {0x16D, 226},  // KEY_MEDIA
};

}  // namespace

int WindowsScanCodeToX11(int scancode) {
  // Up to F12 the evdev code is the PC scan code (0x45 excepted, in the table).
  if (scancode >= 0x01 && scancode <= 0x58 && scancode != 0x45) return scancode + kEvdevToX11;
  for (const ScanCodeKey& key : kScanCodeKeys) {
    if (key.scancode == scancode) return key.evdev + kEvdevToX11;
  }
  return 0;
}

int WindowsScanCodeConverter::ToX11(int scancode) {
  const int x11 = WindowsScanCodeToX11(scancode);
  if (x11 == 0 && reported_.insert(scancode).second) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%03X", static_cast<unsigned>(scancode));
    plugin::LogLine(std::string("no X11 key code for Windows scan code ") + hex);
  }
  return x11;
}

}  // namespace flutter
