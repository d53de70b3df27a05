#include "tagdb/name_pattern.h"

#include <algorithm>
#include <iterator>

namespace orv {

namespace {

// The first code unit of every run of ten decimal digits in the 16-bit range.
constexpr uint16_t kDigitRunStarts[] = {
    0x0030, 0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66,
    0x0DE6, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x1090, 0x17E0, 0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50,
    0x1BB0, 0x1C40, 0x1C50, 0xA620, 0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10,
};

}  // namespace

bool IsDecimalDigit(WCHAR c) {
  const auto unit = static_cast<uint16_t>(c);
  if (unit < 0x80) return unit >= '0' && unit <= '9';
  // The last run starting at or below `unit`.
  const uint16_t* after = std::upper_bound(std::begin(kDigitRunStarts), std::end(kDigitRunStarts), unit);
  return unit - *(after - 1) < 10;
}

NamePattern::NamePattern(WStringView pattern) {
  size_t at = 0;
  while (at < pattern.size()) {
    const WCHAR c = pattern[at++];
    Element element{Kind::kLiteral, c, 0, 0};
    if (c == '?') {
      element.kind = Kind::kAnyOne;
    } else if (c == '#') {
      element.kind = Kind::kDigit;
    } else if (c == '*') {
      // A run of stars is one star.
      if (!elements_.empty() && elements_.back().kind == Kind::kAnyRun) continue;
      element.kind = Kind::kAnyRun;
    } else if (c == '[') {
      element.kind = Kind::kInList;
      if (at < pattern.size() && pattern[at] == '!') {
        element.kind = Kind::kNotInList;
        ++at;
      }
      if (!readList(pattern, &at, &element)) {
        matchesNothing_ = true;
        return;
      }
    }
    elements_.push_back(element);
  }
}

bool NamePattern::readList(WStringView pattern, size_t* at, Element* element) {
  const size_t close = pattern.find(static_cast<WCHAR>(']'), *at);
  if (close == WStringView::npos) return false;  // the pattern ends inside the list
  const WStringView list = pattern.substr(*at, close - *at);
  element->firstRange = static_cast<uint32_t>(ranges_.size());
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] != '-') {
      ranges_.push_back(Range{list[i], list[i]});
      continue;
    }
    if (i + 1 == list.size()) return false;  // the range would end at the ']'
    const WCHAR low = i == 0 ? static_cast<WCHAR>(0) : list[i - 1];
    ranges_.push_back(Range{low, list[i + 1]});
  }
  element->rangeCount = static_cast<uint32_t>(ranges_.size()) - element->firstRange;
  *at = close + 1;
  return true;
}

bool NamePattern::matchesOne(const Element& element, WCHAR c) const {
  switch (element.kind) {
    case Kind::kLiteral:
      return c == element.literal;
    case Kind::kAnyOne:
      return true;
    case Kind::kDigit:
      return IsDecimalDigit(c);
    case Kind::kInList:
    case Kind::kNotInList: {
      const Range* first = ranges_.data() + element.firstRange;
      const bool inList = std::any_of(first, first + element.rangeCount,
                                      [c](const Range& r) { return c >= r.low && c <= r.high; });
      return inList == (element.kind == Kind::kInList);
    }
    case Kind::kAnyRun:
      break;
  }
  return false;
}

// Every element but '*' takes exactly one character, so trying the runs of a
// star shortest first needs to remember only the last star: when the elements
// after it fail, that star takes one character more and the match resumes
// behind it. An earlier star never needs to take more, because the last one
// can absorb whatever it would have. No recursion, no exponential cases.
bool NamePattern::matches(WStringView name) const {
  if (matchesNothing_) return false;
  const size_t count = elements_.size();
  size_t element = 0;
  size_t at = 0;
  size_t afterStar = count + 1;  // none yet
  size_t starTakesUpTo = 0;      // the name position the last star's run ends at
  while (at < name.size()) {
    if (element < count && elements_[element].kind == Kind::kAnyRun) {
      afterStar = ++element;
      starTakesUpTo = at;
      continue;
    }
    if (element < count && matchesOne(elements_[element], name[at])) {
      ++element;
      ++at;
      continue;
    }
    if (afterStar > count) return false;
    element = afterStar;
    at = ++starTakesUpTo;
  }
  while (element < count && elements_[element].kind == Kind::kAnyRun) ++element;
  return element == count;
}

bool MatchPattern(WStringView name, WStringView pattern) {
  return NamePattern(pattern).matches(name);
}

}  // namespace orv
