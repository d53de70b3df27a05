// SAFEARRAY: a descriptor with one bound per dimension and a separate block of
// elements. The descriptors made here are preceded by 16 bytes that hold, as
// on Windows, the element VARTYPE in the last 4 bytes (FADF_HAVEVARTYPE) or
// the interface IID in all 16 (FADF_HAVEIID). A descriptor built by its user
// (FADF_STATIC, FADF_AUTO, ...) may have nothing in front of it, so those
// bytes are read only when the features flags say they exist.
//
// Bounds are stored reversed: rgsabound[cDims - 1] is the first dimension the
// caller gave. Index vectors name the first dimension first, and the first
// dimension varies fastest in memory.
#include <cstdlib>
#include <cstring>

#include "orvane/platform.h"
#include "platform/linux/oleaut32/variant_types.h"

namespace {

constexpr size_t kPrefix = 16;
constexpr USHORT kCreateVector = 0x2000;  // what Windows marks vectors with
constexpr USHORT kNotOwnedData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;
constexpr ULONG kMaxLocks = 0xFFFF;

USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR:
      return FADF_HAVEVARTYPE | FADF_BSTR;
    case VT_VARIANT:
      return FADF_HAVEVARTYPE | FADF_VARIANT;
    case VT_UNKNOWN:
      return FADF_HAVEIID | FADF_UNKNOWN;
    case VT_DISPATCH:
      return FADF_HAVEIID | FADF_DISPATCH;
    default:
      return FADF_HAVEVARTYPE;
  }
}

BYTE* PrefixOf(SAFEARRAY* psa) {
  return reinterpret_cast<BYTE*>(psa) - kPrefix;
}

const BYTE* PrefixOf(const SAFEARRAY* psa) {
  return reinterpret_cast<const BYTE*>(psa) - kPrefix;
}

size_t DescriptorSize(UINT cDims) {
  return sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
}

// A zeroed descriptor for cDims dimensions, with nothing else filled in.
SAFEARRAY* AllocDescriptor(UINT cDims) {
  auto* block = static_cast<BYTE*>(std::calloc(1, kPrefix + DescriptorSize(cDims)));
  if (!block) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kPrefix);
  psa->cDims = static_cast<USHORT>(cDims);
  return psa;
}

void FreeDescriptor(SAFEARRAY* psa) {
  std::free(PrefixOf(psa));
}

void SetVartype(SAFEARRAY* psa, VARTYPE vt) {
  if (psa->fFeatures & FADF_HAVEIID) {
    const IID& iid = vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown;
    std::memcpy(PrefixOf(psa), &iid, sizeof(IID));
  } else {
    DWORD stored = vt;
    std::memcpy(PrefixOf(psa) + kPrefix - sizeof(DWORD), &stored, sizeof(DWORD));
  }
}

// Number of elements, or false when it does not fit the block size limit.
bool CountElements(UINT cDims, const SAFEARRAYBOUND* bounds, ULONG cbElements, ULONGLONG* count) {
  ULONGLONG n = 1;
  for (UINT i = 0; i < cDims; ++i) {
    n *= bounds[i].cElements;
    if (n * cbElements > 0x7FFFFFFFull) return false;
  }
  *count = n;
  return true;
}

// Copies what the features say is in front of `from`: the IID or the VARTYPE.
void CopyPrefix(const SAFEARRAY* from, SAFEARRAY* to) {
  if (from->fFeatures & FADF_HAVEIID) {
    std::memcpy(PrefixOf(to), PrefixOf(from), sizeof(IID));
  } else if (from->fFeatures & FADF_HAVEVARTYPE) {
    std::memcpy(PrefixOf(to) + kPrefix - sizeof(DWORD), PrefixOf(from) + kPrefix - sizeof(DWORD),
                sizeof(DWORD));
  }
}

// Arrays of VARIANTs can hold arrays, to any depth, and copying them recurses
// (SafeArrayCopy, VariantCopy, SafeArrayCopy, ...). Beyond this depth a copy
// is refused, where Windows would run out of stack.
constexpr int kMaxCopyNesting = 256;
thread_local int copyNesting = 0;

class CopyNesting {
 public:
  CopyNesting() { ++copyNesting; }
  ~CopyNesting() { --copyNesting; }
  CopyNesting(const CopyNesting&) = delete;
  CopyNesting& operator=(const CopyNesting&) = delete;
  bool tooDeep() const { return copyNesting > kMaxCopyNesting; }
};

// Whether a descriptor can be copied element by element: dimensions, an
// element size that fits what the features say the elements are, data for
// its elements, and a size within the block limit. Records are not
// supported (no IRecordInfo here), as VariantCopy refuses VT_RECORD.
HRESULT CheckCopyable(const SAFEARRAY* psa, ULONGLONG* count) {
  if (psa->cDims == 0 || psa->cbElements == 0) return E_INVALIDARG;
  if (psa->fFeatures & FADF_RECORD) return DISP_E_BADVARTYPE;
  if ((psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH)) && psa->cbElements != sizeof(void*))
    return E_INVALIDARG;
  if ((psa->fFeatures & FADF_VARIANT) && psa->cbElements != sizeof(VARIANT)) return E_INVALIDARG;
  if (!CountElements(psa->cDims, psa->rgsabound, psa->cbElements, count)) return E_OUTOFMEMORY;
  if (*count != 0 && !psa->pvData) return E_INVALIDARG;
  return S_OK;
}

ULONGLONG ElementCount(const SAFEARRAY* psa) {
  ULONGLONG n = 1;
  for (UINT i = 0; i < psa->cDims; ++i) n *= psa->rgsabound[i].cElements;
  return n;
}

// Releases whatever the elements [first, first + count) own and zeroes them.
void ReleaseElements(SAFEARRAY* psa, ULONGLONG first, ULONGLONG count) {
  BYTE* cell = static_cast<BYTE*>(psa->pvData) + first * psa->cbElements;
  for (ULONGLONG i = 0; i < count; ++i, cell += psa->cbElements) {
    if (psa->fFeatures & FADF_BSTR) {
      SysFreeString(*reinterpret_cast<BSTR*>(cell));
    } else if (psa->fFeatures & FADF_VARIANT) {
      VariantClear(reinterpret_cast<VARIANT*>(cell));
    } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
      IUnknown* unk = *reinterpret_cast<IUnknown**>(cell);
      if (unk) unk->Release();
    }
    std::memset(cell, 0, psa->cbElements);
  }
}

// Copies one element from `from` into the zeroed cell `to`, duplicating what it owns.
HRESULT CopyElement(const SAFEARRAY* psa, const BYTE* from, BYTE* to) {
  if (psa->fFeatures & FADF_BSTR) {
    BSTR src = *reinterpret_cast<const BSTR*>(from);
    BSTR copy = nullptr;
    if (src) {
      copy = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(src), SysStringByteLen(src));
      if (!copy) return E_OUTOFMEMORY;
    }
    *reinterpret_cast<BSTR*>(to) = copy;
    return S_OK;
  }
  if (psa->fFeatures & FADF_VARIANT) {
    auto* dst = reinterpret_cast<VARIANT*>(to);
    VariantInit(dst);
    return VariantCopy(dst, const_cast<VARIANT*>(reinterpret_cast<const VARIANT*>(from)));
  }
  if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unk = *reinterpret_cast<IUnknown* const*>(from);
    if (unk) unk->AddRef();
    *reinterpret_cast<IUnknown**>(to) = unk;
    return S_OK;
  }
  std::memcpy(to, from, psa->cbElements);
  return S_OK;
}

// Offset in elements of the cell named by rgIndices (first dimension first).
HRESULT CellIndex(const SAFEARRAY* psa, const LONG* rgIndices, ULONGLONG* index) {
  ULONGLONG offset = 0;
  ULONGLONG stride = 1;
  for (UINT i = 0; i < psa->cDims; ++i) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - 1 - i];
    LONGLONG rel = LONGLONG{rgIndices[i]} - bound.lLbound;
    if (rel < 0 || rel >= LONGLONG{bound.cElements}) return DISP_E_BADINDEX;
    offset += static_cast<ULONGLONG>(rel) * stride;
    stride *= bound.cElements;
  }
  *index = offset;
  return S_OK;
}

HRESULT CellOf(SAFEARRAY* psa, LONG* rgIndices, BYTE** cell) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  ULONGLONG index = 0;
  HRESULT hr = CellIndex(psa, rgIndices, &index);
  if (FAILED(hr)) return hr;
  *cell = static_cast<BYTE*>(psa->pvData) + index * psa->cbElements;
  return S_OK;
}

// Holds a lock on the array for the duration of one element access.
class ArrayLock {
 public:
  explicit ArrayLock(SAFEARRAY* psa) : psa_(psa), hr_(SafeArrayLock(psa)) {}
  ~ArrayLock() {
    if (SUCCEEDED(hr_)) SafeArrayUnlock(psa_);
  }
  ArrayLock(const ArrayLock&) = delete;
  ArrayLock& operator=(const ArrayLock&) = delete;
  HRESULT result() const { return hr_; }

 private:
  SAFEARRAY* psa_;
  HRESULT hr_;
};

SAFEARRAY* Create(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* bounds, USHORT extraFeatures) {
  ULONG cb = orv::platform::ValueSize(vt);
  ULONGLONG count = 0;
  if (!bounds || cDims == 0 || cDims > 0xFFFF || cb == 0 || !CountElements(cDims, bounds, cb, &count))
    return nullptr;
  SAFEARRAY* psa = AllocDescriptor(cDims);
  if (!psa) return nullptr;
  psa->fFeatures = FeaturesFor(vt) | extraFeatures;
  psa->cbElements = cb;
  SetVartype(psa, vt);
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = bounds[i];
  // At least one byte, so that an array of no elements still has a data block.
  psa->pvData = std::calloc(1, count ? count * cb : 1);
  if (!psa->pvData) {
    FreeDescriptor(psa);
    return nullptr;
  }
  return psa;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  return Create(vt, cDims, rgsabound, 0);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound = {cElements, lLbound};
  return Create(vt, 1, &bound, kCreateVector);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  if (psa->pvData) {
    ReleaseElements(psa, 0, ElementCount(psa));
    if (!(psa->fFeatures & kNotOwnedData)) std::free(psa->pvData);
  }
  FreeDescriptor(psa);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) {
  return psa ? psa->cDims : 0;
}

UINT SafeArrayGetElemsize(SAFEARRAY* psa) {
  return psa ? psa->cbElements : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(LONGLONG{bound.lLbound} + bound.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  if (__atomic_add_fetch(&psa->cLocks, 1, __ATOMIC_ACQ_REL) > kMaxLocks) {
    __atomic_sub_fetch(&psa->cLocks, 1, __ATOMIC_ACQ_REL);
    return E_UNEXPECTED;
  }
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  ULONG locks = __atomic_load_n(&psa->cLocks, __ATOMIC_ACQUIRE);
  do {
    if (locks == 0) return E_UNEXPECTED;
  } while (!__atomic_compare_exchange_n(&psa->cLocks, &locks, locks - 1, false, __ATOMIC_ACQ_REL,
                                        __ATOMIC_ACQUIRE));
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
  return SafeArrayUnlock(psa);
}

HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, LONG* rgIndices, void** ppvData) {
  if (!ppvData) return E_INVALIDARG;
  BYTE* cell = nullptr;
  HRESULT hr = CellOf(psa, rgIndices, &cell);
  if (SUCCEEDED(hr)) *ppvData = cell;
  return hr;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!pv) return E_INVALIDARG;
  BYTE* cell = nullptr;
  HRESULT hr = CellOf(psa, rgIndices, &cell);
  if (FAILED(hr)) return hr;
  ArrayLock lock(psa);
  if (FAILED(lock.result())) return lock.result();
  return CopyElement(psa, cell, static_cast<BYTE*>(pv));
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  BYTE* cell = nullptr;
  HRESULT hr = CellOf(psa, rgIndices, &cell);
  if (FAILED(hr)) return hr;
  // BSTR, IUnknown* and IDispatch* elements are passed as the pointer itself,
  // which may be null; every other type is passed by address.
  const bool byValue = psa->fFeatures & (FADF_BSTR | FADF_UNKNOWN | FADF_DISPATCH);
  if (!pv && !byValue) return E_INVALIDARG;
  ArrayLock lock(psa);
  if (FAILED(lock.result())) return lock.result();
  // Build the new element first, so that storing an element over itself works.
  alignas(VARIANT) BYTE fresh[sizeof(VARIANT)] = {};
  const BYTE* source = byValue ? reinterpret_cast<const BYTE*>(&pv) : static_cast<const BYTE*>(pv);
  hr = CopyElement(psa, source, fresh);
  if (FAILED(hr)) return hr;
  // As on Windows, a null BSTR is stored as an empty string.
  if ((psa->fFeatures & FADF_BSTR) && !pv) {
    BSTR empty = SysAllocStringLen(nullptr, 0);
    if (!empty) return E_OUTOFMEMORY;
    std::memcpy(fresh, &empty, sizeof(BSTR));
  }
  ULONGLONG index = (cell - static_cast<BYTE*>(psa->pvData)) / psa->cbElements;
  ReleaseElements(psa, index, 1);
  std::memcpy(cell, fresh, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  if (psa->fFeatures & FADF_HAVEVARTYPE) {
    DWORD stored;
    std::memcpy(&stored, PrefixOf(psa) + kPrefix - sizeof(DWORD), sizeof(DWORD));
    *pvt = static_cast<VARTYPE>(stored);
  } else if (psa->fFeatures & FADF_BSTR) {
    *pvt = VT_BSTR;
  } else if (psa->fFeatures & FADF_DISPATCH) {
    *pvt = VT_DISPATCH;
  } else if (psa->fFeatures & FADF_UNKNOWN) {
    *pvt = VT_UNKNOWN;
  } else if (psa->fFeatures & FADF_VARIANT) {
    *pvt = VT_VARIANT;
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  CopyNesting nesting;
  if (nesting.tooDeep()) return E_OUTOFMEMORY;
  ULONGLONG count = 0;
  if (HRESULT hr = CheckCopyable(psa, &count); FAILED(hr)) return hr;
  SAFEARRAY* copy = AllocDescriptor(psa->cDims);
  if (!copy) return E_OUTOFMEMORY;
  CopyPrefix(psa, copy);
  copy->fFeatures = psa->fFeatures & ~kNotOwnedData;
  copy->cbElements = psa->cbElements;
  std::memcpy(copy->rgsabound, psa->rgsabound, psa->cDims * sizeof(SAFEARRAYBOUND));
  copy->pvData = std::calloc(1, count ? count * psa->cbElements : 1);
  if (!copy->pvData) {
    FreeDescriptor(copy);
    return E_OUTOFMEMORY;
  }
  const BYTE* from = static_cast<const BYTE*>(psa->pvData);
  BYTE* to = static_cast<BYTE*>(copy->pvData);
  for (ULONGLONG i = 0; i < count; ++i) {
    HRESULT hr = CopyElement(psa, from + i * psa->cbElements, to + i * psa->cbElements);
    if (FAILED(hr)) {
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

// Changes the bound of the last dimension given at creation (rgsabound[0]),
// the one whose elements are contiguous slices at the end of the data block.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  if (psa->cLocks > 0 || (psa->fFeatures & (FADF_FIXEDSIZE | kNotOwnedData))) return DISP_E_ARRAYISLOCKED;
  ULONGLONG slice = 1;
  for (UINT i = 1; i < psa->cDims; ++i) slice *= psa->rgsabound[i].cElements;
  ULONGLONG oldCount = slice * psa->rgsabound[0].cElements;
  ULONGLONG newCount = slice * psaboundNew->cElements;
  if (newCount * psa->cbElements > 0x7FFFFFFFull) return E_OUTOFMEMORY;
  if (newCount < oldCount) ReleaseElements(psa, newCount, oldCount - newCount);
  size_t bytes = newCount ? newCount * psa->cbElements : 1;
  void* data = std::realloc(psa->pvData, bytes);
  if (!data) return E_OUTOFMEMORY;
  if (newCount > oldCount)
    std::memset(static_cast<BYTE*>(data) + oldCount * psa->cbElements, 0,
                (newCount - oldCount) * psa->cbElements);
  psa->pvData = data;
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}
