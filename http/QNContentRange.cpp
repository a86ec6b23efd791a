/*
 * Parses the value of a Content-Range field, such as "bytes 500-999/1000", into a QNContentRange.
 * Small helpers each try to take one token off the front of a string_view and say whether they
 * matched, and parse gives up at the first that does not. Either side of the slash may be "*".
 * fitsAFile then checks the parsed numbers against the largest value a long long can hold.
 */
#include "http/QNContentRange.h"

#include <charconv>
#include <limits>

namespace qv {

namespace {

void skipSpaces(std::string_view& text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
}

// Takes a decimal number off the front of the text: digits only, no sign,
// nothing that does not fit.
std::optional<unsigned long long> takeNumber(std::string_view& text)
{
    unsigned long long value = 0;
    // from_chars into an unsigned type takes no sign, and a value that does not fit fails with
    // result_out_of_range. For "500-999" it takes 500 and leaves "-999".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    text.remove_prefix(static_cast<size_t>(end - text.data()));
    return value;
}

bool take(std::string_view& text, char expected)
{
    if (text.empty() || text.front() != expected)
        return false;
    text.remove_prefix(1);
    return true;
}

bool startsWithUnitBytes(std::string_view& text)
{
    // The unit's name is case-insensitive.
    constexpr std::string_view unit = "bytes";
    // The comparison uses <= because at least one character must follow the unit. Text that is
    // exactly "bytes" has nothing after it and fails.
    if (text.size() <= unit.size())
        return false;
    for (size_t i = 0; i < unit.size(); ++i)
        if ((text[i] | 0x20) != unit[i])
            return false;
    // Exactly one space must follow the unit. The caller skips any further spaces.
    if (text[unit.size()] != ' ')
        return false;
    text.remove_prefix(unit.size() + 1);
    return true;
}

} // namespace

std::optional<QNContentRange> QNContentRange::parse(std::string_view field)
{
    skipSpaces(field);
    if (!startsWithUnitBytes(field))
        return std::nullopt;
    skipSpaces(field);
    QNContentRange range;
    if (!take(field, '*')) {
        range.first = takeNumber(field);
        if (!range.first || !take(field, '-'))
            return std::nullopt;
        range.last = takeNumber(field);
        // A range that runs backwards, such as "bytes 10-5/100", is rejected. A one-byte range
        // such as "5-5" is accepted.
        if (!range.last || *range.last < *range.first)
            return std::nullopt;
    }
    if (!take(field, '/'))
        return std::nullopt;
    if (!take(field, '*')) {
        range.completeLength = takeNumber(field);
        if (!range.completeLength)
            return std::nullopt;
    } else if (!range.first) {
        return std::nullopt; // "*/*" says nothing
    }
    skipSpaces(field);
    if (!field.empty())
        return std::nullopt;
    // The last byte must lie inside the body. For a body of 1000 bytes the highest allowed is 999,
    // so "bytes 0-1000/1000" fails.
    if (range.last && range.completeLength && *range.last >= *range.completeLength)
        return std::nullopt;
    return range;
}

bool QNContentRange::fitsAFile() const
{
    // This is 2^63 - 1. last must stay below it so that last + 1 still fits, while completeLength
    // may equal it.
    constexpr auto largestFileSize = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    // The byte after the last must still be a size.
    return (!last || *last < largestFileSize) && (!completeLength || *completeLength <= largestFileSize);
}

} // namespace qv
