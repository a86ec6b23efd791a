#include "model/QVLayoutPlacement.h"
#include "model/tests/support/ModelTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qv;
using qv::testing::iconEntry;
using qv::testing::ScopedDeviceProfile;

namespace {

std::string repeated(const std::string& text, size_t times)
{
    std::string result;
    for (size_t i = 0; i < times; ++i)
        result += text;
    return result;
}

// Whether a name is whole UTF-8: no character cut.
bool isWholeUTF8(const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xe ? 3 : lead >> 3 == 0x1e ? 4 : 0;
        if (length == 0 || at + length > text.size())
            return false;
        for (size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        }
        at += length;
    }
    return true;
}

// A layout of the origins keys given, each with one icon.
Ref<NSDictionary> layoutWithKeys(const std::vector<std::string>& keys)
{
    auto layout = NSDictionary::create({ { "QV", true } });
    for (const std::string& key : keys)
        layout->setObject(NSArray::create({ iconEntry(10, 20) }), key);
    return layout;
}

} // namespace

// The numbered names beside another's file: the number before the last
// extension; a name too long for the number gives up whole characters from
// the end of its stem, however many bytes they are, so that the file system
// takes it; the extension stays.
TEST(NumberedLayoutFileName, FitsTheFileSystemAndCutsNoCharacter)
{
    const std::string longest = std::string(249, 'L') + ".plist";
    const std::string accented = "A" + repeated("\xC3\xA9", 124) + ".plist"; // the limit falls inside an "é"
    const std::string euros = repeated("\xE2\x82\xAC", 83) + ".plist";
    const std::string emoji = "ab" + repeated("\xF0\x9F\x98\x80", 61) + ".plist";
    const struct {
        const char* what;
        std::string name;
        int number;
        std::optional<std::string> numbered;
    } cases[] = {
        { "a short name", "Blue.plist", 2, "Blue(2).plist" },
        { "a name ending in its extension twice", "Notes.plist.plist", 1, "Notes.plist(1).plist" },
        { "a name without extension", "Readme", 3, "Readme(3)" },
        { "the longest name", longest, 1, std::string(246, 'L') + "(1).plist" },
        { "the longest name, a number of two digits", longest, 12, std::string(245, 'L') + "(12).plist" },
        { "a name that fits with its number", std::string(246, 'L') + ".plist", 9, std::string(246, 'L') + "(9).plist" },
        { "two-byte characters", accented, 1, "A" + repeated("\xC3\xA9", 122) + "(1).plist" },
        { "three-byte characters", euros, 1, repeated("\xE2\x82\xAC", 82) + "(1).plist" },
        { "four-byte characters", emoji, 1, "ab" + repeated("\xF0\x9F\x98\x80", 61) + "(1).plist" },
        { "four-byte characters, a longer number", emoji, 100, "ab" + repeated("\xF0\x9F\x98\x80", 60) + "(100).plist" },
        { "an extension the number cannot stand beside", "a." + std::string(252, 'x'), 1, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), QVMaximumFileNameLength);
        const std::optional<std::string> numbered = numberedLayoutFileName(c.name, c.number);
        EXPECT_EQ(numbered, c.numbered);
        if (numbered) {
            EXPECT_LE(numbered->size(), QVMaximumFileNameLength);
            EXPECT_TRUE(isWholeUTF8(*numbered));
        }
    }
}

// The overwrite question says what the file at the name holds and the
// layout replacing it does not: a half of this device's layout (also in an
// older key form the reader would move there), other devices' layouts, whole
// or a half of them. What the replacement holds too is not lost.
TEST(OverwriteQuestion, SaysWhatWillBeLost)
{
    ScopedDeviceProfile device { "iphone-4" };
    const std::string asked = "File already exists, are you sure you want to overwrite?";
    const std::vector<std::string> both = { "Origins-4Inch", "Origins-4Inch-Landscape" };
    const struct {
        const char* what;
        std::vector<std::string> existing;
        std::vector<std::string> replacement;
        std::string message;
    } cases[] = {
        { "the same halves", both, both, asked },
        { "a portrait save over both halves", both, { "Origins-4Inch" }, asked + " Its landscape half will be lost." },
        { "a landscape save over both halves", both, { "Origins-4Inch-Landscape" }, asked + " Its portrait half will be lost." },
        { "a landscape half in an older form", { "Origins-4Inch", "Origins-Tall-Landscape" }, { "Origins-4Inch" },
            asked + " Its landscape half will be lost." },
        { "a portrait half in the bare older form", { "Origins", "Origins-4Inch-Landscape" }, { "Origins-4Inch-Landscape" },
            asked + " Its portrait half will be lost." },
        { "another device's layout", { "Origins-4Inch", "Origins-iPad", "Origins-iPad-Landscape" }, { "Origins-4Inch" },
            asked + " Its layout for the iPad will be lost." },
        { "another device's only half", { "Origins-4Inch", "Origins-iPad-Landscape" }, { "Origins-4Inch" },
            asked + " Its layout for the iPad will be lost." },
        { "a half and other devices' layouts", { "Origins-4Inch", "Origins-4Inch-Landscape", "Origins-3_5Inch", "Origins-iPad" },
            { "Origins-4Inch" }, asked + " Its landscape half and its layouts for the 3.5-inch iPhone and the iPad will be lost." },
        { "every other device", { "Origins-4Inch", "Origins-3_5Inch", "Origins-4_7Inch", "Origins-5_5Inch-Landscape", "Origins-iPad" },
            { "Origins-4Inch" },
            asked + " Its layouts for the 3.5-inch iPhone, the 4.7-inch iPhone, the 5.5-inch iPhone and the iPad will be lost." },
        { "a half of another device's layout", { "Origins-4Inch", "Origins-iPad", "Origins-iPad-Landscape" }, { "Origins-4Inch", "Origins-iPad" },
            asked + " Its landscape half for the iPad will be lost." },
        { "other devices' layouts the replacement holds too", { "Origins-4Inch", "Origins-iPad" }, { "Origins-4Inch", "Origins-iPad" }, asked },
        { "nothing of this device's in the file", { "Origins-iPad" }, both, asked + " Its layout for the iPad will be lost." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(overwriteQuestionMessage(layoutWithKeys(c.existing), layoutWithKeys(c.replacement)), c.message);
    }
    EXPECT_EQ(overwriteQuestionMessage(nullptr, layoutWithKeys(both)), asked) << "a file that could not be read: no word on what it held";
}
