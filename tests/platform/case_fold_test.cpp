// One case folding for every name Orvane compares ignoring case: tag names,
// registry key names and clipboard-format names agree on every pair below,
// accented Greek letters included. On Windows the registry and the formats
// are the system's, so the same table also checks Orvane's folding against it.
#include "platform/case_fold.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/under_wine.h"
#include "support/temp_registry.h"
#include "tagdb/tag_names.h"

namespace orv::test {
namespace {

using Text = std::basic_string<WCHAR>;

struct FoldPair {
  const WCHAR* lower;
  const WCHAR* upper;
  // Wine's registry and atom table leave final sigma as it is; Unicode's
  // simple upper case of it is capital sigma, which is what Orvane folds to.
  bool systemMayDiffer = false;
};

const FoldPair kPairs[] = {
    {OLESTR("flow"), OLESTR("FLOW")},
    {OLESTR("\u00e4\u00f6\u00fc\u00e9\u00ff"), OLESTR("\u00c4\u00d6\u00dc\u00c9\u0178")},  // Latin-1
    {OLESTR("\u0101\u0107\u0142\u017e"), OLESTR("\u0100\u0106\u0141\u017d")},              // Latin Extended-A
    {OLESTR("\u03ac\u03ad\u03ae\u03af\u03cc\u03cd\u03ce"),
     OLESTR("\u0386\u0388\u0389\u038a\u038c\u038e\u038f")},                    // accented Greek
    {OLESTR("\u03ca\u03cb\u03b1\u03c9"), OLESTR("\u03aa\u03ab\u0391\u03a9")},  // Greek
    {OLESTR("\u03c2"), OLESTR("\u03a3"), true},                                // final sigma
    {OLESTR("\u0434\u0451\u0457"), OLESTR("\u0414\u0401\u0407")},              // Cyrillic
};

TEST(CaseFold, TagNamesFoldEveryPair) {
  for (const FoldPair& p : kPairs) {
    EXPECT_EQ(FoldText(p.lower), FoldText(p.upper));
    EXPECT_TRUE(EqualsIgnoringCase(p.lower, p.upper));
  }
  EXPECT_FALSE(EqualsIgnoringCase(OLESTR("\u00df"), OLESTR("SS"))) << "one unit never becomes two";
  EXPECT_EQ(FoldCase(0xD83D), 0xD83D) << "surrogates stay as they are";
}

// The pairs the system's own folding is checked against.
bool CheckedAgainstSystem(const FoldPair& p) {
  return !(p.systemMayDiffer && runningUnderWine());
}

TEST(CaseFold, ClipboardFormatNamesFoldLikeTagNames) {
  for (const FoldPair& p : kPairs) {
    if (!CheckedAgainstSystem(p)) continue;
    const Text lower = Text(OLESTR("OrvaneFold.")) + p.lower;
    const Text upper = Text(OLESTR("OrvaneFold.")) + p.upper;
    const UINT format = RegisterClipboardFormatW(upper.c_str());
    ASSERT_NE(format, 0u);
    EXPECT_EQ(RegisterClipboardFormatW(lower.c_str()), format) << &p - kPairs;
  }
}

TEST(CaseFold, RegistryKeyNamesFoldLikeTagNames) {
  TempRegistry registry;
  const Text base = OLESTR("Software\\OrvaneCaseFoldTest");
  for (const FoldPair& p : kPairs) {
    if (!CheckedAgainstSystem(p)) continue;
    HKEY created = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (base + OLESTR("\\") + p.upper).c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(created);
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, (base + OLESTR("\\") + p.lower).c_str(), 0, KEY_READ, &opened),
              ERROR_SUCCESS)
        << &p - kPairs;
    if (opened != nullptr) RegCloseKey(opened);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, (base + OLESTR("\\") + p.lower).c_str()), ERROR_SUCCESS);
  }
  RegDeleteKeyW(HKEY_CURRENT_USER, base.c_str());
}

}  // namespace
}  // namespace orv::test
