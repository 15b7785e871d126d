#pragma once

// The bound on upload bodies held at once, by all connections together: each connection's
// body is bounded (--max-upload), but a crowd of them declaring large uploads and sending
// slowly could otherwise hold that much times the connection limit.

#include <atomic>
#include <cstddef>

// Held bodies at most, by default; a few dozen of the largest uploads at once.
inline constexpr std::size_t kDefaultUploadMemoryBytes = std::size_t{64} << 20;

struct UploadMemory {
  std::size_t limitBytes = kDefaultUploadMemoryBytes;
  std::atomic<std::size_t> heldBytes{0};
};

// Takes `bytes` more of the bound; false, taking nothing, when they do not fit.
bool reserveUploadBytes(UploadMemory& memory, std::size_t bytes);

// Gives back what a request took, when it ends in any way.
void releaseUploadBytes(UploadMemory& memory, std::size_t bytes);
