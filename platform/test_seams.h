// Test seams of the platform layer, compiled only into the test builds of
// the stub (lvsfx_seams, with LV_TEST_SEAMS defined); the shipped stub has
// none of this code.
//
// LV_SEAM in the environment names the conditions to show, separated by
// commas:
//   elevation   the first start of a program fails with
//               ERROR_ELEVATION_REQUIRED, as for a setup.exe that needs
//               more rights than the stub has
//   declined    a start through the elevation path fails as a declined
//               consent prompt (ERROR_CANCELLED)
//   unattended  the process has no visible window station (a service,
//               the SYSTEM account in session 0)
//   interrupt=S@N  (POSIX) the process sends itself signal S as it opens
//               its Nth file (the image is the first)
#pragma once

#ifdef LV_TEST_SEAMS

#include <stdint.h>

namespace plat {
namespace seam {

// The value of LV_SEAM, or null; each platform reads its environment.
const char* Setting();

// Whether word is one of the names in LV_SEAM.
inline bool Active(const char* word) {
  const char* s = Setting();
  if (!s) return false;
  while (*s) {
    uint32_t i = 0;
    while (word[i] && s[i] == word[i]) i++;
    if (!word[i] && (s[i] == ',' || s[i] == 0)) return true;
    while (*s && *s != ',') s++;
    if (*s == ',') s++;
  }
  return false;
}

// The text after "name=" in LV_SEAM, up to the next comma or the end; null
// when the name is not given a value.
inline const char* Value(const char* name) {
  const char* s = Setting();
  if (!s) return 0;
  while (*s) {
    uint32_t i = 0;
    while (name[i] && s[i] == name[i]) i++;
    if (!name[i] && s[i] == '=') return s + i + 1;
    while (*s && *s != ',') s++;
    if (*s == ',') s++;
  }
  return 0;
}

// True once for the first start of a program that the elevation seam
// turns away.
inline bool RefuseFirstStart() {
  static bool refused = false;
  if (refused || !Active("elevation")) return false;
  refused = true;
  return true;
}

}  // namespace seam
}  // namespace plat

#endif
