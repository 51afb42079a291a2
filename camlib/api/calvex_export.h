#pragma once
/*
 * Marks a function as part of the library's interface. The library is built with hidden
 * visibility and a linker export list (camlib/api/exports.txt); a function must carry this
 * mark and appear in that list to be visible to callers. Usable from C.
 */

#if defined(__GNUC__) || defined(__clang__)
#define CALVEX_EXPORT __attribute__((visibility("default")))
#else
#define CALVEX_EXPORT
#endif
