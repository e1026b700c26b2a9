#pragma once
// Memory of the UDF library. Results declared free_it must come from
// ib_util_malloc: on this platform the server keeps track of the memory handed
// out there, and a free_it result allocated anywhere else makes the calling
// statement fail ("Bad written UDF detected"). Outside the server
// ib_util_malloc is plain malloc. Working buffers use malloc/free.
#include <ib_util.h>

#include <cstddef>

namespace mirro::udf {

// Memory for a free_it result; nullptr when none is available.
inline void* AllocResult(std::size_t size) { return ib_util_malloc(static_cast<long>(size)); }

}  // namespace mirro::udf
