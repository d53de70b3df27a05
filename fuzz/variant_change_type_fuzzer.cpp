// VariantChangeType and VariantChangeTypeEx of the Linux backend: any source
// value (numbers with any bits, currency, decimals, dates, text of any UTF-16
// units, booleans, interfaces, references to any of them, small arrays) to any
// target type, with any flags, into another VARIANT or in place.
//
// Checked beyond the sanitizers: a successful conversion leaves exactly the
// target type; a failed one leaves the destination as it was; the source is
// never changed by a conversion into another VARIANT; interface references
// are given back exactly.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "counted_unknown.h"
#include "orvane/platform.h"

namespace {

// Types a source can have (as a value, or as what a reference points to).
constexpr VARTYPE kSourceTypes[] = {
    VT_EMPTY, VT_NULL,    VT_I2, VT_I4,  VT_R4,  VT_R8,  VT_CY, VT_DATE, VT_BSTR, VT_DISPATCH, VT_ERROR,
    VT_BOOL,  VT_DECIMAL, VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8,  VT_INT,  VT_UINT,     VT_UNKNOWN};

// Text that looks like what conversions parse, mixed with what they must
// refuse; the input picks units from here or gives them raw.
constexpr char16_t kTextUnits[] = u"0123456789+-.,eE $&HhOo:/ APMapmTrueFalse\u00A0\u3000\t#()";

class Source {
 public:
  Source(FuzzedDataProvider& in, orv::fuzz::CountedUnknown* object) : object_(object) {
    VariantInit(&value_);
    const VARTYPE base = in.PickValueInArray(kSourceTypes);
    const int shape = in.ConsumeIntegralInRange(0, 5);
    if (shape == 0) {
      makeReference(in, base);
    } else if (shape == 1 && base != VT_EMPTY && base != VT_NULL) {
      makeArray(in, base);
    } else {
      fill(in, base, &value_);
    }
  }
  ~Source() {
    VariantClear(&value_);
    VariantClear(&referenced_);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;

  VARIANT& get() { return value_; }

 private:
  void fill(FuzzedDataProvider& in, VARTYPE vt, VARIANT* v) {
    VariantInit(v);
    v->vt = vt;
    switch (vt) {
      case VT_BSTR:
        v->bstrVal = text(in);
        break;
      case VT_UNKNOWN:
      case VT_DISPATCH:
        v->punkVal = in.ConsumeBool() ? object_ : nullptr;
        if (v->punkVal != nullptr) object_->AddRef();
        break;
      case VT_DECIMAL: {
        DECIMAL d;
        in.ConsumeData(&d, sizeof d);
        v->decVal = d;
        v->vt = VT_DECIMAL;  // the decimal's own first word is the type
        break;
      }
      default:
        v->llVal = in.ConsumeIntegral<LONGLONG>();
        if (vt == VT_R8 || vt == VT_DATE) v->dblVal = in.ConsumeFloatingPoint<double>();
        if (vt == VT_R4) v->fltVal = in.ConsumeFloatingPoint<float>();
        break;
    }
  }

  BSTR text(FuzzedDataProvider& in) {
    const size_t length = in.ConsumeIntegralInRange<size_t>(0, 40);
    std::vector<OLECHAR> units;
    for (size_t i = 0; i < length; ++i) {
      units.push_back(in.ConsumeBool() ? in.PickValueInArray(kTextUnits) : in.ConsumeIntegral<char16_t>());
    }
    // A BSTR of whole units, or of an odd byte count (the half unit of the
    // terminator after them).
    const UINT bytes = static_cast<UINT>(units.size() * 2 + (in.ConsumeBool() ? 1 : 0));
    units.push_back(0);
    return in.ConsumeBool() ? SysAllocStringLen(units.data(), static_cast<UINT>(units.size() - 1))
                            : SysAllocStringByteLen(reinterpret_cast<LPCSTR>(units.data()), bytes);
  }

  void makeReference(FuzzedDataProvider& in, VARTYPE base) {
    if (in.ConsumeBool()) {  // a reference to a VARIANT
      fill(in, base, &referenced_);
      value_.vt = VT_BYREF | VT_VARIANT;
      value_.pvarVal = &referenced_;
      return;
    }
    fill(in, base, &referenced_);
    value_.vt = static_cast<VARTYPE>(VT_BYREF | base);
    // Every by-value field starts at the same place, so this points at the
    // referenced value whatever its type; a decimal is the whole VARIANT.
    value_.byref =
        base == VT_DECIMAL ? static_cast<void*>(&referenced_.decVal) : static_cast<void*>(&referenced_.llVal);
  }

  void makeArray(FuzzedDataProvider& in, VARTYPE base) {
    const ULONG count = in.ConsumeIntegralInRange<ULONG>(0, 4);
    SAFEARRAY* array = SafeArrayCreateVector(base, in.ConsumeIntegral<LONG>() % 8, count);
    if (array == nullptr) return;
    for (ULONG i = 0; i < count; ++i) {
      VARIANT element;
      fill(in, base, &element);
      LONG index = array->rgsabound[0].lLbound + static_cast<LONG>(i);
      void* where = base == VT_BSTR                             ? static_cast<void*>(element.bstrVal)
                    : base == VT_UNKNOWN || base == VT_DISPATCH ? static_cast<void*>(element.punkVal)
                    : base == VT_DECIMAL                        ? static_cast<void*>(&element.decVal)
                                                                : static_cast<void*>(&element.llVal);
      SafeArrayPutElement(array, &index, where);
      VariantClear(&element);
    }
    value_.vt = static_cast<VARTYPE>(VT_ARRAY | base);
    value_.parray = array;
  }

  orv::fuzz::CountedUnknown* object_;
  VARIANT value_;
  VARIANT referenced_ = {};
};

// A target: mostly a base type, sometimes with modifiers or a number no type has.
VARTYPE Target(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return in.ConsumeIntegral<VARTYPE>();
    case 1:
      return static_cast<VARTYPE>(VT_ARRAY | in.PickValueInArray(kSourceTypes));
    case 2:
      return static_cast<VARTYPE>(VT_BYREF | in.PickValueInArray(kSourceTypes));
    default:
      return in.PickValueInArray(kSourceTypes);
  }
}

bool SameBits(const VARIANT& a, const VARIANT& b) {
  return std::memcmp(&a, &b, sizeof(VARIANT)) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  orv::fuzz::CountedUnknown object;
  {
    const VARTYPE target = Target(in);
    const USHORT flags = in.ConsumeIntegral<USHORT>();
    const bool withLocale = in.ConsumeBool();
    const bool inPlace = in.ConsumeBool();
    Source source(in, &object);
    if (inPlace) {
      const HRESULT hr = withLocale ? VariantChangeTypeEx(&source.get(), &source.get(), 0x0409, flags, target)
                                    : VariantChangeType(&source.get(), &source.get(), flags, target);
      if (SUCCEEDED(hr) && source.get().vt != target) std::abort();
    } else {
      VARIANT before;
      std::memcpy(&before, &source.get(), sizeof before);
      VARIANT dest;
      VariantInit(&dest);
      dest.vt = VT_I4;
      dest.lVal = 0x5EED;
      const HRESULT hr = withLocale ? VariantChangeTypeEx(&dest, &source.get(), 0x0409, flags, target)
                                    : VariantChangeType(&dest, &source.get(), flags, target);
      if (!SameBits(before, source.get())) std::abort();
      if (SUCCEEDED(hr) && dest.vt != target) std::abort();
      if (FAILED(hr) && (dest.vt != VT_I4 || dest.lVal != 0x5EED)) std::abort();
      VariantClear(&dest);
    }
  }
  if (object.references() != 1) std::abort();
  return 0;
}
