#pragma once

#include <cstdint>
#include <vector>

namespace brivel {

// Bytes: file contents, digests, sealed boxes. JSON carries them as Base64 text.
using Data = std::vector<std::uint8_t>;

}  // namespace brivel
