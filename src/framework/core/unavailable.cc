#include "framework/core/facility.h"

namespace velka::core {

// Native images and menus are not part of this shell. The facilities exist so that a page
// asking for them gets a plain answer instead of "plugin … not found".
const Facility& image_facility() {
  static const Facility facility{"image", {}, false};
  return facility;
}

const Facility& menu_facility() {
  static const Facility facility{"menu", {}, false};
  return facility;
}

}  // namespace velka::core
