#include "platform/Foundation/NSData.h"
#include "platform/Foundation/NSDictionary.h"
#include "platform/Foundation/NSURL.h"
#include "platform/Foundation/FoundationTesting.h"
#include "platform/Foundation/URLLoading.h"
#include "testing/LoopbackHTTPServer.h"
#include "testing/TemporaryDeviceRoot.h"
#include "testing/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace qv;
using qv::testing::LoopbackHTTPServer;

TEST(NSURLTest, ParsesAbsoluteURLs)
{
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        const char* path;
    };
    const Case cases[] = {
        { "http://127.0.0.1:8080/Apps/GetLayout.asp?filename=Blue", "http", "127.0.0.1", "/Apps/GetLayout.asp" },
        { "HTTPS://Example.org", "https", "Example.org", "/" },
        { "file:///Applications/Quilt%20Vane.app/Default_Icon.png", "file", "", "/Applications/Quilt Vane.app/Default_Icon.png" },
        // Escaped control characters name themselves; "%" not followed by
        // two hexadecimal digits stays as it is.
        { "http://b.s3.test/a%09b%0A%7E%2F..", "http", "b.s3.test", "/a\tb\n~/.." },
        { "http://b.s3.test/100%25%zz%4", "http", "b.s3.test", "/100%%zz%4" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RefPtr<NSURL> url = NSURL::URLWithString(c.text);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->scheme(), c.scheme);
        EXPECT_EQ(url->host(), c.host);
        EXPECT_EQ(url->path(), c.path);
        EXPECT_TRUE(url->isEqual(NSURL::URLWithString(c.text).get()));
    }
    // The text is the URL written back in its usual form, whether it was
    // given in that form already or not.
    const std::pair<const char*, const char*> texts[] = {
        { "http://127.0.0.1:8080/a?x=1", "http://127.0.0.1:8080/a?x=1" },
        { "https://[::1]:8443/x%20y", "https://[::1]:8443/x%20y" },
        { "http://host:80/x", "http://host:80/x" },
        { "http://host:0080/", "http://host:80/" },
        { "http://host/?", "http://host/" },
        { "http://host/a?b#c", "http://host/a?b#c" },
        { "HTTP://Example.org", "http://Example.org/" },
        { "http://127.1/", "http://127.0.0.1/" },
        { "http://%68ost/", "http://host/" },
        { "http://u:p@host/", "http://u:p@host/" },
    };
    for (const auto& [text, written] : texts) {
        RefPtr<NSURL> url = NSURL::URLWithString(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->absoluteString(), written) << text;
    }
    for (const char* bad : { "", "no scheme", "/just/a/path", "http://exa mple.org/", "http://host:99999/" })
        EXPECT_FALSE(NSURL::URLWithString(bad)) << bad;
    EXPECT_FALSE(NSURL::URLWithString(std::string("http://a/\0b", 11)));
    EXPECT_FALSE(NSURL::URLWithString("file:///a%00b")) << "a NUL in the decoded path";
    EXPECT_FALSE(NSURL::URLWithString("http://u%00:p@a/")) << "a NUL in the decoded user name";

    RefPtr<NSURL> file = NSURL::fileURLWithPath("/Library/Quilt Vane/Layout #1.plist");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->isFileURL());
    EXPECT_EQ(file->path(), "/Library/Quilt Vane/Layout #1.plist");
    EXPECT_EQ(file->absoluteString(), "file:///Library/Quilt%20Vane/Layout%20%231.plist");
    EXPECT_FALSE(NSURL::fileURLWithPath("relative/path"));
}

namespace {

class URLLoadingTest : public ::testing::Test {
protected:
    void serve(const std::string& name, const std::string& contents)
    {
        std::ofstream(served.path() / name, std::ios::binary) << contents;
    }
    std::optional<std::string> load(const std::string& path, const URLLoadLimits& limits = {})
    {
        RefPtr<NSURL> url = NSURL::URLWithString(server.url(path));
        EXPECT_TRUE(url) << path;
        return url ? loadContentsOfURL(*url, limits) : std::nullopt;
    }

    qv::testing::TemporaryDeviceRoot root;
    qv::testing::TemporaryDirectory served;
    LoopbackHTTPServer server { served.path() };
    const std::string plist = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>QV</key><true/></dict></plist>";
};

} // namespace

TEST(NSURLTest, KeepsItsPartsAndResolvesRelativeReferences)
{
    RefPtr<NSURL> url = NSURL::URLWithString("http://user:p%40ss@127.0.0.1:8080/a/./b/../c%20d?x=1&y=%2F");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->port(), 8080);
    EXPECT_EQ(url->effectivePort(), 8080);
    EXPECT_EQ(url->user(), "user");
    EXPECT_EQ(url->password(), "p@ss");
    EXPECT_EQ(url->query(), "x=1&y=%2F");
    EXPECT_EQ(url->requestTarget(), "/a/./b/../c%20d?x=1&y=%2F") << "sent as the text has it";
    EXPECT_EQ(NSURL::URLWithString("https://example.org")->effectivePort(), 443);
    EXPECT_EQ(NSURL::URLWithString("https://example.org")->requestTarget(), "/");

    // RFC 3986's own examples, against its base.
    RefPtr<NSURL> base = NSURL::URLWithString("http://a/b/c/d;p?q");
    const std::pair<const char*, const char*> cases[] = {
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "/g", "http://a/g" },
        { "//g", "http://g/" },
        { "?y", "http://a/b/c/d;p?y" },
        { "../g", "http://a/b/g" },
        { "../../../g", "http://a/g" },
        { "https://other.example/x", "https://other.example/x" },
    };
    for (const auto& [relative, expected] : cases) {
        RefPtr<NSURL> resolved = NSURL::URLWithString(relative, base.get());
        ASSERT_TRUE(resolved) << relative;
        EXPECT_EQ(resolved->absoluteString(), expected) << relative;
    }
    EXPECT_FALSE(NSURL::URLWithString("http://exa mple.org/", base.get()));
}

TEST_F(URLLoadingTest, LoadsOverHTTPAnewEachTime)
{
    serve("Layout.plist", plist);
    EXPECT_EQ(load("/Layout.plist"), plist);
    serve("Layout.plist", "changed");
    EXPECT_EQ(load("/Layout.plist"), "changed");
    EXPECT_EQ(server.nextRequest(), "GET /Layout.plist");
    EXPECT_EQ(server.nextRequest(), "GET /Layout.plist");

    RefPtr<NSDictionary> dictionary = NSDictionary::dictionaryWithContentsOfURL(*NSURL::URLWithString(server.url("/_/redirect/2/Layout.plist")));
    EXPECT_FALSE(dictionary) << "the body is no property list";
    serve("Layout.plist", plist);
    dictionary = NSDictionary::dictionaryWithContentsOfURL(*NSURL::URLWithString(server.url("/_/redirect/2/Layout.plist")));
    ASSERT_TRUE(dictionary);
    EXPECT_TRUE(dictionary->objectForKey("QV")->boolValue());
    RefPtr<NSData> data = NSData::dataWithContentsOfURL(*NSURL::URLWithString(server.url("/Layout.plist")));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->view(), plist);
}

// A load that names no time-out takes the default one, which a test can
// shorten for a while.
TEST_F(URLLoadingTest, TestsCanShortenTheDefaultTimeOut)
{
    EXPECT_EQ(URLLoadLimits {}.timeoutSeconds, 10);
    {
        ScopedURLLoadTimeout shortLoads(0.2);
        EXPECT_EQ(URLLoadLimits {}.timeoutSeconds, 0.2);
        EXPECT_FALSE(NSData::dataWithContentsOfURL(*NSURL::URLWithString(server.url("/_/hang"))));
    }
    EXPECT_EQ(URLLoadLimits {}.timeoutSeconds, 10);
}

// Every way a load can go wrong gives nothing, within the bounds.
TEST_F(URLLoadingTest, FailuresGiveNothing)
{
    serve("Layout.plist", plist);
    URLLoadLimits limits;
    limits.timeoutSeconds = 1;
    limits.maximumSize = 1000;
    limits.maximumRedirects = 3;

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(load("/_/hang", limits));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "the time-out ends the wait";

    EXPECT_FALSE(load("/_/big/1001", limits)) << "announced length past the cap";
    EXPECT_FALSE(load("/_/stream/5000", limits)) << "unannounced body past the cap";
    EXPECT_EQ(load("/_/stream/1000", limits)->size(), 1000u);
    EXPECT_FALSE(load("/_/redirect/4/Layout.plist", limits)) << "too many redirects";
    EXPECT_EQ(load("/_/redirect/3/Layout.plist", limits), plist);
    EXPECT_FALSE(load("/_/status/404", limits));
    EXPECT_FALSE(load("/_/status/500", limits));
    EXPECT_FALSE(load("/missing.plist", limits));
    EXPECT_FALSE(loadContentsOfURL(*NSURL::URLWithString("http://127.0.0.1:" + std::to_string(LoopbackHTTPServer::closedPort()) + "/"), limits));
    EXPECT_FALSE(loadContentsOfURL(*NSURL::URLWithString("ftp://127.0.0.1/file")));
    EXPECT_FALSE(NSDictionary::dictionaryWithContentsOfURL(*NSURL::URLWithString(server.url("/_/html"))));
}

// File URLs are device paths: read through the device root, never from
// this machine's own folders, and held to the size cap.
TEST_F(URLLoadingTest, FileURLsStayOnTheDevice)
{
    root.writeFile("/Library/Layout.plist", plist);
    EXPECT_EQ(loadContentsOfURL(*NSURL::fileURLWithPath("/Library/Layout.plist")), plist);
    EXPECT_TRUE(NSDictionary::dictionaryWithContentsOfURL(*NSURL::URLWithString("file:///Library/Layout.plist")));
    for (const char* outside : { "file:///../../../../etc/hostname", "file://elsewhere/Library/Layout.plist" }) {
        RefPtr<NSURL> url = NSURL::URLWithString(outside);
        EXPECT_FALSE(url && loadContentsOfURL(*url)) << outside;
    }
    URLLoadLimits small;
    small.maximumSize = 10;
    EXPECT_FALSE(loadContentsOfURL(*NSURL::fileURLWithPath("/Library/Layout.plist"), small));
    // A redirect may not lead from the network to any machine's files.
    EXPECT_FALSE(load("/_/location/file%3A%2F%2F%2Fetc%2Fhostname"));
    EXPECT_FALSE(load("/_/location/file%3A%2F%2F%2FLibrary%2FLayout.plist"));
    EXPECT_EQ(load("/_/location/" + server.url("/_/stream/3")), "xxx");
}
