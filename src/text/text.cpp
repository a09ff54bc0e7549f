/*
 * Walks both strings in step, comparing lower-cased bytes as unsigned, until they differ or one
 * ends.
 */
#include "text/text.h"

namespace veltrap {

int strcmp_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const int diff = static_cast<unsigned char>(ascii_lower(*a)) - static_cast<unsigned char>(ascii_lower(*b));
        if (diff != 0) return diff < 0 ? -1 : 1;
    }
    return 0;
}

}  // namespace veltrap
