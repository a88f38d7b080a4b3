// NarrowString on Windows: WideCharToMultiByte to the ANSI code page. The
// test run uses code page 1252 (LANG=en_US.UTF-8 under Wine).
#include <windows.h>

#include <stdexcept>

#include "platform/text/text.h"
// GoogleTest after <windows.h>.
#include <gtest/gtest.h>

namespace velmora {
namespace {

TEST(NarrowStringWin32, ConvertsToTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the expectations below are those of code page 1252";
  struct Case {
    std::u16string wide;
    std::string narrow;
  };
  const Case cases[] = {
      {u"", ""},
      {u"COM3", "COM3"},
      {u"\\\\.\\COM3", "\\\\.\\COM3"},
      {u"C:\\films\\f\u00e9te.mkv", "C:\\films\\f\xe9te.mkv"},
      {u"\u20ac", "\x80"},                   // in 1252, outside Latin-1
      {u"\u4e00", "?"},                      // not in the code page: its default character
      {std::u16string(u"ab\0cd", 5), "ab"},  // ends at the terminator
      // The system converts an unpaired surrogate too (to the default
      // character): its size can be computed, so nothing is raised.
      {std::u16string{u'a', char16_t(0xD800)}, "a?"},
  };
  for (const Case& c : cases) {
    std::string narrow;
    EXPECT_NO_THROW(narrow = NarrowString(c.wide));
    EXPECT_EQ(narrow, c.narrow);
  }
}

// The system's texts in the ANSI code page come back as UTF-16.
TEST(WideStringWin32, ConvertsFromTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the expectations below are those of code page 1252";
  struct Case {
    std::string narrow;
    std::u16string wide;
  };
  const Case cases[] = {
      {"", u""},
      {"The system cannot find the file specified.", u"The system cannot find the file specified."},
      {"C:\\films\\f\xe9te.mkv", u"C:\\films\\f\u00e9te.mkv"},
      {"\x80", u"\u20ac"},
      {std::string("ab\0cd", 5), u"ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(WideString(c.narrow), c.wide) << c.narrow;
}

// Windows' conversion takes an unpaired surrogate; the test finds it all
// the same.
TEST(HasUnpairedSurrogateWin32, FindsWhatTheConversionTakes) {
  const std::u16string bad{u'a', char16_t(0xD800)};
  EXPECT_NO_THROW(NarrowString(bad));
  EXPECT_TRUE(HasUnpairedSurrogate(bad));
  EXPECT_FALSE(HasUnpairedSurrogate(u"a\U0001F3A5b"));
}

}  // namespace
}  // namespace velmora
