// Item-ID names and the address space: splitting, joining and comparing
// names, and creating, finding and removing tags under changing qualifiers
// and name-hash sizes.
//
// Two address spaces take the same operations, one with the name hash and
// one without; the hash is only an accelerator, so every result must be the
// same in both. Checked besides: BranchComponents gives exactly the first
// n-1 components SplitItemId gives; joining a path puts one qualifier
// between path and ID; case-insensitive equality is symmetric and reflexive;
// a created tag resolves by its handle to its name, a removed one never
// again; both spaces hold the same number of tags.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

#include "tagdb/address_space.h"

namespace {

using orv::AddressSpace;
using orv::WString;
using orv::WStringView;

// Units names are made of: letters of both cases (with their Latin-1, Greek
// and Cyrillic partners), qualifier candidates and a few others.
constexpr char16_t kUnits[] = u"aAbBzZ09._/:\\ \u00E9\u00C9\u00FF\u0178\u03C3\u03C2\u03A3\u0430\u0410\u0131I";
constexpr char kQualifiers[] = {'.', '/', ':', '_', 'a', '\xE9', 0};

WString Name(FuzzedDataProvider& in) {
  WString name(in.ConsumeIntegralInRange<size_t>(0, 24), u'a');
  for (char16_t& unit : name)
    unit = in.ConsumeBool() ? in.PickValueInArray(kUnits) : in.ConsumeIntegral<char16_t>();
  return name;
}

void CheckNameRules(WStringView name, WCHAR qualifier) {
  const std::vector<WStringView> parts = orv::SplitItemId(name, qualifier);
  orv::BranchComponents branches(name, qualifier);
  WStringView branch;
  size_t index = 0;
  while (branches.next(&branch)) {
    if (index + 1 >= parts.size() || branch != parts[index]) std::abort();
    ++index;
  }
  if (!parts.empty() && index + 1 != parts.size()) std::abort();
  const WString joined = orv::JoinItemId(WStringView(u"Path"), name, qualifier);
  if (joined.compare(0, 5, WString(u"Path") + qualifier) != 0 || WStringView(joined).substr(5) != name)
    std::abort();
}

void CheckCaseRules(WStringView a, WStringView b) {
  if (orv::EqualsIgnoringCase(a, b) != orv::EqualsIgnoringCase(b, a)) std::abort();
  if (!orv::EqualsIgnoringCase(a, a)) std::abort();
}

// The two spaces answer alike: both nothing, or nodes of the same name and handle.
void SameNode(const orv::CProcessTag* hashed, const orv::CProcessTag* plain) {
  if ((hashed == nullptr) != (plain == nullptr)) std::abort();
  if (hashed != nullptr && (hashed->handle != plain->handle || hashed->itemId() != plain->itemId()))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  AddressSpace hashed;
  AddressSpace plain;
  hashed.setTableSize(in.ConsumeIntegralInRange<DWORD>(6, 64));
  std::vector<DWORD> live;
  std::vector<DWORD> removed;
  VARIANT value;
  VariantInit(&value);
  for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange(0, 9)) {
      case 0:
      case 1:
      case 2: {
        const WString name = Name(in);
        CheckNameRules(name, hashed.qualifierChar());
        const DWORD a = hashed.createTag(name, value, 0xC0, false);
        const DWORD b = plain.createTag(name, value, 0xC0, false);
        if (a != b) std::abort();
        if (a == orv::kNoTagHandle) break;
        live.push_back(a);
        if (hashed.resolve(a) == nullptr || hashed.resolve(a)->itemId() != name) std::abort();
        break;
      }
      case 3:
      case 4: {
        const WString path = in.ConsumeBool() ? WString() : Name(in);
        const WString id = Name(in);
        SameNode(hashed.lookup(path, id), plain.lookup(path, id));
        break;
      }
      case 5:
        if (!live.empty()) {
          const size_t pick = in.ConsumeIntegralInRange<size_t>(0, live.size() - 1);
          const bool a = hashed.removeTag(live[pick]) != nullptr;
          const bool b = plain.removeTag(live[pick]) != nullptr;
          if (a != b) std::abort();
          // Removing a tag removes the tags below it: their handles die too.
          removed.push_back(live[pick]);
          live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
        }
        break;
      case 6: {
        const char q = in.PickValueInArray(kQualifiers);
        if (q != 0) {
          hashed.setQualifier(q);
          plain.setQualifier(q);
        }
        break;
      }
      case 7:
        hashed.setTableSize(in.ConsumeIntegralInRange<DWORD>(0, 200));
        if (hashed.tableSize() == 0) hashed.setTableSize(7);  // keep one space hashed
        break;
      case 8:
        CheckCaseRules(Name(in), Name(in));
        break;
      default:
        for (DWORD handle : live) SameNode(hashed.resolve(handle), plain.resolve(handle));
        break;
    }
  }
  for (DWORD handle : removed) {
    if (hashed.resolve(handle) != nullptr || plain.resolve(handle) != nullptr) std::abort();
  }
  if (hashed.tagCount() != plain.tagCount()) std::abort();
  return 0;
}
