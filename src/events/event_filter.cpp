#include "events/event_filter.h"

#include <algorithm>

#include "core/boundary.h"

namespace orv {
namespace {

bool HasWildcard(WStringView text) {
  return std::any_of(text.begin(), text.end(),
                     [](WCHAR c) { return c == '*' || c == '?' || c == '#' || c == '['; });
}

std::vector<WString> Texts(DWORD count, const LPWSTR* texts) {
  std::vector<WString> copies;
  copies.reserve(count);
  for (DWORD i = 0; i < count; ++i) copies.push_back(TextOf(texts[i]));
  return copies;
}

}  // namespace

bool IsKnownCategory(DWORD category) {
  return category == kCategorySystemMessage || category == kCategoryLevel || category == kCategoryDiscrete;
}

HRESULT EventFilter::assign(DWORD eventTypes, DWORD categoryCount, const DWORD* categories, DWORD lowSeverity,
                            DWORD highSeverity, DWORD areaCount, const LPWSTR* areas, DWORD sourceCount,
                            const LPWSTR* sources, WCHAR qualifier) {
  if ((eventTypes & ~static_cast<DWORD>(OPC_ALL_EVENTS)) != 0 || lowSeverity > highSeverity)
    return E_INVALIDARG;
  for (DWORD i = 0; i < categoryCount; ++i) {
    if (!IsKnownCategory(categories[i])) return E_INVALIDARG;
  }
  EventFilter made;
  made.eventTypes_ = eventTypes;
  made.qualifier_ = qualifier;
  made.categories_.assign(categories, categories + categoryCount);
  made.lowSeverity_ = lowSeverity;
  made.highSeverity_ = highSeverity;
  made.areas_ = Texts(areaCount, areas);
  made.sources_ = Texts(sourceCount, sources);
  made.areaPatterns_.reserve(made.areas_.size());
  for (const WString& area : made.areas_) made.areaPatterns_.emplace_back(area);
  made.exactSources_.reserve(made.sources_.size());
  for (const WString& source : made.sources_) {
    if (HasWildcard(source)) {
      made.sourcePatterns_.emplace_back(source);
    } else {
      made.exactSources_.insert(source);
    }
  }
  *this = std::move(made);
  return S_OK;
}

bool EventFilter::accepts(const COPCEventNotification& record) const {
  // A host's event of no known type passes only the filter that takes all.
  if (eventTypes_ != OPC_ALL_EVENTS && (record.eventType & eventTypes_) == 0) return false;
  if (record.severity < lowSeverity_ || record.severity > highSeverity_) return false;
  if (!categories_.empty() &&
      std::find(categories_.begin(), categories_.end(), record.category) == categories_.end())
    return false;
  if (!areas_.empty() && !acceptsArea(record.area)) return false;
  return sources_.empty() || acceptsSource(record.source);
}

// An area in the list selects itself and every area below it: "Plant"
// selects "Plant.Line1" too.
bool EventFilter::acceptsArea(const WString& area) const {
  if (area.empty()) return false;
  const WStringView whole(area);
  size_t end = whole.size();
  for (;;) {
    const WStringView level = whole.substr(0, end);
    for (const NamePattern& pattern : areaPatterns_) {
      if (pattern.matches(level)) return true;
    }
    const size_t cut = level.rfind(qualifier_);
    if (cut == WStringView::npos || cut == 0) return false;
    end = cut;
  }
}

bool EventFilter::acceptsSource(const WString& source) const {
  if (exactSources_.count(source) != 0) return true;
  return std::any_of(sourcePatterns_.begin(), sourcePatterns_.end(),
                     [&](const NamePattern& pattern) { return pattern.matches(source); });
}

const std::vector<DWORD>* SubscriptionSettings::returnedFor(DWORD category) const {
  for (const auto& entry : returned) {
    if (entry.first == category) return entry.second.empty() ? nullptr : &entry.second;
  }
  return nullptr;
}

}  // namespace orv
