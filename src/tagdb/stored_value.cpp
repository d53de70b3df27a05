#include "tagdb/stored_value.h"

#include <cstring>
#include <new>
#include <unordered_set>

#include "orvane/orvane.h"

namespace orv {

namespace {

// The element handling an array's features promise. The copy and the release
// of an array go by these flags, not by the VARIANT's type, so the two must
// agree, or a copy would share (and later lose) what the elements own.
constexpr USHORT kElementKinds = FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH | FADF_VARIANT | FADF_RECORD;

// The largest data block of an array, as the run time allocates them; the
// same bound holds for all the arrays of one value together.
constexpr ULONGLONG kMaxArrayBytes = 0x7FFFFFFF;

// The size of one element of an array of `base`, and the element kind its
// features must name; 0 for types that form no storable array.
struct ElementShape {
  ULONG size;
  USHORT kind;
};

ElementShape ShapeOf(VARTYPE base) {
  switch (base) {
    case VT_I1:
    case VT_UI1:
      return {1, 0};
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
      return {2, 0};
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
      return {4, 0};
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
      return {8, 0};
    case VT_DECIMAL:
      return {sizeof(DECIMAL), 0};
    case VT_BSTR:
      return {sizeof(BSTR), FADF_BSTR};
    case VT_UNKNOWN:
      return {sizeof(IUnknown*), FADF_UNKNOWN};
    case VT_DISPATCH:
      return {sizeof(IDispatch*), FADF_DISPATCH};
    case VT_VARIANT:
      return {sizeof(VARIANT), FADF_VARIANT};
    default:
      return {0, 0};
  }
}

// Every base type except VT_VARIANT (which exists only behind a reference or
// as an array element), VT_RECORD (whose copy runs the record's own code) and
// the unused numbers.
bool IsStorableScalar(VARTYPE vt) {
  if (vt == VT_EMPTY || vt == VT_NULL) return true;
  return vt != VT_VARIANT && ShapeOf(vt).size != 0;
}

// Walks a value once. Arrays of VARIANTs are the only way to hold further
// arrays; each array they reach is remembered, and one reached a second time
// is refused: two VARIANTs cannot both own it (clearing the value would free
// it twice), and following shared arrays again and again could take for ever.
class ValueCheck {
 public:
  bool value(const VARIANT& v, int nesting) {
    if ((v.vt & VT_BYREF) != 0) return false;
    if ((v.vt & VT_ARRAY) == 0) return IsStorableScalar(v.vt);
    if ((v.vt & ~(VT_ARRAY | VT_TYPEMASK)) != 0) return false;
    return array(v.parray, static_cast<VARTYPE>(v.vt & VT_TYPEMASK), nesting + 1);
  }

 private:
  bool array(const SAFEARRAY* a, VARTYPE base, int nesting) {
    if (nesting > ORVANE_MAX_VALUE_NESTING || a == nullptr || a->cDims == 0) return false;
    if ((nesting > 1 || base == VT_VARIANT) && !seen_.insert(a).second) return false;
    const ElementShape shape = ShapeOf(base);
    if (shape.size == 0 || a->cbElements != shape.size) return false;
    USHORT kind = a->fFeatures & kElementKinds;
    if (base == VT_DISPATCH) kind &= ~FADF_UNKNOWN;  // some producers mark dispatch arrays as both
    if (kind != shape.kind) return false;
    ULONGLONG count = 1;
    for (USHORT i = 0; i < a->cDims; ++i) {
      count *= a->rgsabound[i].cElements;
      if (count * a->cbElements > kMaxArrayBytes) return false;
    }
    bytes_ += count * a->cbElements;
    if (bytes_ > kMaxArrayBytes) return false;
    if (count == 0) return true;
    if (a->pvData == nullptr) return false;
    if (base != VT_VARIANT) return true;
    const auto* elements = static_cast<const VARIANT*>(a->pvData);
    for (ULONGLONG i = 0; i < count; ++i) {
      if (!value(elements[i], nesting)) return false;
    }
    return true;
  }

  ULONGLONG bytes_ = 0;  // of every array reached so far
  std::unordered_set<const SAFEARRAY*> seen_;
};

}  // namespace

void ScopedVariant::swap(VARIANT& slot) noexcept {
  VARIANT held;
  std::memcpy(&held, &value_, sizeof(VARIANT));
  std::memcpy(&value_, &slot, sizeof(VARIANT));
  std::memcpy(&slot, &held, sizeof(VARIANT));
}

bool IsStorableValue(const VARIANT& value) {
  try {
    return ValueCheck().value(value, 0);
  } catch (const std::bad_alloc&) {
    return false;  // no memory to remember the arrays seen
  }
}

bool CopyStorableValue(const VARIANT& source, ScopedVariant& copy) {
  if (!IsStorableValue(source)) return false;
  return SUCCEEDED(VariantCopy(&copy.get(), const_cast<VARIANT*>(&source)));
}

bool ReplaceOwningValue(VARIANT& slot, const VARIANT& source, ScopedVariant& replaced) {
  if (OwnsNothing(source.vt)) {
    // A scalar over a value that owns something: the old value leaves
    // through `replaced`, released after the lock.
    replaced.swap(slot);
    std::memcpy(&slot, &source, sizeof(VARIANT));
    return true;
  }
  if (!CopyStorableValue(source, replaced)) return false;
  replaced.swap(slot);  // the copy goes in, the old value comes out
  return true;
}

}  // namespace orv
