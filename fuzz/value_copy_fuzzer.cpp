// The copies of values: the library's check and copy of every value a host
// stores (the tag value of UpdateTag and ReadTag) and the Linux backend's
// VariantCopy and VariantCopyInd, over values with arrays nested to any
// depth, array descriptors built by hand as a host may build them (with or
// without the bytes in front, any features, element sizes, dimensions, data
// or none), references at any depth, interfaces, text, and arrays that share
// sub-arrays or hold themselves.
//
// Every value is built consistently with what its descriptors claim about
// their elements (a descriptor that lies about its own data cannot be
// checked by anybody); everything else may contradict itself. Checked
// beyond the sanitizers: what the check accepts is copied, a copy passes the
// check again, the tag takes exactly the values the check accepts and reads
// back a copy, and every interface reference taken is given back.
// (At most 4 x 4 x 4 elements per array keep each input small.)
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "counted_unknown.h"
#include "orvane/orvane.h"
#include "tagdb/stored_value.h"

namespace {

constexpr size_t kPrefixBytes = 16;   // what the run time keeps in front of its descriptors
constexpr int kMaxBuildNesting = 40;  // beyond the library's limit, to see it refuse
constexpr size_t kMaxArrays = 300;

// Element kinds, as the features name them, and their natural type and size.
struct Kind {
  USHORT feature;
  VARTYPE vt;
  ULONG size;
};
constexpr Kind kKinds[] = {
    {0, VT_I4, 4},
    {0, VT_R8, 8},
    {0, VT_UI1, 1},
    {0, VT_BOOL, 2},
    {0, VT_DECIMAL, sizeof(DECIMAL)},
    {FADF_BSTR, VT_BSTR, sizeof(BSTR)},
    {FADF_UNKNOWN, VT_UNKNOWN, sizeof(IUnknown*)},
    {FADF_DISPATCH, VT_DISPATCH, sizeof(IDispatch*)},
    {FADF_VARIANT, VT_VARIANT, sizeof(VARIANT)},
    {FADF_VARIANT, VT_VARIANT, sizeof(VARIANT)},
    {FADF_RECORD, VT_RECORD, 16},
};
constexpr USHORT kOwnershipFeatures[] = {0, FADF_STATIC, FADF_AUTO, FADF_EMBEDDED, FADF_FIXEDSIZE};
constexpr VARTYPE kScalarTypes[] = {VT_EMPTY, VT_NULL, VT_I2,    VT_I4,   VT_R4,  VT_R8,
                                    VT_CY,    VT_DATE, VT_ERROR, VT_BOOL, VT_I1,  VT_UI1,
                                    VT_UI2,   VT_UI4,  VT_I8,    VT_UI8,  VT_INT, VT_UINT};

// Builds one value from the input and owns every byte of it: descriptors,
// data, strings, referenced storage. None of it is released through the run
// time (the value may contradict itself), only freed here.
class ValueBuilder {
 public:
  ValueBuilder(FuzzedDataProvider& in, orv::fuzz::CountedUnknown* object) : in_(in), object_(object) {}
  ~ValueBuilder() {
    for (BSTR s : strings_) SysFreeString(s);
    for (void* block : blocks_) std::free(block);
  }
  ValueBuilder(const ValueBuilder&) = delete;
  ValueBuilder& operator=(const ValueBuilder&) = delete;

  VARIANT value(int nesting) {
    VARIANT v;
    VariantInit(&v);
    switch (in_.ConsumeIntegralInRange(0, 12)) {
      case 0:
        v.vt = VT_BSTR;
        v.bstrVal = text();
        return v;
      case 1:
        v.vt = in_.ConsumeBool() ? VT_UNKNOWN : VT_DISPATCH;
        v.punkVal = in_.ConsumeBool() ? object_ : nullptr;
        return v;
      case 2:
        return reference(nesting);
      case 3:
        return oddType();
      case 4:
        return chain(in_.ConsumeIntegralInRange(1, 300));
      case 5:
      case 6:
      case 7:
        if (nesting < kMaxBuildNesting && arrays_.size() < kMaxArrays) return arrayValue(nesting + 1);
        [[fallthrough]];
      default:
        v.vt = in_.PickValueInArray(kScalarTypes);
        v.llVal = in_.ConsumeIntegral<LONGLONG>();
        return v;
    }
  }

  // False once some array is reached twice (shared, or holding itself): the
  // run time's own copy follows such values without bound, only the
  // library's check stops them.
  bool isTree() const { return tree_; }

 private:
  void* block(size_t bytes) {
    void* b = std::calloc(1, bytes == 0 ? 1 : bytes);
    if (b == nullptr) std::abort();
    blocks_.push_back(b);
    return b;
  }

  BSTR text() {
    std::vector<OLECHAR> units(in_.ConsumeIntegralInRange<size_t>(0, 16));
    for (OLECHAR& unit : units) unit = in_.ConsumeIntegral<OLECHAR>();
    BSTR s = SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
    strings_.push_back(s);
    return s;
  }

  VARIANT reference(int nesting) {
    VARIANT v;
    VariantInit(&v);
    if (in_.ConsumeBool() && nesting < kMaxBuildNesting) {
      auto* target = static_cast<VARIANT*>(block(sizeof(VARIANT)));
      *target = value(nesting + 1);
      v.vt = VT_BYREF | VT_VARIANT;
      v.pvarVal = target;
    } else {
      v.vt = static_cast<VARTYPE>(VT_BYREF | in_.PickValueInArray(kScalarTypes));
      v.byref = block(16);
    }
    return v;
  }

  // A type number of any kind, with a payload that is safe to follow:
  // zeroed memory (an empty descriptor, a null string, a zero number) or the
  // counted object for interfaces.
  VARIANT oddType() {
    VARIANT v;
    VariantInit(&v);
    v.vt = in_.ConsumeIntegral<VARTYPE>();
    const VARTYPE base = v.vt & VT_TYPEMASK;
    const bool direct = (v.vt & (VT_ARRAY | VT_BYREF)) == 0;
    v.byref = static_cast<BYTE*>(block(96)) + kPrefixBytes;
    if (direct && (base == VT_UNKNOWN || base == VT_DISPATCH)) v.punkVal = object_;
    if (direct && base == VT_BSTR) v.bstrVal = nullptr;
    if (direct && base == VT_RECORD) v.vt = VT_EMPTY;  // a record's payload is code to call
    return v;
  }

  // `levels` VARIANT vectors of one element, each holding the next.
  VARIANT chain(int levels) {
    VARIANT inner;
    VariantInit(&inner);
    for (int i = 0; i < levels && arrays_.size() < kMaxArrays; ++i) {
      SAFEARRAY* array = descriptor(true, 1);
      array->fFeatures = FADF_VARIANT | FADF_HAVEVARTYPE;
      array->cbElements = sizeof(VARIANT);
      array->rgsabound[0].cElements = 1;
      array->pvData = block(sizeof(VARIANT));
      *static_cast<VARIANT*>(array->pvData) = inner;
      VariantInit(&inner);
      inner.vt = VT_ARRAY | VT_VARIANT;
      inner.parray = array;
    }
    return inner;
  }

  SAFEARRAY* descriptor(bool withPrefix, USHORT dims) {
    const size_t bytes = sizeof(SAFEARRAY) + (dims > 1 ? (dims - 1) * sizeof(SAFEARRAYBOUND) : 0);
    auto* base = static_cast<BYTE*>(block(bytes + (withPrefix ? kPrefixBytes : 0)));
    auto* array = reinterpret_cast<SAFEARRAY*>(base + (withPrefix ? kPrefixBytes : 0));
    array->cDims = dims;
    arrays_.push_back(array);
    return array;
  }

  VARIANT arrayValue(int nesting) {
    VARIANT v;
    VariantInit(&v);
    if (!arrays_.empty() && in_.ConsumeIntegralInRange(0, 15) == 0) {  // one made before
      tree_ = false;
      v.vt = VT_ARRAY | VT_VARIANT;
      v.parray = arrays_[in_.ConsumeIntegralInRange<size_t>(0, arrays_.size() - 1)];
      return v;
    }
    const Kind kind = in_.PickValueInArray(kKinds);
    const bool withPrefix = in_.ConsumeBool();
    const USHORT dims = in_.ConsumeIntegralInRange<USHORT>(in_.ConsumeIntegralInRange(0, 9) == 0 ? 0 : 1, 3);
    SAFEARRAY* array = descriptor(withPrefix, dims == 0 ? 1 : dims);
    array->cDims = dims;
    ULONG count = 1;
    for (USHORT d = 0; d < dims; ++d) {
      array->rgsabound[d].cElements = in_.ConsumeIntegralInRange<ULONG>(0, 4);
      array->rgsabound[d].lLbound = in_.ConsumeIntegral<LONG>();
      count *= array->rgsabound[d].cElements;
    }
    const bool rightSize = in_.ConsumeIntegralInRange(0, 7) != 0;
    array->cbElements = rightSize ? kind.size : in_.ConsumeIntegralInRange<ULONG>(0, 32);
    array->fFeatures = kind.feature | in_.PickValueInArray(kOwnershipFeatures);
    if (withPrefix) prefix(array, kind);
    if (in_.ConsumeIntegralInRange(0, 15) != 0) array->pvData = elements(array, kind, count, nesting);
    // Usually the type the elements have; sometimes another.
    v.vt = static_cast<VARTYPE>(
        VT_ARRAY |
        (in_.ConsumeIntegralInRange(0, 7) != 0 ? kind.vt : in_.ConsumeIntegral<VARTYPE>() & VT_TYPEMASK));
    v.parray = array;
    return v;
  }

  // The bytes in front: a VARTYPE or an IID, with the features flag that
  // says so, or nothing said.
  void prefix(SAFEARRAY* array, const Kind& kind) {
    BYTE* front = reinterpret_cast<BYTE*>(array) - kPrefixBytes;
    switch (in_.ConsumeIntegralInRange(0, 2)) {
      case 0: {
        array->fFeatures |= FADF_HAVEVARTYPE;
        const DWORD vt = in_.ConsumeBool() ? kind.vt : in_.ConsumeIntegral<VARTYPE>();
        std::memcpy(front + kPrefixBytes - sizeof(DWORD), &vt, sizeof vt);
        break;
      }
      case 1:
        array->fFeatures |= FADF_HAVEIID;
        in_.ConsumeData(front, kPrefixBytes);
        break;
      default:
        break;
    }
  }

  // Data for `count` elements of `array->cbElements` bytes, filled as the
  // features say the elements are (zero when the size does not fit them).
  void* elements(SAFEARRAY* array, const Kind& kind, ULONG count, int nesting) {
    const size_t bytes = static_cast<size_t>(count) * array->cbElements;
    auto* data = static_cast<BYTE*>(block(bytes));
    if (array->cbElements != kind.size) return data;
    for (ULONG i = 0; i < count; ++i) {
      BYTE* cell = data + static_cast<size_t>(i) * kind.size;
      if (kind.feature == FADF_BSTR) {
        const BSTR s = in_.ConsumeBool() ? text() : nullptr;
        std::memcpy(cell, &s, sizeof s);
      } else if (kind.feature == FADF_UNKNOWN || kind.feature == FADF_DISPATCH) {
        IUnknown* unknown = in_.ConsumeBool() ? object_ : nullptr;
        std::memcpy(cell, &unknown, sizeof unknown);
      } else if (kind.feature == FADF_VARIANT) {
        const VARIANT element = value(nesting);
        std::memcpy(cell, &element, sizeof element);
      } else if (kind.feature == 0) {
        in_.ConsumeData(cell, kind.size);
      }
    }
    return data;
  }

  FuzzedDataProvider& in_;
  orv::fuzz::CountedUnknown* object_;
  std::vector<BSTR> strings_;
  std::vector<void*> blocks_;
  std::vector<SAFEARRAY*> arrays_;
  bool tree_ = true;
};

// The tag every input updates, made once.
DWORD Tag() {
  static const DWORD handle = [] {
    VARIANT v;
    VariantInit(&v);
    return CreateTagA(OLESTR("Fuzz.Value"), v, 0x00C0, TRUE);
  }();
  return handle;
}

void Check(const VARIANT& value, bool tree) {
  const bool storable = orv::IsStorableValue(value);
  {
    orv::ScopedVariant copy;
    const bool copied = orv::CopyStorableValue(value, copy);
    if (copied != storable) std::abort();
    if (copied) {
      if (!orv::IsStorableValue(copy.get())) std::abort();
      orv::ScopedVariant again;
      if (!orv::CopyStorableValue(copy.get(), again)) std::abort();
    }
  }
  const BOOL updated = UpdateTag(Tag(), value, 0x00C0);
  if (updated && !storable) std::abort();
  VARIANT read;
  VariantInit(&read);
  if (!ReadTag(Tag(), &read)) std::abort();
  if (updated && read.vt != value.vt) std::abort();
  VariantClear(&read);
  if (tree) {
    // The run time's own copies, which trust the VARIANT's type but must not
    // trust a descriptor beyond what its fields promise.
    VARIANT copy;
    VariantInit(&copy);
    VariantCopy(&copy, const_cast<VARIANT*>(&value));
    VariantClear(&copy);
    VariantCopyInd(&copy, const_cast<VARIANT*>(&value));
    VariantClear(&copy);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  orv::fuzz::CountedUnknown object;
  {
    ValueBuilder builder(in, &object);
    const VARIANT value = builder.value(0);
    Check(value, builder.isTree());
    // Leave the tag holding nothing of this input's.
    VARIANT empty;
    VariantInit(&empty);
    UpdateTag(Tag(), empty, 0x00C0);
  }
  if (object.references() != 1) std::abort();
  return 0;
}
