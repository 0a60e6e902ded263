#pragma once
// Memory for large arrays that are read from end to end over and over (a model's weights): taken
// straight from the system, aligned to 2 MB and offered to it as transparent huge pages, so that a
// pass over it needs one address translation per 2 MB instead of one per 4 KB. Where the system
// gives huge pages only to memory that asks for them, asking is what gets them.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorvel::runtime {

// `bytes` of zeroed memory, 64-byte aligned, returned to the system when the last owner lets go
// (requests smaller than a huge page get ordinary memory). Throws std::bad_alloc when the system
// has none to give, as `new` does.
std::shared_ptr<std::uint8_t> allocateLarge(std::size_t bytes);

} // namespace quorvel::runtime
