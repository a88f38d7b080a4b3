/*
 * Checks the conversion of UTF-16 to UTF-8 through a table of pairs, then the runtime_error raised
 * for surrogates that form no pair.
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
  // A high surrogate at the end, a low one with no high before it, and a high one followed by an
  // ordinary letter.
  for (const std::u16string& bad :
       {std::u16string{char16_t(0xD800)}, std::u16string{u'a', char16_t(0xDC00)},
        std::u16string{char16_t(0xD83C), u'x'}}) {
    try {
      NarrowString(bad);
      // Reached only when the call returns normally, so a missing exception fails the test too.
      ADD_FAILURE() << "no error raised";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "Failed to calculate buffer size for conversion.");
    }
  }
}

}  // namespace
}  // namespace velmora
