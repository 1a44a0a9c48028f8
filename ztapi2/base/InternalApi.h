#pragma once

// Marks what the library's own tests reach. They link the static twin of the library, so the
// mark needs no visibility of its own: libztapi2.so exports only its C interface.
#define ZT_INTERNAL_API
