// The name patterns clients filter browse listings with. Letter case always
// counts. Elements:
//   ?          any one character (never the end of the name)
//   *          any run of characters, none included
//   #          one decimal digit
//   [list]     one character in the list; [!list] one character not in it
//   other      that same character
// A list ends at the first ']' after the '[' (after the "[!"); inside it
// every character stands for itself and '-' joins the characters before and
// after it into an inclusive range of 16-bit values (a leading '-' starts
// its range at 0). "[]" matches nothing, "[!]" any one character.
//
// Every 16-bit character of a filter is kept as it is, so names with
// characters above U+007F (accented letters, degree signs, Asian names) match
// themselves, and filters of any length are matched whole: nothing is cut to
// a fixed working size.
#pragma once

#include <cstdint>
#include <vector>

#include "tagdb/tag_names.h"

namespace orv {

// A pattern read once, matched against many names.
class NamePattern {
 public:
  explicit NamePattern(WStringView pattern);

  // True when the whole of `name` matches. Time is at most proportional to
  // the product of the two lengths, whatever the pattern.
  bool matches(WStringView name) const;
  // True when every name matches ("*"): a listing need not build the names
  // it would match.
  bool matchesEverything() const {
    return !matchesNothing_ && elements_.size() == 1 && elements_[0].kind == Kind::kAnyRun;
  }

 private:
  enum class Kind : uint8_t { kLiteral, kAnyOne, kAnyRun, kDigit, kInList, kNotInList };
  struct Element {
    Kind kind;
    WCHAR literal;        // kLiteral
    uint32_t firstRange;  // kInList, kNotInList: their ranges in ranges_
    uint32_t rangeCount;
  };
  struct Range {
    WCHAR low;
    WCHAR high;
  };

  // Reads the list that starts after "[" or "[!" at `at`; false when it has
  // no closing ']' or a range whose upper end would be the ']'.
  bool readList(WStringView pattern, size_t* at, Element* element);
  bool matchesOne(const Element& element, WCHAR c) const;

  std::vector<Element> elements_;
  std::vector<Range> ranges_;
  // A pattern that ends inside a list, or holds a range with no upper end,
  // matches no name at all.
  bool matchesNothing_ = false;
};

// True when `name` matches `pattern` (read on every call; a NamePattern
// serves many names).
bool MatchPattern(WStringView name, WStringView pattern);

// The digit test of '#': the decimal digits of every script in the 16-bit
// range (Unicode's decimal-digit category), by a table of Orvane's own so
// that both builds agree; the C run times' wide-character digit tests differ
// beyond '0' to '9'.
bool IsDecimalDigit(WCHAR c);

}  // namespace orv
