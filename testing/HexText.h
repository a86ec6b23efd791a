#pragma once

#include <string>
#include <string_view>

namespace qv::testing {

// Any bytes as lower-case hexadecimal digits, two a byte: how a test hands
// bytes of every kind to a peer on one line of text.
std::string hexText(std::string_view bytes);

} // namespace qv::testing
