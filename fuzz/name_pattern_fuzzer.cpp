// Browse filters: MatchPattern over any pattern and name, well formed or not
// (lists left open, ranges up to their ']', 16-bit units of every kind).
//
// Checked besides memory safety: '*' matches every name; a name matches
// itself when it holds none of the pattern characters; a pattern that
// matches a name still matches with '*' put in front of it or behind it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>

#include "tagdb/name_pattern.h"

namespace {

using orv::WString;

// Pattern characters, digits of two scripts, letters beyond Latin-1 and a
// few plain ones.
constexpr char16_t kUnits[] = u"*?#[]!-aAzZ09\u0660\u0669\u00FC\u00DC\u6E29\u00B0.";

WString Text(FuzzedDataProvider& in) {
  WString text(in.ConsumeIntegralInRange<size_t>(0, 40), u'a');
  for (char16_t& unit : text)
    unit = in.ConsumeBool() ? in.PickValueInArray(kUnits) : in.ConsumeIntegral<char16_t>();
  return text;
}

bool HasPatternCharacters(const WString& text) {
  return text.find_first_of(u"*?#[") != WString::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const WString pattern = Text(in);
  const WString name = Text(in);
  const bool matches = orv::MatchPattern(name, pattern);
  if (!orv::MatchPattern(name, u"*")) std::abort();
  if (!HasPatternCharacters(name) && !orv::MatchPattern(name, name)) std::abort();
  if (matches && !orv::MatchPattern(name, u"*" + pattern)) std::abort();
  if (matches && !orv::MatchPattern(name, pattern + u"*")) std::abort();
  return 0;
}
