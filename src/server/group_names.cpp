#include "server/group_names.h"

#include <cstdio>
#include <new>

namespace orv {

namespace {

constexpr int kDefaultNameNumbers = 268435455;  // "Group 1" up to below this number
constexpr WCHAR kDefaultNamePrefix[] = {'G', 'r', 'o', 'u', 'p', ' '};
constexpr size_t kPrefixLength = sizeof kDefaultNamePrefix / sizeof kDefaultNamePrefix[0];
constexpr size_t kMostDigits = 9;  // kDefaultNameNumbers has nine digits

WString DefaultNameOf(int number) {
  char text[32];
  std::snprintf(text, sizeof text, "Group %d", number);
  WString name;
  for (const char* c = text; *c != 0; ++c) name.push_back(static_cast<WCHAR>(*c));
  return name;
}

// The number n when `name` is exactly what DefaultNameOf(n) gives for a
// number it hands out (no sign, no leading zero), else 0.
int DefaultNumberOf(WStringView name) {
  if (name.size() <= kPrefixLength || name.size() > kPrefixLength + kMostDigits) return 0;
  if (name.substr(0, kPrefixLength) != WStringView(kDefaultNamePrefix, kPrefixLength)) return 0;
  if (name[kPrefixLength] == '0') return 0;
  long long number = 0;
  for (WCHAR c : name.substr(kPrefixLength)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number < kDefaultNameNumbers ? static_cast<int>(number) : 0;
}

}  // namespace

COPCGroup* GroupNameIndex::find(WStringView name) const {
  auto found = groupsByName_.find(WString(name));
  return found != groupsByName_.end() ? found->second : nullptr;
}

void GroupNameIndex::add(const WString& name, COPCGroup* group) {
  groupsByName_.emplace(name, group);
  const int number = DefaultNumberOf(name);
  if (number == 0) return;
  freedNumbers_.erase(number);
  if (number == nextNumber_) ++nextNumber_;
}

void GroupNameIndex::remove(const WString& name, const COPCGroup* group) noexcept {
  auto found = groupsByName_.find(name);
  if (found == groupsByName_.end() || found->second != group) return;
  groupsByName_.erase(found);
  const int number = DefaultNumberOf(name);
  if (number == 0 || number >= nextNumber_) return;
  try {
    freedNumbers_.insert(number);
  } catch (const std::bad_alloc&) {
    // Without room to note it, the walk starts again from the freed number:
    // every number below it is still carried or noted.
    nextNumber_ = number;
    freedNumbers_.erase(freedNumbers_.lower_bound(number), freedNumbers_.end());
  }
}

WString GroupNameIndex::defaultName() {
  if (!freedNumbers_.empty()) return DefaultNameOf(*freedNumbers_.begin());
  for (; nextNumber_ < kDefaultNameNumbers; ++nextNumber_) {
    WString name = DefaultNameOf(nextNumber_);
    if (groupsByName_.count(name) == 0) return name;
  }
  return OLESTR("No Default Group Names Available");
}

void GroupNameIndex::clear() noexcept {
  groupsByName_.clear();
  freedNumbers_.clear();
  nextNumber_ = 1;
}

}  // namespace orv
