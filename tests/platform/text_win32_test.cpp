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

}  // namespace
}  // namespace velmora
