// Item-ID naming: splitting a name at the qualifier character, joining an
// access path to an item ID, and the letter-case rule of every name
// comparison in the address space.
#pragma once

#include <string_view>
#include <vector>

#include "platform/case_fold.h"
#include "tagdb/process_tag.h"

namespace orv {

using WStringView = std::basic_string_view<WCHAR>;

// The qualifier is one 8-bit character. Bytes above 0x7F are taken as the
// Latin-1 character of that value (U+0080 to U+00FF) everywhere a name is
// split, joined or built, so that splitting and browsing always agree.
inline WCHAR QualifierChar(char qualifier) {
  return static_cast<WCHAR>(static_cast<unsigned char>(qualifier));
}

// The components of `name`, separated by `qualifier`. An empty remainder ends
// the name: "A." gives {A}, ".A" gives {"", A}, "A..B" gives {A, "", B}, the
// empty name gives none. The views point into `name`.
std::vector<WStringView> SplitItemId(WStringView name, WCHAR qualifier);

// The components of an item ID that lead to its last one (the first n-1 of
// the n that SplitItemId gives), one at a time and without allocating: the
// path a lookup walks before it compares the full name.
class BranchComponents {
 public:
  BranchComponents(WStringView name, WCHAR qualifier) : rest_(name), qualifier_(qualifier) {}
  // The next branch component; false when only the last component is left.
  bool next(WStringView* component) {
    const size_t at = rest_.find(qualifier_);
    if (at == WStringView::npos || at + 1 == rest_.size()) return false;
    *component = rest_.substr(0, at);
    rest_.remove_prefix(at + 1);
    return true;
  }
  // What next() has not given yet: once it returns false, the last component.
  WStringView rest() const { return rest_; }

 private:
  WStringView rest_;
  WCHAR qualifier_;
};

// The full item ID of `itemId` under the access path `path`: the ID alone when
// the path is empty, else the path and the ID with one qualifier between them
// (none added when the path already ends with it).
WString JoinItemId(WStringView path, WStringView itemId, WCHAR qualifier);

// Letter case is ignored in every name comparison: both sides are folded with
// the library's one case folding (platform/case_fold.h).
bool EqualsIgnoringCase(WStringView a, WStringView b);

// True when a search among the children of `node`'s parent for `name`
// finds `node`, letter case ignored: a tag is found by its item ID, a branch
// by its component.
bool KeyMatches(const CProcessTag& node, WStringView name);

}  // namespace orv
