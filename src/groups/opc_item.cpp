#include "groups/opc_item.h"

#include <new>

#include "core/library_state.h"
#include "groups/opc_group.h"

using orv::CProcessTag;
using orv::WString;
using orv::WStringView;

namespace {

// The part of the tag's name up to its last '.' and the part after it.
size_t LastDot(WStringView name) {
  return name.rfind(static_cast<WCHAR>('.'));
}

WCHAR* CopyOfName(WStringView name) noexcept {
  auto* copy = new (std::nothrow) WCHAR[name.size() + 1];
  if (copy == nullptr) return nullptr;
  name.copy(copy, name.size());
  copy[name.size()] = 0;
  return copy;
}

// Copies a tag's value (already checked when it was stored) into an item's
// cache, replacing what the cache held. That old value is released here,
// under the lock: when it is an object the tag held before, the update that
// replaced it keeps the tag's own reference until after the lock, so this is
// never the object's last Release.
bool CopyIntoCache(VARIANT& cache, const VARIANT& value) {
  VARIANT copy;
  VariantInit(&copy);
  if (FAILED(VariantCopy(&copy, const_cast<VARIANT*>(&value)))) return false;
  VariantClear(&cache);
  cache = copy;
  return true;
}

// True when `written` is an array of the same dimensions and bounds as `held`.
bool SameArrayShape(const VARIANT& written, const VARIANT& held) {
  if ((held.vt & VT_ARRAY) == 0 || (held.vt & VT_BYREF) != 0 || held.parray == nullptr ||
      written.parray == nullptr)
    return false;
  const UINT dims = SafeArrayGetDim(written.parray);
  if (dims != SafeArrayGetDim(held.parray)) return false;
  for (UINT d = 1; d <= dims; ++d) {
    LONG lowW = 0, highW = 0, lowH = 0, highH = 0;
    if (FAILED(SafeArrayGetLBound(written.parray, d, &lowW)) ||
        FAILED(SafeArrayGetUBound(written.parray, d, &highW)) ||
        FAILED(SafeArrayGetLBound(held.parray, d, &lowH)) ||
        FAILED(SafeArrayGetUBound(held.parray, d, &highH)))
      return false;
    if (lowW != lowH || highW != highH) return false;
  }
  return true;
}

// A deep copy of `source` into `value` (initialised here), converted to
// `requested` unless that is VT_EMPTY. A conversion that fails gives its
// error, the copy in its own type and quality 0 (bad).
HRESULT CopyConverted(const VARIANT& source, VARTYPE requested, VARIANT* value, WORD* quality) {
  VariantInit(value);
  HRESULT hr = VariantCopy(value, const_cast<VARIANT*>(&source));
  if (FAILED(hr)) return hr;
  if (requested == VT_EMPTY) return S_OK;
  VARIANT converted;
  VariantInit(&converted);
  hr = VariantChangeType(&converted, value, 0, requested);
  if (FAILED(hr)) {
    if (quality != nullptr) *quality = orv::kQualityBad;
    return hr;
  }
  VariantClear(value);
  *value = converted;
  return S_OK;
}

}  // namespace

void COPCItem::StoreWrittenStamp(const WORD* quality, const FILETIME* timestamp) {
  if (quality != nullptr) quality_ = *quality;
  if (timestamp != nullptr) timestamp_ = *timestamp;
}

FLOAT COPCItem::percentDeadband() const {
  return hasOwnDeadband_ != 0 ? ownDeadband_ : group_->percentDeadband();
}

HRESULT COPCItem::StoreWrittenValue(const VARIANT& written, bool convert, orv::ScopedVariant& prepared,
                                    orv::ScopedVariant& replaced) {
  orv::AssertGlobalLockHeld();
  const HRESULT checked = PrepareWrittenValue(written, convert, prepared);
  if (checked != S_OK) return checked;
  const VARIANT& toStore = prepared.get().vt != VT_EMPTY ? prepared.get() : written;
  return StorePreparedValue(toStore, replaced) ? S_OK : DISP_E_BADVARTYPE;
}

HRESULT COPCItem::PrepareWrittenValue(const VARIANT& written, bool convert,
                                      orv::ScopedVariant& prepared) const {
  orv::AssertGlobalLockHeld();
  if ((accessRights_ & OPC_WRITEABLE) == 0) return OPC_E_BADRIGHTS;
  const VARTYPE canonical = canonicalType_;
  if (convert && written.vt != canonical && canonical != VT_EMPTY && canonical != VT_NULL) {
    // Converted into a copy of the call's own: the client's value is its
    // input and stays as it sent it.
    const HRESULT hr = VariantChangeType(&prepared.get(), const_cast<VARIANT*>(&written), 0, canonical);
    return FAILED(hr) ? hr : S_OK;
  }
  if (convert && (canonical & VT_ARRAY) != 0 && written.vt == canonical && !SameArrayShape(written, value_))
    return DISP_E_TYPEMISMATCH;
  return S_OK;
}

bool COPCItem::StorePreparedValue(const VARIANT& value, orv::ScopedVariant& replaced) {
  orv::AssertGlobalLockHeld();
  if (!orv::ReplaceValue(value_, value, replaced)) return false;
  group_->items().mark(*this);
  return true;
}

COPCItem::COPCItem(COPCGroup& group, const CProcessTag& tag, const orv::ItemDefinition& definition)
    : group_(&group),
      source_(tag.handle),
      timestamp_(orv::CurrentFileTime()),
      clientHandle_(definition.clientHandle),
      quality_(tag.quality),
      canonicalType_(tag.value.vt),
      requestedType_(definition.requestedType),
      qualifier_(orv::Library().addressSpace.qualifier()),
      accessRights_(tag.accessRights & (orv::kAccessReadable | orv::kAccessWriteable)),
      changed_(1),
      active_(definition.active != FALSE ? 1 : 0),
      hasOwnDeadband_(0),
      hasOwnSamplingRate_(0) {
  VariantInit(&value_);
  if (!CopyIntoCache(value_, tag.value)) throw std::bad_alloc();
}

COPCItem::COPCItem(COPCGroup& group, const COPCItem& source)
    : group_(&group),
      source_(source.source_.tagHandle()),
      timestamp_(source.timestamp_),
      clientHandle_(source.clientHandle_),
      reference_(source.reference_),
      quality_(source.quality_),
      canonicalType_(source.canonicalType_),
      requestedType_(source.requestedType_),
      qualifier_(source.qualifier_),
      accessRights_(source.accessRights_),
      changed_(1),
      active_(source.active_),
      hasOwnDeadband_(source.hasOwnDeadband_),
      hasOwnSamplingRate_(source.hasOwnSamplingRate_) {
  ownDeadband_ = source.ownDeadband_;
  VariantInit(&value_);
  source_.copyFrom(source.source_);
  if (!CopyIntoCache(value_, source.value_)) throw std::bad_alloc();
}

COPCItem::~COPCItem() {
  VariantClear(&value_);
}

void COPCItem::ItemSource::copyFrom(const ItemSource& other) {
  if (other.followsTag()) {
    keepName(nullptr);
    follow(other.tagHandle());
    return;
  }
  WCHAR* copy = nullptr;
  if (other.name() != nullptr) {
    copy = CopyOfName(other.name());
    if (copy == nullptr) throw std::bad_alloc();
  }
  keepName(copy);
}

// A resolution reads the handle table only, and never reaches a freed record.
CProcessTag* COPCItem::tag() const {
  return source_.followsTag() ? orv::Library().addressSpace.resolve(source_.tagHandle()) : nullptr;
}

void COPCItem::OnTagUpdated(const CProcessTag& tag) noexcept {
  orv::AssertGlobalLockHeld();
  if (applyTag(tag)) group_->items().mark(*this);
}

void COPCItem::OnTagRemoved(const CProcessTag& tag) noexcept {
  orv::AssertGlobalLockHeld();
  // The name outlives the tag: clients still enumerate the item. If no
  // memory is left for the copy the item keeps an empty name. Its writes
  // reach no tag from now on: its handle names none.
  source_.keepName(CopyOfName(tag.name));
}

bool COPCItem::applyTag(const CProcessTag& tag) noexcept {
  orv::AssertGlobalLockHeld();
  timestamp_ = tag.timestamp;
  // The deadband is consulted only when the quality stays the same.
  const bool change = quality_ != tag.quality || orv::IsChanged(percentDeadband(), reference_, tag.value);
  if (!CopyIntoCache(value_, tag.value)) {
    // No memory for the copy: rather than send an old value as new, the
    // cache says it has none.
    VariantClear(&value_);
    quality_ = orv::kQualityBad;
    return true;
  }
  quality_ = tag.quality;
  if (change) reference_ = orv::ReferenceOf(value_);
  return change;
}

WStringView COPCItem::tagName() const {
  if (const CProcessTag* followed = tag()) return followed->name;
  return source_.ownName() != nullptr ? WStringView(source_.ownName()) : WStringView();
}

WStringView COPCItem::leafName() const {
  const WStringView name = tagName();
  const size_t dot = LastDot(name);
  return dot == WStringView::npos ? name : name.substr(dot + 1);
}

WStringView COPCItem::branchPath() const {
  const WStringView name = tagName();
  const size_t dot = LastDot(name);
  return dot == WStringView::npos ? WStringView() : name.substr(0, dot);
}

WString COPCItem::itemId() const {
  return orv::JoinItemId(branchPath(), leafName(), orv::QualifierChar(qualifier_));
}

HRESULT COPCItem::ReadValue(VARIANT* value, WORD* quality, FILETIME* timestamp) const {
  orv::AssertGlobalLockHeld();
  if (quality != nullptr) *quality = quality_;
  if (timestamp != nullptr) *timestamp = timestamp_;
  if (value == nullptr) return S_OK;
  return CopyConverted(value_, requestedType_, value, quality);
}

HRESULT COPCItem::ReadHostValue(VARIANT* value, WORD* quality, FILETIME* timestamp) const {
  const CProcessTag* followed = tag();
  if (followed == nullptr) return ReadValue(value, quality, timestamp);
  if (quality != nullptr) *quality = followed->quality;
  if (timestamp != nullptr) *timestamp = followed->timestamp;
  if (value == nullptr) return S_OK;
  return CopyConverted(followed->value, requestedType_, value, quality);
}
