/*
 * Sorts a code point by its Unicode general category to decide whether a quoted text must escape
 * it, leaving combining marks such as U+0301 to the caller's choice.
 */
#include "src/app/unprintable.hpp"

#include <utf8proc.h>

namespace vesper::app {

bool is_unprintable(char32_t code_point, bool marks) {
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(code_point))) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_CF:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    case UTF8PROC_CATEGORY_CO:
    case UTF8PROC_CATEGORY_CN:
    case UTF8PROC_CATEGORY_CS:
      return true;
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return marks;
    default:
      return false;
  }
}

}  // namespace vesper::app
