#include "platform/number_signs.h"

#include "platform/environment.h"

namespace tavlin::platform {

NumberSigns UserNumberSigns() {
  Environment& environment = Get<Environment>();
  NumberSigns signs{environment.GetLocaleInfoEx(win32::LOCALE_SPOSITIVESIGN),
                    environment.GetLocaleInfoEx(win32::LOCALE_SNEGATIVESIGN)};
  // Many locales store no positive sign at all. (One character assigned by
  // count: GCC 12 warns wrongly on assigning a literal here.)
  if (signs.positive.empty()) signs.positive.assign(1, '+');
  if (signs.negative.empty()) signs.negative.assign(1, '-');
  return signs;
}

}  // namespace tavlin::platform
