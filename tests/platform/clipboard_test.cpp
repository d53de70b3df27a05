// Registered clipboard-format numbers: one number per name, whatever its case,
// for the life of the process, and only in the range of registered formats.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "orvane/platform.h"

namespace {

// Zero, the failure result, is outside this range, so the check covers both failure and a wrong
// number.
bool isRegisteredFormat(UINT format) {
  return format >= 0xC000 && format <= 0xFFFF;
}

TEST(ClipboardFormat, TheStreamFormatsHaveStableDistinctNumbers) {
  const LPCWSTR names[] = {OLESTR("OPCSTMFORMATDATA"), OLESTR("OPCSTMFORMATDATATIME"),
                           OLESTR("OPCSTMFORMATWRITECOMPLETE")};
  std::set<UINT> seen;
  for (LPCWSTR name : names) {
    const UINT format = RegisterClipboardFormatW(name);
    EXPECT_TRUE(isRegisteredFormat(format)) << format;
    EXPECT_EQ(RegisterClipboardFormatW(name), format) << "asked again";
    seen.insert(format);
  }
  // A set keeps equal numbers once, so two names sharing a number would leave fewer than three.
  EXPECT_EQ(seen.size(), 3u);
}

// One row of the table. name becomes part of the test's name, so it may hold only letters, digits
// and underscores.
struct NamePair {
  const char* name;
  LPCWSTR first;
  LPCWSTR second;
  bool same;
};

class ClipboardFormatNames : public ::testing::TestWithParam<NamePair> {};

// The range is asserted first; otherwise two failed registrations, both 0, would pass as a shared
// number.
TEST_P(ClipboardFormatNames, NumberIsSharedExactlyByEqualNames) {
  const NamePair& row = GetParam();
  const UINT first = RegisterClipboardFormatW(row.first);
  const UINT second = RegisterClipboardFormatW(row.second);
  ASSERT_TRUE(isRegisteredFormat(first));
  ASSERT_TRUE(isRegisteredFormat(second));
  // Checks both directions: equal names must share, and different names must not.
  EXPECT_EQ(first == second, row.same);
}

INSTANTIATE_TEST_SUITE_P(
    ClipboardFormat, ClipboardFormatNames,
    ::testing::Values(
        NamePair{"SameName", OLESTR("Orvane Format One"), OLESTR("Orvane Format One"), true},
        NamePair{"CaseDiffers", OLESTR("OrvaneFormatCase"), OLESTR("ORVANEFORMATCASE"), true},
        NamePair{"LatinLettersFold", OLESTR("Orvane\u00e9t\u00e9"), OLESTR("ORVANE\u00c9T\u00c9"), true},
        NamePair{"DifferentNames", OLESTR("OrvaneFormatA"), OLESTR("OrvaneFormatB"), false},
        NamePair{"PrefixIsNotTheName", OLESTR("OPCSTMFORMATDATA"), OLESTR("OPCSTMFORMATDATATIME"), false},
        NamePair{"TrailingSpaceCounts", OLESTR("OrvaneFormat"), OLESTR("OrvaneFormat "), false}),
    [](const ::testing::TestParamInfo<NamePair>& info) { return std::string(info.param.name); });

TEST(ClipboardFormat, NarrowAndWideNamesMeetInOneNumber) {
  EXPECT_EQ(RegisterClipboardFormatA("OrvaneNarrowFormat"),
            RegisterClipboardFormatW(OLESTR("orvanenarrowformat")));
}

TEST(ClipboardFormat, NoNameNoNumber) {
  EXPECT_EQ(RegisterClipboardFormatW(nullptr), 0u);
  EXPECT_EQ(RegisterClipboardFormatW(OLESTR("")), 0u);
  EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
}

// The first spelling is remembered for the whole process, so no other test may register this name
// earlier in different case.
TEST(ClipboardFormat, TheNumberGivesBackTheFirstSpelling) {
  const UINT format = RegisterClipboardFormatW(OLESTR("OrvaneSpelledThisWay"));
  ASSERT_TRUE(isRegisteredFormat(format));
  RegisterClipboardFormatW(OLESTR("ORVANESPELLEDTHISWAY"));
  WCHAR name[64] = {};
  const int length = GetClipboardFormatNameW(format, name, 64);
  // The returned length excludes the terminator. A failed call returns 0, which gives an empty
  // string and fails the comparison.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(name), static_cast<size_t>(length)),
            u"OrvaneSpelledThisWay");
}

// Threads racing to register the same new names all get the same numbers.
TEST(ClipboardFormatThreaded, ConcurrentRegistrationsAgree) {
  constexpr int kThreads = 8;
  constexpr int kNames = 50;
  // Every row has its full size before a thread starts. Each thread then writes only its own row,
  // so no lock is needed.
  std::vector<std::vector<UINT>> results(kThreads, std::vector<UINT>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      for (int n = 0; n < kNames; ++n) {
        // Same names in a different order on each thread.
        const int index = (n + t * 7) % kNames;
        WCHAR name[32] = {};
        const char* prefix = "OrvaneRace";
        int i = 0;
        for (; prefix[i]; ++i) name[i] = static_cast<WCHAR>(prefix[i]);
        // Two letters keep the 50 names distinct even when case is ignored: index 0 gives "Aa", 27
        // gives "Bb" and 49 gives "Bx".
        name[i++] = static_cast<WCHAR>('A' + index / 26);
        name[i++] = static_cast<WCHAR>('a' + index % 26);
        results[t][index] = RegisterClipboardFormatW(name);
      }
    });
  }
  // The results may be read only after every thread has finished writing.
  for (auto& thread : threads) thread.join();
  std::set<UINT> distinct(results[0].begin(), results[0].end());
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kNames));
  // Results are stored by name index, not by order of registration, so whole rows can be compared
  // directly.
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(results[t], results[0]) << "thread " << t;
}

}  // namespace
