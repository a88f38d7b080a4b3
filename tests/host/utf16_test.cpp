// The demo host hands the library UTF-16 text made from UTF-8 arguments, and
// turns the library's UTF-16 messages into UTF-8.
#include "utf16.h"

#include <gtest/gtest.h>

namespace {

using velmora::play::Utf16ToUtf8;
using velmora::play::Utf8ToUtf16;

struct GoodCase {
  const char* utf8;
  std::u16string utf16;
};

TEST(HostUtf16, ConvertsEveryLengthOfSequence) {
  const GoodCase cases[] = {
      {"", u""},
      {"movie.mp4", u"movie.mp4"},
      {"caf\xC3\xA9", u"caf\u00E9"},                                  // two bytes
      {"\xE2\x82\xAC 3D", u"\u20AC 3D"},                              // three bytes
      {"\xEF\xBF\xBD", u"\uFFFD"},                                    // highest below the pairs
      {"\xF0\x9F\x8E\xAC.mkv", std::u16string(u"\xD83C\xDFAC.mkv")},  // U+1F3AC: a pair
      {"\xF4\x8F\xBF\xBF", std::u16string(u"\xDBFF\xDFFF")},          // U+10FFFF
      {"\xF0\x90\x80\x80", std::u16string(u"\xD800\xDC00")},          // U+10000
  };
  for (const GoodCase& c : cases) {
    const auto converted = Utf8ToUtf16(c.utf8);
    ASSERT_TRUE(converted.has_value()) << c.utf8;
    EXPECT_EQ(*converted, c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << "and back";
  }
}

TEST(HostUtf16, AnUnpairedSurrogateBecomesTheReplacementCharacter) {
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xDC00)}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{char16_t(0xD83C)}), "\xEF\xBF\xBD");
}

TEST(HostUtf16, RejectsTextThatIsNotUtf8) {
  const char* const cases[] = {
      "\x80",              // continuation byte without a lead
      "ab\xC3",            // truncated two-byte sequence
      "\xE2\x82",          // truncated three-byte sequence
      "\xE2\x28\xA1",      // lead followed by a plain byte
      "\xC0\xAF",          // overlong '/'
      "\xE0\x80\xAF",      // overlong '/' in three bytes
      "\xED\xA0\x80",      // an encoded surrogate
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xFF",              // never valid
  };
  for (const char* c : cases) EXPECT_FALSE(Utf8ToUtf16(c).has_value()) << testing::PrintToString(c);
}

}  // namespace
