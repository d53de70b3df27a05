#include "tagdb/name_pattern.h"

#include <gtest/gtest.h>

namespace {

using orv::WString;

struct PatternCase {
  const WCHAR* pattern;
  const WCHAR* name;
  bool matches;
};

void PrintTo(const PatternCase& c, std::ostream* os) {
  auto narrow = [](const WCHAR* s) {
    std::string out;
    for (; *s != 0; ++s) out += (*s < 0x80) ? static_cast<char>(*s) : '~';
    return out;
  };
  *os << "'" << narrow(c.pattern) << "' against '" << narrow(c.name) << "'";
}

class MatchPatternTest : public ::testing::TestWithParam<PatternCase> {};

TEST_P(MatchPatternTest, MatchesTheWholeName) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(orv::MatchPattern(c.name, c.pattern), c.matches);
  // A pattern read once gives the same answer for every name it meets.
  const orv::NamePattern pattern(c.pattern);
  EXPECT_EQ(pattern.matches(c.name), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Elements, MatchPatternTest,
    ::testing::Values(
        // Plain characters; letter case counts.
        PatternCase{OLESTR("Temp"), OLESTR("Temp"), true}, PatternCase{OLESTR("temp"), OLESTR("Temp"), false},
        PatternCase{OLESTR("Temp"), OLESTR("Temp1"), false}, PatternCase{OLESTR(""), OLESTR(""), true},
        PatternCase{OLESTR(""), OLESTR("A"), false}, PatternCase{OLESTR("a]"), OLESTR("a]"), true},
        // ? takes one character, never the end of the name.
        PatternCase{OLESTR("T?mp"), OLESTR("Temp"), true}, PatternCase{OLESTR("T?mp"), OLESTR("Tmp"), false},
        PatternCase{OLESTR("?"), OLESTR(""), false},
        // * takes any run, none included, shortest first until the rest matches.
        PatternCase{OLESTR("*"), OLESTR(""), true}, PatternCase{OLESTR("**"), OLESTR(""), true},
        PatternCase{OLESTR("a*b"), OLESTR("ab"), true}, PatternCase{OLESTR("a*b"), OLESTR("axbyb"), true},
        PatternCase{OLESTR("a*b"), OLESTR("axbyc"), false}, PatternCase{OLESTR("*b*b"), OLESTR("abcb"), true},
        PatternCase{OLESTR("*.T*"), OLESTR("Plant.Area1.Temp"), true},
        PatternCase{OLESTR("T*"), OLESTR("Plant.Area1.Temp"), false},
        PatternCase{OLESTR("*?"), OLESTR(""), false},
        // # takes one decimal digit, of any script.
        PatternCase{OLESTR("#*"), OLESTR("7Up"), true}, PatternCase{OLESTR("#*"), OLESTR("Up7"), false},
        PatternCase{OLESTR("#"), OLESTR(""), false},
        PatternCase{OLESTR("#"), OLESTR("\u0663"), true},   // ARABIC-INDIC DIGIT THREE
        PatternCase{OLESTR("#"), OLESTR("\uff19"), true},   // FULLWIDTH DIGIT NINE
        PatternCase{OLESTR("#"), OLESTR("\u00b2"), false},  // superscript two is no decimal digit
        PatternCase{OLESTR("#"), OLESTR("\u0669\u0669"), false},
        // Lists and ranges.
        PatternCase{OLESTR("[A-C]*"), OLESTR("Area"), true},
        PatternCase{OLESTR("[A-C]*"), OLESTR("Plant"), false},
        PatternCase{OLESTR("[!A-C]*"), OLESTR("Plant"), true},
        PatternCase{OLESTR("[!A-C]*"), OLESTR("Area"), false},
        PatternCase{OLESTR("[xyz]"), OLESTR("y"), true}, PatternCase{OLESTR("[xyz]"), OLESTR(""), false},
        PatternCase{OLESTR("[!xyz]"), OLESTR(""), false}, PatternCase{OLESTR("[*?#]"), OLESTR("*"), true},
        PatternCase{OLESTR("[*?#]"), OLESTR("a"), false}, PatternCase{OLESTR("[[]"), OLESTR("["), true},
        PatternCase{OLESTR("[a!]"), OLESTR("!"), true}, PatternCase{OLESTR("[a-c-e]"), OLESTR("d"), true},
        PatternCase{OLESTR("[a-c-e]"), OLESTR("f"), false},
        PatternCase{OLESTR("[-c]"), OLESTR("a"), true},  // a leading '-' starts the range at 0
        PatternCase{OLESTR("[-c]"), OLESTR("d"), false}, PatternCase{OLESTR("[!-c]"), OLESTR("d"), true},
        PatternCase{OLESTR("[]"), OLESTR("a"), false},  // the empty list matches nothing
        PatternCase{OLESTR("[]a]"), OLESTR("a]"), false}, PatternCase{OLESTR("[!]"), OLESTR("a"), true},
        PatternCase{OLESTR("[!]"), OLESTR(""), false},
        // A range up to the ']' fails the whole match, in both kinds of list.
        PatternCase{OLESTR("[a-]"), OLESTR("a"), false}, PatternCase{OLESTR("[!a-]"), OLESTR("x"), false},
        PatternCase{OLESTR("*|[a-]"), OLESTR("x|a"), false},
        // A pattern that ends inside a list matches nothing and reads nothing past its end.
        PatternCase{OLESTR("Temp["), OLESTR("Temp"), false},
        PatternCase{OLESTR("Temp["), OLESTR("Temp["), false}, PatternCase{OLESTR("[abc"), OLESTR("a"), false},
        PatternCase{OLESTR("*[!"), OLESTR("x"), false}, PatternCase{OLESTR("["), OLESTR(""), false}));

// Every 16-bit character of a filter stands for itself: keeping only its low
// byte would turn U+00FC into U+FFFC and U+6E29 into ')'.
INSTANTIATE_TEST_SUITE_P(
    BeyondAscii, MatchPatternTest,
    ::testing::Values(PatternCase{OLESTR("M\u00fchle*"), OLESTR("M\u00fchle.Temp"), true},
                      PatternCase{OLESTR("\u00fc"), OLESTR("\ufffc"), false},
                      PatternCase{OLESTR("*\u00b0C"), OLESTR("Oven.Temp\u00b0C"), true},
                      PatternCase{OLESTR("\u6e29\u5ea6.*"), OLESTR("\u6e29\u5ea6.PV"), true},
                      PatternCase{OLESTR("\u6e29"), OLESTR(")"), false},
                      PatternCase{OLESTR("[\u00c0-\u00ff]?\u00e9"), OLESTR("\u00e9t\u00e9"), true},
                      PatternCase{OLESTR("[!\u0400-\u04ff]*"), OLESTR("\u0414\u0430"), false},
                      PatternCase{OLESTR("?"), OLESTR("\u6e29"), true}));

// Filters far beyond any fixed working size are matched whole.
TEST(LongPatternTest, IsMatchedWhole) {
  const WString head(79, 'A');
  const WString pattern = head + WString(21, 'B');
  EXPECT_TRUE(orv::MatchPattern(pattern, pattern));
  EXPECT_FALSE(orv::MatchPattern(head, pattern));  // a pattern cut to 79 characters would match this
  EXPECT_FALSE(orv::MatchPattern(head + WString(21, 'C'), pattern));

  const WString huge(65536, 'x');
  EXPECT_TRUE(orv::MatchPattern(huge, huge));
  EXPECT_TRUE(orv::MatchPattern(huge, OLESTR("x*x")));
  EXPECT_FALSE(orv::MatchPattern(huge, huge + OLESTR("[")));
}

// Many stars against a long name that almost matches: the answer comes
// without trying every way of sharing the name among the stars.
TEST(LongPatternTest, ManyStarsStayPolynomial) {
  const WString name(20000, 'a');
  WString pattern;
  for (int i = 0; i < 40; ++i) pattern += OLESTR("*a");
  EXPECT_TRUE(orv::MatchPattern(name, pattern));
  EXPECT_FALSE(orv::MatchPattern(name, pattern + OLESTR("b")));
}

}  // namespace
