/*
 * Turns each byte into two lower-case hexadecimal digits, high half first, so the byte 0xA7 gives
 * "a7".
 */
#include "testing/HexText.h"

namespace qv::testing {

std::string hexText(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace qv::testing
