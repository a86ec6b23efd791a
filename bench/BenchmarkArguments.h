#pragma once

// The arguments of a benchmark program, each a count (a whole number within
// the bounds the benchmark can run with) or a time in seconds. A word that
// is no such number, or more words than the program takes, ends the
// program before it does anything, with one line saying why and status 2,
// as the benchmark scripts end for a QV_JOBS that is no number of jobs:
// read as atoi and strtoull read them, "abc" was a benchmark of nothing and
// "-5" one of 2^64 - 5 bytes.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qv::bench {

class BenchmarkArguments {
public:
    // `usage` names the arguments as they follow the program's name
    // ("[MiB] [rounds]"); the program takes from `least` to `most` of them.
    BenchmarkArguments(int argc, char** argv, std::string usage, size_t least, size_t most)
        : m_usage(std::move(usage))
    {
        const std::string path = argc > 0 ? argv[0] : "benchmark";
        m_program = path.substr(path.rfind('/') + 1);
        for (int index = 1; index < argc; ++index)
            m_words.emplace_back(argv[index]);
        if (m_words.size() < least || m_words.size() > most)
            end(usageLine());
    }

    size_t size() const { return m_words.size(); }
    bool has(size_t position) const { return position >= 1 && position <= m_words.size(); }
    // The argument at `position` (1 for the first) as it was given.
    const std::string& word(size_t position) const { return m_words.at(position - 1); }

    // The count at `position`, or `fallback` when it is not given: a number
    // of `unit` from `least` to `most`, written in decimal digits alone.
    unsigned long long count(size_t position, const char* unit, unsigned long long fallback, unsigned long long least,
        unsigned long long most) const
    {
        if (!has(position))
            return fallback;
        const std::string& text = word(position);
        unsigned long long value = 0;
        bool inBounds = !text.empty();
        // Digits stop being added once the value is past `most`, which lies
        // far below where the type would wrap.
        for (char digit : text) {
            if (digit < '0' || digit > '9' || value > most) {
                inBounds = false;
                break;
            }
            value = value * 10 + static_cast<unsigned long long>(digit - '0');
        }
        if (!inBounds || value < least || value > most)
            refuse(quoted(text) + " is not a number of " + unit + " from " + std::to_string(least) + " to " + std::to_string(most) + " ("
                + usageLine() + ")");
        return value;
    }

    // The seconds at `position`, or `fallback` when they are not given: a
    // number above 0 and at most `most`, with decimals if need be.
    double seconds(size_t position, const char* what, double fallback, double most) const
    {
        if (!has(position))
            return fallback;
        const std::string& text = word(position);
        char* end = nullptr;
        // strtod alone takes a sign, spaces, "inf" and "nan" too.
        const bool digitFirst = !text.empty() && text[0] >= '0' && text[0] <= '9';
        const double value = digitFirst ? std::strtod(text.c_str(), &end) : 0;
        if (!digitFirst || *end != '\0' || !(value > 0 && value <= most))
            refuse(quoted(text) + " is not " + what + " in seconds above 0 and at most " + std::to_string(static_cast<long long>(most)) + " ("
                + usageLine() + ")");
        return value;
    }

private:
    [[noreturn]] void refuse(const std::string& why) const { end(m_program + ": " + why); }

    [[noreturn]] static void end(const std::string& line)
    {
        std::fprintf(stderr, "%s\n", line.c_str());
        std::exit(2);
    }

    std::string usageLine() const { return "usage: " + m_program + (m_usage.empty() ? "" : " " + m_usage); }

    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }

    std::string m_program;
    std::string m_usage;
    std::vector<std::string> m_words;
};

} // namespace qv::bench
