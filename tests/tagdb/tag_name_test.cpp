#include "tagdb/tag_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using orv::TagName;
using WString = std::basic_string<WCHAR>;

WString Units(size_t count, WCHAR unit) {
  return WString(count, unit);
}

// Every text comes back exactly, whichever of the three forms keeps it: one
// byte per unit, UTF-16 inline, or a heap block.
TEST(TagNameTest, KeepsEveryTextExactly) {
  const WString cases[] = {
      WString(),
      OLESTR("Sig00013"),
      OLESTR("Sig100013"),                       // past the UTF-16 inline room, all below U+0100
      Units(TagName::kInlineNarrowUnits, 0xFF),  // the largest one-byte unit, at the limit
      Units(TagName::kInlineNarrowUnits + 1, 'x'),
      Units(TagName::kInlineUnits, 0x3A9),                       // Greek omega: UTF-16 inline
      Units(TagName::kInlineUnits + 1, 0x3A9),                   // on the heap
      WString(OLESTR("Pumpe")) + WCHAR(0x100) + OLESTR("Sued"),  // one unit above U+00FF
      Units(70000, 'a'),
  };
  for (const WString& text : cases) {
    TagName name;
    name.assign(text);
    EXPECT_EQ(WString(name.text()), text) << text.size();
    EXPECT_EQ(name.size(), text.size());
    EXPECT_FALSE(name.joined());
  }
}

// Replacing a name in any form by one in any other frees what the old one
// held (the sanitizer builds see a leak or a double free) and keeps the new.
TEST(TagNameTest, ReplacesAcrossForms) {
  const WString texts[] = {OLESTR("Tank"), OLESTR("Temperature9"), Units(40, 0x3A9), Units(3, 0x3A9)};
  for (const WString& first : texts) {
    for (const WString& second : texts) {
      TagName name;
      name.assign(first);
      name.assignJoined(second, '/');
      EXPECT_EQ(WString(name.text()), second);
      EXPECT_TRUE(name.joined());
      EXPECT_EQ(name.separator(), WCHAR('/'));
    }
  }
}

TEST(TagNameTest, KeepsASeparatorAbove0x7FAsItsLatin1Character) {
  TagName name;
  name.assignJoined(OLESTR("Flow"), static_cast<char>(0xA7));
  EXPECT_EQ(name.separator(), WCHAR(0xA7));
}

}  // namespace
