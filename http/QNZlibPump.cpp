/*
 * Runs one zlib stream over one input into a string that grows as zlib fills it. Each round hands
 * zlib the next piece of input, grows the buffer when it is full, then calls step and asks
 * finished whether to stop. The buffer is never allowed past one byte over maximumOutput. Passing
 * that bound either cuts the output or fails with tooLargeError.
 */
#include "QNZlibPump.h"

#include <algorithm>
#include <climits>

namespace qv {

size_t QNZlibPump::growthFor(size_t inputLength)
{
    // For example, a 10000-byte input grows the output by 5000 bytes, and a 100-byte input grows
    // it by 1024.
    return std::max<size_t>(inputLength / 2, 1024);
}

std::optional<std::string> QNZlibPump::run(z_stream& stream, std::string_view input, RefPtr<NSError>* error) const
{
    const size_t growth = growthFor(input.size());
    // One byte over the bound is room enough to see that it is passed.
    const size_t capacity = maximumOutput == SIZE_MAX ? SIZE_MAX : maximumOutput + 1;
    std::string output(std::min(initialSize, capacity), '\0');
    // With cutAtBound set, the extra byte is dropped and the first maximumOutput bytes are
    // answered; otherwise the bound's error is reported.
    auto tooLarge = [&]() -> std::optional<std::string> {
        if (cutAtBound) {
            *cutAtBound = true;
            output.resize(maximumOutput);
            return std::move(output);
        }
        if (error)
            *error = tooLargeError(maximumOutput);
        return std::nullopt;
    };
    size_t produced = 0;
    size_t consumed = 0;
    for (;;) {
        // zlib counts in 32 bits: the input goes in pieces it can take.
        if (stream.avail_in == 0 && consumed < input.size()) {
            const size_t piece = std::min<size_t>(input.size() - consumed, UINT_MAX);
            stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
            stream.avail_in = static_cast<uInt>(piece);
            consumed += piece;
        }
        // With maximumOutput 1000 the capacity is 1001, so a full 1001-byte buffer means the bound
        // has been passed and nothing more is added.
        if (produced == output.size()) {
            if (produced > maximumOutput)
                return tooLarge();
            // The size reaches capacity only once produced has passed the bound, so the growth
            // added here is never zero.
            output.resize(output.size() + std::min(growth, capacity - output.size()));
        }
        const size_t space = std::min<size_t>(output.size() - produced, UINT_MAX);
        stream.next_out = reinterpret_cast<Bytef*>(output.data() + produced);
        stream.avail_out = static_cast<uInt>(space);
        const bool lastPiece = consumed == input.size();
        const int status = step(lastPiece);
        // The bytes written are however much zlib lowered avail_out.
        produced += space - stream.avail_out;
        // Z_BUF_ERROR only means zlib could make no progress, such as on a full output, so the
        // loop goes round again.
        if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END) {
            if (error)
                *error = errorWithCode(status);
            return std::nullopt;
        }
        if (finished(status, lastPiece))
            break;
    }
    // The last step may have filled the byte past the bound.
    if (produced > maximumOutput)
        return tooLarge();
    // Drops the unused part of the last growth.
    output.resize(produced);
    return output;
}

} // namespace qv
