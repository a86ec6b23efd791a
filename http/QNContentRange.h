#pragma once

#include <optional>
#include <string_view>

namespace qv {

// What a "Content-Range" field of an answer says: the bytes of the whole
// body that the answer carries ("bytes 500-999/1000", the length unknown
// as "*"), or, for a range the server cannot give, only the body's length
// ("bytes */1000").
struct QNContentRange {
    // The first and last byte carried, both present or both absent.
    std::optional<unsigned long long> first;
    std::optional<unsigned long long> last;
    // The whole body's length, when the server knows it.
    std::optional<unsigned long long> completeLength;

    // None for a field that is not a byte range as the protocol writes it.
    static std::optional<QNContentRange> parse(std::string_view field);

    // Whether a file could hold the body it speaks of: its length, and the
    // end of the bytes carried, below 2^63 (the largest size a file has).
    bool fitsAFile() const;
};

} // namespace qv
