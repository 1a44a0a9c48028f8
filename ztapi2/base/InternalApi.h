#pragma once

// The library is built with hidden visibility; classes and functions that the library's own
// test programs reach are marked with this so that they stay visible in libztapi2.so.
#define ZT_INTERNAL_API __attribute__((visibility("default")))
