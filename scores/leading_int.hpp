#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Reads an int32 from the start of `text` as formatted input of an int does:
// white space skipped, an optional sign, then digits up to the first other byte.
// No digits, or a value outside int32, gives nothing. `end` is set just past
// the last digit read.
std::optional<std::int32_t> readLeadingInt32(std::string_view text, std::size_t& end);
