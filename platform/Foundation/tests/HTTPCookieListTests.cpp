#include "platform/Foundation/HTTPCookieList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

using namespace qv;

namespace {

Ref<NSHTTPCookie> cookie(const std::string& name, const std::string& value, const std::string& domain, const std::string& path = "/")
{
    NSHTTPCookie::Properties properties;
    properties.name = name;
    properties.value = value;
    properties.domain = domain;
    properties.path = path;
    return NSHTTPCookie::cookieWithProperties(std::move(properties)).toRef();
}

// "name=value@domain/path" of every cookie held, in order.
std::vector<std::string> held(const HTTPCookieList& list)
{
    std::vector<std::string> texts;
    for (const auto& held : list.cookies())
        texts.push_back(held->name() + "=" + held->value() + "@" + held->domain() + held->path());
    return texts;
}

using Comparison = HTTPCookieList::DomainComparison;

// The processor time this thread has used: unlike the clock on the wall,
// a busy machine does not stretch it.
std::chrono::nanoseconds threadProcessorTime()
{
    timespec used {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

} // namespace

// A cookie takes the place of the first one of the same name, domain and
// path (moving to the end); the others keep their order. Domains compare as
// written or without regard to case, as the list was made.
TEST(HTTPCookieList, ACookieReplacesTheFirstOfItsNameDomainAndPath)
{
    struct Step {
        char operation; // 'a' append, 'r' replace or append, 'd' remove the first matching
        Ref<NSHTTPCookie> cookie;
    };
    const struct {
        const char* name;
        Comparison comparison;
        std::vector<Step> steps;
        std::vector<std::string> held;
    } cases[] = {
        { "a cookie set again moves to the end", Comparison::Exact,
            { { 'r', cookie("a", "1", "x.org") }, { 'r', cookie("b", "1", "x.org") }, { 'r', cookie("c", "1", "x.org") }, { 'r', cookie("b", "2", "x.org") } },
            { "a=1@x.org/", "c=1@x.org/", "b=2@x.org/" } },
        { "name, domain and path each tell cookies apart", Comparison::Exact,
            { { 'r', cookie("a", "1", "x.org") }, { 'r', cookie("a", "2", "x.org", "/p") }, { 'r', cookie("a", "3", "y.org") },
                { 'r', cookie("b", "4", "x.org") }, { 'r', cookie("a", "5", ".x.org") } },
            { "a=1@x.org/", "a=2@x.org/p", "a=3@y.org/", "b=4@x.org/", "a=5@.x.org/" } },
        { "domains as written", Comparison::Exact, { { 'r', cookie("a", "1", "Example.org") }, { 'r', cookie("a", "2", "example.org") } },
            { "a=1@Example.org/", "a=2@example.org/" } },
        { "domains without regard to case", Comparison::IgnoringCase,
            { { 'r', cookie("a", "1", "Example.org") }, { 'r', cookie("b", "1", "x.org") }, { 'r', cookie("a", "2", "example.ORG") } },
            { "b=1@x.org/", "a=2@example.ORG/" } },
        { "names and paths with regard to case", Comparison::IgnoringCase,
            { { 'r', cookie("a", "1", "x.org", "/P") }, { 'r', cookie("A", "2", "x.org", "/P") }, { 'r', cookie("a", "3", "x.org", "/p") } },
            { "a=1@x.org/P", "A=2@x.org/P", "a=3@x.org/p" } },
        { "twins given whole stay until one is replaced, first first", Comparison::Exact,
            { { 'a', cookie("a", "1", "x.org") }, { 'a', cookie("b", "1", "x.org") }, { 'a', cookie("a", "2", "x.org") }, { 'r', cookie("a", "3", "x.org") } },
            { "b=1@x.org/", "a=2@x.org/", "a=3@x.org/" } },
        { "removing takes the first match only", Comparison::Exact,
            { { 'a', cookie("a", "1", "x.org") }, { 'a', cookie("b", "1", "x.org") }, { 'a', cookie("a", "2", "x.org") }, { 'd', cookie("a", "9", "x.org") },
                { 'd', cookie("c", "9", "x.org") } },
            { "b=1@x.org/", "a=2@x.org/" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HTTPCookieList list(c.comparison);
        for (const Step& step : c.steps) {
            if (step.operation == 'a')
                list.append(step.cookie);
            else if (step.operation == 'r')
                list.replaceOrAppend(step.cookie);
            else
                list.removeFirstMatching(*step.cookie);
        }
        EXPECT_EQ(held(list), c.held);
        EXPECT_EQ(list.size(), c.held.size());
    }
    HTTPCookieList list(Comparison::Exact);
    list.append(cookie("a", "1", "x.org"));
    EXPECT_TRUE(list.removeFirstMatching(*cookie("a", "2", "x.org")));
    EXPECT_FALSE(list.removeFirstMatching(*cookie("a", "2", "x.org")));
    EXPECT_TRUE(held(list).empty());
}

// A domain full to its allowance loses its cookie set longest ago for each
// new one; a cookie set again counts as new; other domains lose nothing; a
// domain written with a leading dot or in capitals is the same domain.
TEST(HTTPCookieList, EachDomainKeepsItsNewestCookiesUpToItsAllowance)
{
    const size_t allowance = HTTPCookieList::maximumCookiesPerDomain;
    HTTPCookieList list(Comparison::IgnoringCase);
    list.replaceOrAppend(cookie("keep", "1", "other.org"));
    for (size_t i = 0; i < allowance; ++i)
        list.replaceOrAppend(cookie("c" + std::to_string(i), "1", i % 2 ? "example.org" : ".example.org"));
    list.replaceOrAppend(cookie("keep", "2", ".other.org"));
    EXPECT_EQ(list.size(), allowance + 2);
    // "c0" set again: "c1" is now the oldest of the domain.
    list.replaceOrAppend(cookie("c0", "2", ".example.org"));
    EXPECT_EQ(list.size(), allowance + 2);
    list.replaceOrAppend(cookie("new", "1", "EXAMPLE.org"));
    list.replaceOrAppend(cookie("newer", "1", ".Example.Org", "/deep"));
    const std::vector<std::string> all = held(list);
    ASSERT_EQ(all.size(), allowance + 2);
    EXPECT_EQ(all.front(), "keep=1@other.org/");
    EXPECT_EQ(all[1], "c3=1@example.org/") << "c1 and c2 went";
    EXPECT_EQ(std::vector<std::string>(all.end() - 4, all.end()),
        (std::vector<std::string> { "keep=2@.other.org/", "c0=2@.example.org/", "new=1@EXAMPLE.org/", "newer=1@.Example.Org/deep" }));

    // A list given whole over the allowance comes down to it at the next
    // cookie of that domain, the oldest going.
    HTTPCookieList given(Comparison::Exact);
    for (size_t i = 0; i < allowance + 5; ++i)
        given.append(cookie("g" + std::to_string(i), "1", "big.org"));
    EXPECT_EQ(given.size(), allowance + 5);
    given.replaceOrAppend(cookie("last", "1", "big.org"));
    const std::vector<std::string> left = held(given);
    ASSERT_EQ(left.size(), allowance);
    EXPECT_EQ(left.front(), "g6=1@big.org/");
    EXPECT_EQ(left.back(), "last=1@big.org/");
}

// Adding a cookie costs the same however many are held: 100,000 cookies of
// 100 domains (none over its allowance) are added, and then each is set
// again. A bound on the work, not a measure: found by name, domain and path
// this takes a few seconds of processor time even here; found by a walk
// over the cookies held, minutes.
TEST(HTTPCookieList, AddingACookieCostsTheSameHoweverManyAreHeld)
{
    const size_t domains = 100, perDomain = HTTPCookieList::maximumCookiesPerDomain;
    const auto allowance = threadProcessorTime() + std::chrono::seconds(60);
    HTTPCookieList list(Comparison::Exact);
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < perDomain; ++i) {
            for (size_t d = 0; d < domains; ++d)
                list.replaceOrAppend(cookie("c" + std::to_string(i), std::to_string(pass), "d" + std::to_string(d) + ".example"));
            ASSERT_TRUE(threadProcessorTime() < allowance) << "pass " << pass << ", " << list.size() << " cookies held";
        }
    }
    ASSERT_EQ(list.size(), domains * perDomain);
    const std::vector<std::string> all = held(list);
    EXPECT_EQ(all.front(), "c0=1@d0.example/");
    EXPECT_EQ(all.back(), "c" + std::to_string(perDomain - 1) + "=1@d" + std::to_string(domains - 1) + ".example/");
}
