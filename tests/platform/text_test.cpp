/*
 * Pins down the text conversions between UTF-16 and UTF-8 by exact expected bytes and code units.
 * The two directions treat bad input differently: narrowing throws on an unpaired surrogate, while
 * widening puts U+FFFD in its place and carries on.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace velmora {
namespace {

TEST(NarrowString, ConvertsToUtf8) {
  struct Case {
    std::u16string wide;
    std::string narrow;
  };
  // The explicit length 5 carries the embedded terminator into the string; built from the bare
  // literal, it would already stop at "ab".
  const Case cases[] = {
      {u"", ""},
      {u"COM3", "COM3"},
      {u"/tmp/f\u00e9te.mkv", "/tmp/f\xc3\xa9te.mkv"},
      {u"\u20ac", "\xe2\x82\xac"},
      {u"\U0001F3A5", "\xf0\x9f\x8e\xa5"},   // surrogate pair
      {std::u16string(u"ab\0cd", 5), "ab"},  // ends at the terminator
  };
  for (const Case& c : cases) EXPECT_EQ(NarrowString(c.wide), c.narrow);
}

TEST(NarrowString, UnpairedSurrogateCannotBeSized) {
  for (const std::u16string& bad :
       {std::u16string{char16_t(0xD800)}, std::u16string{u'a', char16_t(0xDC00)},
        std::u16string{char16_t(0xD83C), u'x'}}) {
    try {
      NarrowString(bad);
      // Records the failure without leaving the loop, so the remaining strings are still tried.
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Failed to calculate buffer size for conversion.");
    }
  }
}

// The system's texts come back as UTF-16, each byte that is not well-formed
// UTF-8 as U+FFFD, and the text ends at its first terminator.
TEST(WideString, ConvertsFromUtf8) {
  struct Case {
    std::string narrow;
    std::u16string wide;
  };
  // "a\xff" and "b" are separate literals because a hex escape would take the b as another digit.
  const Case cases[] = {
      {"", u""},
      {"No such file or directory", u"No such file or directory"},
      {"/tmp/f\xc3\xa9te.mkv", u"/tmp/f\u00e9te.mkv"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"\xf0\x9f\x8e\xa5", u"\U0001F3A5"},  // a surrogate pair
      {std::string("ab\0cd", 5), u"ab"},
      {"a\xff"
       "b",
       u"a\ufffd"
       "b"},                                              // no UTF-8 byte
      {"a\xc3", u"a\ufffd"},                              // cut short
      {"\xc0\xaf", u"\ufffd\ufffd"},                      // overlong '/'
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},            // a surrogate's code
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},  // past U+10FFFF
      {"\x80x", u"\ufffdx"},                              // a stray continuation byte
  };
  for (const Case& c : cases) EXPECT_EQ(WideString(c.narrow), c.wide) << c.narrow;
}

TEST(WideString, GivesBackWhatNarrowStringMade) {
  // These characters take one, two, three and four bytes in UTF-8.
  const std::u16string texts[] = {u"COM3", u"/tmp/f\u00e9te \u4e00\U0001F3A5.mkv"};
  for (const std::u16string& text : texts) EXPECT_EQ(WideString(NarrowString(text)), text);
}

TEST(HasUnpairedSurrogate, FindsASurrogateWithoutItsPartner) {
  EXPECT_FALSE(HasUnpairedSurrogate(u""));
  EXPECT_FALSE(HasUnpairedSurrogate(u"plain"));
  // U+1F3A5 is stored as 0xD83C 0xDFA5, a high half followed by its low half.
  EXPECT_FALSE(HasUnpairedSurrogate(u"a\U0001F3A5b"));
  EXPECT_TRUE(HasUnpairedSurrogate(std::u16string{char16_t(0xD800)}));
  EXPECT_TRUE(HasUnpairedSurrogate(std::u16string{u'a', char16_t(0xDC00)}));
  EXPECT_TRUE(HasUnpairedSurrogate(std::u16string{char16_t(0xD83C), u'x'}));
  // Both halves are present but in the wrong order, so neither counts as paired.
  EXPECT_TRUE(HasUnpairedSurrogate(std::u16string{char16_t(0xDC00), char16_t(0xD800)}));
}

}  // namespace
}  // namespace velmora
