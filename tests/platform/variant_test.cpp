// BSTR, SAFEARRAY and VariantInit/Clear/Copy: ownership, layout and errors,
// with the results oleaut32 gives on Windows.
#include <gtest/gtest.h>

#include <cstring>

#include "orvane/platform.h"
#include "support/array_values.h"

namespace {

// Counts its references, so tests can see AddRef and Release.
class CountedUnknown : public IUnknown {
 public:
  // Recognises IID_IUnknown alone, so a request for IDispatch fails with E_NOINTERFACE; the
  // interface conversion test further down counts on that. The out pointer is nulled before the
  // IID check, so a refused caller is left with null and not a stale pointer.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (!IsEqualIID(riid, IID_IUnknown)) return E_NOINTERFACE;
    *ppv = this;
    // The pointer handed out carries a reference of its own, which the receiver has to release.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  // Reaching zero deletes nothing. The tests keep these objects on the stack and read refs after
  // the releases, so a delete here would break them.
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  // Starts at 1 for the test's own hold on the object. Once each reference taken has been given
  // back, the count reads 1 again, not 0.
  ULONG refs = 1;
};

// Takes the length from SysStringLen and not from a terminator, so embedded NULs stay in the
// result. A null BSTR and an empty one both come back as u"", so a test that cares about the
// difference must check the pointer itself.
std::u16string Text(BSTR b) {
  return b ? std::u16string(reinterpret_cast<const char16_t*>(b), SysStringLen(b)) : u"";
}

// ---------------------------------------------------------------------------
// BSTR

TEST(Bstr, StoresByteCountBeforeAndTerminatorAfter) {
  BSTR b = SysAllocString(OLESTR("abc"));
  ASSERT_NE(b, nullptr);
  DWORD prefix = 0;
  // The count sits in the four bytes just before the address the caller holds. It is in bytes and
  // leaves out the terminator: three characters of two bytes give 6.
  std::memcpy(&prefix, reinterpret_cast<BYTE*>(b) - 4, 4);
  EXPECT_EQ(prefix, 6u);
  EXPECT_EQ(SysStringLen(b), 3u);
  EXPECT_EQ(SysStringByteLen(b), 6u);
  EXPECT_EQ(b[3], 0);
  SysFreeString(b);
}

TEST(Bstr, NullInputs) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);  // no effect
  // An empty string is still a real allocation with a terminator, unlike null, though both report
  // length 0.
  BSTR empty = SysAllocString(OLESTR(""));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  EXPECT_EQ(empty[0], 0);
  SysFreeString(empty);
}

TEST(Bstr, LengthFormKeepsEmbeddedNuls) {
  // The array has no terminator of its own, so the zero later found at b[5] must have been added
  // by the allocation. Stopping at the first NUL would have kept one character out of five.
  const OLECHAR text[] = {'a', 0, 'b', 0, 'c'};
  BSTR b = SysAllocStringLen(text, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(std::memcmp(b, text, sizeof(text)), 0);
  EXPECT_EQ(b[5], 0);
  SysFreeString(b);

  // With no source text the call only reserves space. The test checks the length and the
  // terminator and makes no claim about the four characters in between.
  BSTR blank = SysAllocStringLen(nullptr, 4);  // room for four characters
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(SysStringLen(blank), 4u);
  EXPECT_EQ(blank[4], 0);
  SysFreeString(blank);
}

TEST(Bstr, ByteLengthFormKeepsOddCounts) {
  // Three bytes are one whole character and a half: the byte length stays 3 while the character
  // length rounds down to 3 / 2 = 1. The terminator follows the last byte, at byte offset 3.
  BSTR b = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringByteLen(b), 3u);
  EXPECT_EQ(SysStringLen(b), 1u);
  EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
  EXPECT_EQ(reinterpret_cast<const char*>(b)[3], 0);
  SysFreeString(b);
}

TEST(Bstr, ReAllocReplacesAndAcceptsItsOwnText) {
  BSTR b = SysAllocString(OLESTR("first"));
  ASSERT_TRUE(SysReAllocString(&b, OLESTR("second value")));
  EXPECT_EQ(Text(b), u"second value");
  // b + 7 skips "second " and points into the very string being replaced. The new string has to be
  // built before the old one is freed, or the copy would read released memory.
  ASSERT_TRUE(SysReAllocString(&b, b + 7));  // a tail of itself
  EXPECT_EQ(Text(b), u"value");
  SysFreeString(b);
}

// ---------------------------------------------------------------------------
// SAFEARRAY

TEST(SafeArray, BoundsAreStoredReversedAndNumberedFromTheFirstDimension) {
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {4, 10}};  // (1 to 3, 10 to 13)
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  EXPECT_EQ(SafeArrayGetDim(psa), 2u);
  EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
  // Dimension d of n is kept at rgsabound[n - d]. Here entry 0 holds the second dimension, {4,
  // 10}, and entry 1 the first, {3, 1}; the accessor functions below hide this reversal by taking
  // the dimension number.
  EXPECT_EQ(psa->rgsabound[0].cElements, 4u);
  EXPECT_EQ(psa->rgsabound[0].lLbound, 10);
  EXPECT_EQ(psa->rgsabound[1].cElements, 3u);
  EXPECT_EQ(psa->rgsabound[1].lLbound, 1);
  LONG lo = 0, hi = 0;
  ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
  // The upper bound is inclusive: lower bound + count - 1, so 1 + 3 - 1 = 3 here and 10 + 4 - 1 =
  // 13 for the second dimension.
  ASSERT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 3);
  ASSERT_EQ(SafeArrayGetLBound(psa, 2, &lo), S_OK);
  ASSERT_EQ(SafeArrayGetUBound(psa, 2, &hi), S_OK);
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 13);
  // Dimension numbers run from 1 to the number of dimensions, so for this array both 0 and 3 are
  // out of range.
  EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lo), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetUBound(psa, 3, &hi), DISP_E_BADINDEX);
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetLBound(nullptr, 1, &lo), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, IndexVectorsNameTheFirstDimensionFirstAndItVariesFastest) {
  SAFEARRAYBOUND bounds[2] = {{3, 1}, {4, 10}};
  SAFEARRAY* psa = SafeArrayCreate(VT_I4, 2, bounds);
  ASSERT_NE(psa, nullptr);
  void* base = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &base), S_OK);
  // Expected byte offsets follow ((first - 1) + (second - 10) * 3) * 4. For (3, 13) that is (2 +
  // 9) * 4 = 44, the last of the twelve four-byte elements; for (1, 11) it is 3 * 4 = 12, one full
  // run of the first dimension.
  struct {
    LONG first, second;
    ptrdiff_t offset;
  } cells[] = {{1, 10, 0}, {2, 10, 4}, {3, 10, 8}, {1, 11, 12}, {3, 13, 44}};
  for (const auto& c : cells) {
    LONG idx[2] = {c.first, c.second};
    void* p = nullptr;
    ASSERT_EQ(SafeArrayPtrOfIndex(psa, idx, &p), S_OK) << c.first << "," << c.second;
    EXPECT_EQ(static_cast<BYTE*>(p) - static_cast<BYTE*>(base), c.offset) << c.first << "," << c.second;
  }
  // Each of the first four vectors steps just past one end of one dimension. The last, {10, 1}, is
  // the valid cell (1, 10) with its indexes swapped, which catches code that reads the vector in
  // the storage order of the bounds.
  LONG outside[][2] = {{0, 10}, {4, 10}, {1, 9}, {1, 14}, {10, 1}};
  for (auto& idx : outside) {
    void* p = nullptr;
    LONG value = 0;
    EXPECT_EQ(SafeArrayPtrOfIndex(psa, idx, &p), DISP_E_BADINDEX) << idx[0] << "," << idx[1];
    EXPECT_EQ(SafeArrayGetElement(psa, idx, &value), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayPutElement(psa, idx, &value), DISP_E_BADINDEX);
  }
  // SafeArrayAccessData took a lock, and the destroy below would be refused while it is held.
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, PutAndGetNumbers) {
  // The second argument is the lower bound and the third the element count, so the valid indexes
  // are -2 to 2. Index -2 is the first cell in memory: its value, -2 * 1.5 = -3, is the one
  // expected at pvData[0].
  SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, -2, 5);
  ASSERT_NE(psa, nullptr);
  for (LONG i = -2; i <= 2; ++i) {
    double v = i * 1.5;
    ASSERT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
  }
  LONG i = 2;
  double out = 0;
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  EXPECT_EQ(out, 3.0);
  EXPECT_EQ(static_cast<double*>(psa->pvData)[0], -3.0);
  EXPECT_EQ(psa->cLocks, 0u);  // element access leaves no lock behind
  // Index 2 is valid here, so each of these three failures comes from the one null argument.
  EXPECT_EQ(SafeArrayGetElement(psa, &i, nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(psa, nullptr, &out), E_INVALIDARG);
  EXPECT_EQ(SafeArrayGetElement(nullptr, &i, &out), E_INVALIDARG);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, CreateRejectsTypesWithoutElements) {
  SAFEARRAYBOUND bound = {2, 0};
  EXPECT_EQ(SafeArrayCreate(VT_EMPTY, 1, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreate(VT_NULL, 1, &bound), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_EMPTY, 0, 2), nullptr);
  EXPECT_EQ(SafeArrayCreateVector(VT_NULL, 0, 2), nullptr);
  // VT_I4 is a valid element type, so here the refusal is due to the dimension count of zero.
  EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &bound), nullptr);
}

TEST(SafeArray, ElementTypesAndFeatures) {
  // The two interface kinds expect FADF_HAVEIID where the others have FADF_HAVEVARTYPE.
  // SafeArrayGetVartype still has to name their type, which the loop checks for each row.
  struct {
    VARTYPE vt;
    ULONG size;
    USHORT feature;
  } kinds[] = {{VT_I1, 1, FADF_HAVEVARTYPE},
               {VT_BOOL, 2, FADF_HAVEVARTYPE},
               {VT_R4, 4, FADF_HAVEVARTYPE},
               {VT_CY, 8, FADF_HAVEVARTYPE},
               {VT_DECIMAL, 16, FADF_HAVEVARTYPE},
               {VT_BSTR, sizeof(BSTR), FADF_BSTR | FADF_HAVEVARTYPE},
               {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT | FADF_HAVEVARTYPE},
               {VT_UNKNOWN, sizeof(IUnknown*), FADF_UNKNOWN | FADF_HAVEIID},
               {VT_DISPATCH, sizeof(IDispatch*), FADF_DISPATCH | FADF_HAVEIID}};
  for (const auto& k : kinds) {
    SAFEARRAYBOUND bound = {1, 0};
    SAFEARRAY* psa = SafeArrayCreate(k.vt, 1, &bound);
    ASSERT_NE(psa, nullptr) << k.vt;
    EXPECT_EQ(psa->cbElements, k.size) << k.vt;
    // The mask leaves the top four bits of the feature word out of the comparison, so a flag set
    // there does not fail the test.
    EXPECT_EQ(psa->fFeatures & 0x0FFF, k.feature) << k.vt;
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, k.vt);
    SafeArrayDestroy(psa);
  }
}

TEST(SafeArray, ZeroElementArray) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 0);
  ASSERT_NE(psa, nullptr);
  // Both start at 5 so that the expected 0 and -1 can only come from the calls. With no elements
  // the upper bound is 0 + 0 - 1 = -1, and a loop from lower to upper bound runs zero times.
  LONG lo = 5, hi = 5;
  EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lo), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, -1);
  // Index 0 equals the lower bound but is still outside, because there is no element at it.
  LONG i = 0, v = 0;
  EXPECT_EQ(SafeArrayGetElement(psa, &i, &v), DISP_E_BADINDEX);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->rgsabound[0].cElements, 0u);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, LockedArrayCannotBeDestroyed) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 1);
  ASSERT_NE(psa, nullptr);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  EXPECT_EQ(psa->cLocks, 1u);
  // A refused destroy must leave the array whole: the same descriptor is unlocked, accessed and
  // finally destroyed below.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
  // The lock count is already zero. The failed unlock must not push it lower, or the access and
  // unaccess pair that follows would not bring it back to zero for the last destroy.
  EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
  EXPECT_EQ(data, psa->pvData);
  // Access to the data counts as a lock, so it blocks destruction just as SafeArrayLock does.
  EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnaccessData(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
  EXPECT_EQ(SafeArrayLock(nullptr), E_INVALIDARG);
  EXPECT_EQ(SafeArrayAccessData(nullptr, &data), E_INVALIDARG);
}

TEST(SafeArray, BstrElementsAreCopiedInAndOut) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
  ASSERT_NE(psa, nullptr);
  BSTR mine = SysAllocString(OLESTR("hello"));
  LONG i = 0;
  ASSERT_EQ(SafeArrayPutElement(psa, &i, mine), S_OK);  // a BSTR is passed as itself
  BSTR stored = static_cast<BSTR*>(psa->pvData)[0];
  EXPECT_NE(stored, mine);
  EXPECT_EQ(Text(stored), u"hello");
  SysFreeString(mine);
  BSTR out = nullptr;
  // Reading hands out a fresh string that belongs to the caller, hence the separate SysFreeString
  // for out.
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  EXPECT_NE(out, stored);
  EXPECT_EQ(Text(out), u"hello");
  SysFreeString(out);
  // A null BSTR is stored as an empty string; the old one is freed.
  ASSERT_EQ(SafeArrayPutElement(psa, &i, nullptr), S_OK);
  ASSERT_NE(static_cast<BSTR*>(psa->pvData)[0], nullptr);
  EXPECT_EQ(SysStringLen(static_cast<BSTR*>(psa->pvData)[0]), 0u);
  i = 1;
  // Three bytes do not make a whole number of characters. A copy made by character length would
  // keep 3 / 2 = 1 character, or two bytes, and lose the last one.
  BSTR odd = SysAllocStringByteLen("xyz", 3);
  ASSERT_EQ(SafeArrayPutElement(psa, &i, odd), S_OK);
  EXPECT_EQ(SysStringByteLen(static_cast<BSTR*>(psa->pvData)[1]), 3u);
  SysFreeString(odd);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);  // frees the stored copy
}

TEST(SafeArray, VariantElementsAreDeepCopies) {
  // The lower bound is 1, so index 1 names the first cell, the one at pvData[0].
  SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 1, 1);
  ASSERT_NE(psa, nullptr);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(OLESTR("inside"));
  LONG i = 1;
  ASSERT_EQ(SafeArrayPutElement(psa, &i, &v), S_OK);
  VARIANT* cell = static_cast<VARIANT*>(psa->pvData);
  EXPECT_EQ(cell->vt, VT_BSTR);
  EXPECT_NE(cell->bstrVal, v.bstrVal);
  // Clearing the source before the element is read back shows that the array holds a string of its
  // own. If it shared the pointer, the read below would touch freed memory.
  VariantClear(&v);
  VARIANT out;
  VariantInit(&out);
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  EXPECT_EQ(out.vt, VT_BSTR);
  EXPECT_NE(out.bstrVal, cell->bstrVal);
  EXPECT_EQ(Text(out.bstrVal), u"inside");
  VariantClear(&out);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, InterfaceElementsAreReferenced) {
  CountedUnknown unk;
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UNKNOWN, 0, 1);
  ASSERT_NE(psa, nullptr);
  LONG i = 0;
  // Like a BSTR, an interface pointer is passed as itself and not by its address. The count then
  // goes 2 after the put, 3 after the get, 2 after out is released, 3 with the copied array, 2
  // once that copy is destroyed and 1 at the end.
  ASSERT_EQ(SafeArrayPutElement(psa, &i, static_cast<IUnknown*>(&unk)), S_OK);
  EXPECT_EQ(unk.refs, 2u);
  IUnknown* out = nullptr;
  ASSERT_EQ(SafeArrayGetElement(psa, &i, &out), S_OK);
  EXPECT_EQ(out, &unk);
  EXPECT_EQ(unk.refs, 3u);
  out->Release();
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  EXPECT_EQ(unk.refs, 3u);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
  EXPECT_EQ(unk.refs, 2u);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(unk.refs, 1u);
}

TEST(SafeArray, CopyIsDeepAndKeepsShape) {
  SAFEARRAYBOUND bounds[2] = {{2, -1}, {3, 5}};
  SAFEARRAY* psa = SafeArrayCreate(VT_BSTR, 2, bounds);
  ASSERT_NE(psa, nullptr);
  // The bounds allow -1 to 0 and 5 to 7, so (0, 7) is the last of the six cells. A copy that
  // stopped short or mixed up the dimensions would miss the string; the other cells are never
  // filled.
  LONG idx[2] = {0, 7};
  BSTR s = SysAllocString(OLESTR("corner"));
  ASSERT_EQ(SafeArrayPutElement(psa, idx, s), S_OK);
  SysFreeString(s);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->pvData, psa->pvData);
  EXPECT_EQ(copy->cDims, 2);
  EXPECT_EQ(std::memcmp(copy->rgsabound, psa->rgsabound, 2 * sizeof(SAFEARRAYBOUND)), 0);
  VARTYPE vt = VT_EMPTY;
  EXPECT_EQ(SafeArrayGetVartype(copy, &vt), S_OK);
  EXPECT_EQ(vt, VT_BSTR);
  BSTR* original = nullptr;
  BSTR* copied = nullptr;
  ASSERT_EQ(SafeArrayPtrOfIndex(psa, idx, reinterpret_cast<void**>(&original)), S_OK);
  // The pointer refers to a cell inside the copy's own data, so it stays valid after psa is
  // destroyed. The pointer named original does not, and is not used past that call.
  ASSERT_EQ(SafeArrayPtrOfIndex(copy, idx, reinterpret_cast<void**>(&copied)), S_OK);
  EXPECT_NE(*copied, *original);
  EXPECT_EQ(Text(*copied), u"corner");
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
  EXPECT_EQ(Text(*copied), u"corner");  // survives the original
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  // A marker that is never dereferenced. It shows that copying a null array succeeds and writes
  // null, and does not merely leave the output alone.
  SAFEARRAY* none = reinterpret_cast<SAFEARRAY*>(1);
  EXPECT_EQ(SafeArrayCopy(nullptr, &none), S_OK);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(SafeArrayCopy(nullptr, nullptr), E_INVALIDARG);
}

// A descriptor its user built at exactly its own size has no bytes in front
// of it: the copy reads none (AddressSanitizer watches them), takes the
// elements, and owns its data, as a static array's copy does on Windows.
TEST(SafeArray, CopyOfAHostBuiltDescriptorReadsOnlyWhatItsFeaturesDescribe) {
  LONG numbers[3] = {4, 5, 6};
  orv::test::HostBuiltArray host(FADF_STATIC, sizeof(LONG), numbers, 3);
  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(host.get(), &copy), S_OK);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy->pvData, static_cast<void*>(numbers));
  // The copy has its own allocation. If it kept the static flag, its descriptor would claim
  // storage that destruction must not free.
  EXPECT_EQ(copy->fFeatures & FADF_STATIC, 0);
  EXPECT_EQ(copy->cbElements, sizeof(LONG));
  for (LONG i = 0; i < 3; ++i) EXPECT_EQ(static_cast<LONG*>(copy->pvData)[i], 4 + i);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  // The same descriptor goes through VariantCopy. source merely borrows it and is not cleared;
  // copied owns a new array and is.
  VARIANT source = orv::test::ArrayVariant(VT_I4, host.get());
  VARIANT copied;
  VariantInit(&copied);
  ASSERT_EQ(VariantCopy(&copied, &source), S_OK);
  EXPECT_EQ(static_cast<LONG*>(copied.parray->pvData)[2], 6);
  EXPECT_EQ(VariantClear(&copied), S_OK);
}

#ifndef _WIN32
// Linux only: what the Linux backend refuses to copy, where Windows trusts
// the descriptor (and reads past it, dereferences null data or runs out of
// stack). The library never hands such arrays to the run time (it checks
// values itself on both builds); clients of the Linux build get an error.
TEST(SafeArray, CopyRefusesDescriptorsItCannotCopySoundly) {
  LONG numbers[4] = {};
  VARIANT variants[2] = {};
  orv::test::ArrayGraph graph;
  VARIANT leaf;
  VariantInit(&leaf);
  struct Case {
    const char* label;
    SAFEARRAY* array;
    HRESULT expected;
  };
  orv::test::HostBuiltArray noDimensions(FADF_STATIC, sizeof(LONG), numbers, 4);
  // The descriptor is built in a valid shape first and then altered, so the zero dimension count
  // is the one thing wrong with it.
  noDimensions.get()->cDims = 0;
  orv::test::HostBuiltArray noElementSize(FADF_STATIC, 0, numbers, 4);
  // The flag promises VARIANT elements while the size says four bytes. Copying these cells as
  // VARIANTs would run past the end of the data, so the mismatch has to be refused; the strings of
  // two bytes below are the same case for pointers.
  orv::test::HostBuiltArray smallVariants(FADF_STATIC | FADF_VARIANT, sizeof(LONG), numbers, 4);
  orv::test::HostBuiltArray smallStrings(FADF_STATIC | FADF_BSTR, 2, numbers, 4);
  orv::test::HostBuiltArray noData(FADF_STATIC | FADF_VARIANT, sizeof(VARIANT), nullptr, 2);
  // Null data is acceptable when there is nothing to read. Together with noData this pins the
  // rule: the error depends on having elements, not on the pointer alone.
  orv::test::HostBuiltArray emptyNoData(FADF_STATIC | FADF_VARIANT, sizeof(VARIANT), nullptr, 0);
  orv::test::HostBuiltArray records(FADF_STATIC | FADF_RECORD, sizeof(VARIANT), variants, 2);
  const Case cases[] = {
      {"no dimensions", noDimensions.get(), E_INVALIDARG},
      {"element size 0", noElementSize.get(), E_INVALIDARG},
      {"VARIANTs of four bytes", smallVariants.get(), E_INVALIDARG},
      {"strings of two bytes", smallStrings.get(), E_INVALIDARG},
      {"elements without data", noData.get(), E_INVALIDARG},
      {"no elements and no data", emptyNoData.get(), S_OK},
      {"records", records.get(), DISP_E_BADVARTYPE},
      {"arrays nested 256 deep", graph.chain(256, leaf), S_OK},
      {"arrays nested 257 deep", graph.chain(257, leaf), E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    // Starts from a non-null marker, so a refused copy passes only if the call itself resets the
    // output to null.
    SAFEARRAY* copy = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(SafeArrayCopy(c.array, &copy), c.expected) << c.label;
    EXPECT_EQ(copy != nullptr, SUCCEEDED(c.expected)) << c.label;
    if (copy != nullptr) SafeArrayDestroy(copy);
  }
}
#endif

TEST(SafeArray, RedimChangesTheLastDimensionAndKeepsData) {
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 3);
  ASSERT_NE(psa, nullptr);
  for (LONG i = 0; i < 3; ++i) {
    // Builds a one-letter string per cell: i = 0, 1, 2 give "a", "b", "c".
    OLECHAR text[2] = {static_cast<OLECHAR>('a' + i), 0};
    BSTR s = SysAllocString(text);
    ASSERT_EQ(SafeArrayPutElement(psa, &i, s), S_OK);
    SysFreeString(s);
  }
  SAFEARRAYBOUND smaller = {2, 0};
  ASSERT_EQ(SafeArrayRedim(psa, &smaller), S_OK);  // frees the third string
  LONG hi = 0;
  EXPECT_EQ(SafeArrayGetUBound(psa, 1, &hi), S_OK);
  EXPECT_EQ(hi, 1);
  SAFEARRAYBOUND larger = {4, 0};
  ASSERT_EQ(SafeArrayRedim(psa, &larger), S_OK);
  // The data pointer is fetched only after both resizes, because a resize may move the block. Cell
  // 2 held "c" before the shrink and must now read null: growing again gives empty cells and does
  // not bring back the old pointer.
  BSTR* cells = static_cast<BSTR*>(psa->pvData);
  EXPECT_EQ(Text(cells[1]), u"b");
  EXPECT_EQ(cells[2], nullptr);
  EXPECT_EQ(cells[3], nullptr);
  ASSERT_EQ(SafeArrayLock(psa), S_OK);
  EXPECT_EQ(SafeArrayRedim(psa, &smaller), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
  EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

// ---------------------------------------------------------------------------
// VariantInit, VariantClear, VariantCopy

TEST(Variant, InitLeavesEmpty) {
  VARIANT v;
  // Filling the variant with junk first means that VT_EMPTY can only come from VariantInit.
  std::memset(&v, 0xAB, sizeof v);
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
}

TEST(Variant, ClearReleasesWhatItOwns) {
  CountedUnknown unk;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_UNKNOWN;
  v.punkVal = &unk;
  // The variant needs a reference of its own, since storing the pointer by hand adds none. The
  // count goes from 1 to 2 here and VariantClear brings it back to 1.
  unk.AddRef();
  ASSERT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(unk.refs, 1u);

  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(OLESTR("owned"));
  EXPECT_EQ(VariantClear(&v), S_OK);  // the sanitizer build sees a leak if it is not freed
  EXPECT_EQ(v.vt, VT_EMPTY);

  v.vt = VT_ARRAY | VT_BSTR;
  v.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
  LONG i = 0;
  BSTR s = SysAllocString(OLESTR("element"));
  SafeArrayPutElement(v.parray, &i, s);
  // The array stored its own copy of the string, so this one is still the test's to free.
  SysFreeString(s);
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);

  LONG target = 5;
  v.vt = VT_BYREF | VT_I4;  // a reference owns nothing
  v.plVal = &target;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(target, 5);
}

TEST(Variant, ClearAndCopyRejectUnknownTypes) {
  // The list mixes plain type numbers that a VARIANT may not hold with bad combinations: VT_BYREF
  // or VT_ARRAY without a usable base type, and the vector and reserved bits on an otherwise valid
  // VT_I4.
  const VARTYPE bad[] = {15,
                         VT_VOID,
                         VT_HRESULT,
                         VT_PTR,
                         VT_LPSTR,
                         0x0FFF,
                         VT_BYREF,
                         VT_BYREF | VT_NULL,
                         VT_ARRAY,
                         VT_ARRAY | VT_NULL,
                         VT_VECTOR | VT_I4,
                         VT_RESERVED | VT_I4};
  for (VARTYPE vt : bad) {
    VARIANT v;
    std::memset(&v, 0, sizeof v);
    v.vt = vt;
    EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE) << std::hex << vt;
    // A refused clear leaves the type as it was instead of quietly emptying the variant.
    EXPECT_EQ(v.vt, vt);
    VARIANT dst;
    VariantInit(&dst);
    EXPECT_EQ(VariantCopy(&dst, &v), DISP_E_BADVARTYPE) << std::hex << vt;
    EXPECT_EQ(dst.vt, VT_EMPTY);
  }
}

// VariantCopyInd reads through a reference to a VARIANT: that VARIANT's type
// is checked like an argument's, so a copy with a type no VARIANT may have
// (which could never be cleared again) is not made.
TEST(Variant, CopyIndRefusesAReferencedVariantOfAnUnknownType) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
  ASSERT_NE(array, nullptr);
  const VARTYPE bad[] = {15, 0x0FFF, VT_ARRAY | 0x20, VT_ARRAY | VT_NULL};
  for (VARTYPE vt : bad) {
    VARIANT referenced;
    VariantInit(&referenced);
    referenced.vt = vt;
    // The payload is a real array, so the refusal must come from the type and not from a null
    // pointer. All the variants share this one array and none of them is cleared; it is destroyed
    // once, after the loop.
    referenced.parray = array;
    VARIANT reference;
    VariantInit(&reference);
    reference.vt = VT_BYREF | VT_VARIANT;
    reference.pvarVal = &referenced;
    VARIANT dst;
    VariantInit(&dst);
    EXPECT_EQ(VariantCopyInd(&dst, &reference), DISP_E_BADVARTYPE) << std::hex << vt;
    EXPECT_EQ(dst.vt, VT_EMPTY) << std::hex << vt;
  }
  SafeArrayDestroy(array);
}

TEST(Variant, CopyIsDeep) {
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BSTR;
  // Three characters with a NUL in the middle: the copy must go by the stored length, which makes
  // the comparison below span 6 bytes.
  src.bstrVal = SysAllocStringLen(OLESTR("a\0b"), 3);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, src.bstrVal);
  EXPECT_EQ(SysStringLen(dst.bstrVal), 3u);
  EXPECT_EQ(std::memcmp(dst.bstrVal, src.bstrVal, 6), 0);
  VariantClear(&src);

  // The destination's old string is released before the copy lands.
  src.vt = VT_ARRAY | VT_I4;
  src.parray = SafeArrayCreateVector(VT_I4, 0, 2);
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_ARRAY | VT_I4);
  EXPECT_NE(dst.parray, src.parray);
  EXPECT_EQ(dst.parray->rgsabound[0].cElements, 2u);
  VariantClear(&src);
  VariantClear(&dst);

  CountedUnknown unk;
  src.vt = VT_UNKNOWN;
  // src borrows the object without adding a reference. It is therefore overwritten later and never
  // cleared; only the reference that the copy in dst took is released.
  src.punkVal = &unk;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.punkVal, &unk);
  EXPECT_EQ(unk.refs, 2u);
  VariantClear(&dst);
  EXPECT_EQ(unk.refs, 1u);

  src.vt = VT_DECIMAL;
  src.decVal.scale = 2;
  src.decVal.sign = DECIMAL_NEG;
  src.decVal.Hi32 = 7;
  src.decVal.Lo64 = 12345;
  // The DECIMAL lies over the whole VARIANT, and its first two bytes are the same storage as vt.
  // Setting the type after the value fields ensures the tag is right however those fields were
  // written.
  src.vt = VT_DECIMAL;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_DECIMAL);
  EXPECT_EQ(dst.decVal.scale, 2);
  EXPECT_EQ(dst.decVal.sign, DECIMAL_NEG);
  EXPECT_EQ(dst.decVal.Hi32, 7u);
  EXPECT_EQ(dst.decVal.Lo64, 12345u);
}

TEST(Variant, CopyOfReferenceCopiesThePointer) {
  BSTR s = SysAllocString(OLESTR("referenced"));
  VARIANT src, dst;
  VariantInit(&dst);
  src.vt = VT_BYREF | VT_BSTR;
  src.pbstrVal = &s;
  ASSERT_EQ(VariantCopy(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BYREF | VT_BSTR);
  EXPECT_EQ(dst.pbstrVal, &s);
  EXPECT_EQ(VariantClear(&dst), S_OK);
  EXPECT_EQ(Text(s), u"referenced");  // not freed through the reference

  // Unlike VariantCopy above, this follows the reference: dst gets a plain VT_BSTR with its own
  // string, which has to be freed apart from s.
  ASSERT_EQ(VariantCopyInd(&dst, &src), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_NE(dst.bstrVal, s);
  EXPECT_EQ(Text(dst.bstrVal), u"referenced");
  VariantClear(&dst);
  SysFreeString(s);
}

TEST(Variant, CopyOntoItselfKeepsTheValue) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(OLESTR("same"));
  // Clearing the destination first, as a copy normally does, would free the very string about to
  // be copied, so identical arguments need separate handling.
  ASSERT_EQ(VariantCopy(&v, &v), S_OK);
  EXPECT_EQ(v.vt, VT_BSTR);
  EXPECT_EQ(Text(v.bstrVal), u"same");
  VariantClear(&v);
}

// ---------------------------------------------------------------------------
// VariantChangeType beyond the conversion table: references, flags, locale
// and interfaces.

TEST(VariantChangeType, ReadsThroughReferences) {
  LONG value = 42;
  VARIANT src, dst;
  VariantInit(&dst);
  src.vt = VT_BYREF | VT_I4;
  src.plVal = &value;
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), S_OK);
  EXPECT_EQ(dst.vt, VT_BSTR);
  EXPECT_EQ(Text(dst.bstrVal), u"42");
  VariantClear(&dst);

  BSTR text = SysAllocString(OLESTR("2.5"));
  src.vt = VT_BYREF | VT_BSTR;
  src.pbstrVal = &text;
  // The text is a tie between two integers, and ties go to the even neighbour: 2.5 becomes 2, not
  // 3.
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_I2), S_OK);
  EXPECT_EQ(dst.vt, VT_I2);
  EXPECT_EQ(dst.iVal, 2);
  ASSERT_EQ(VariantChangeType(&src, &src, 0, VT_R8), S_OK);  // in place: the reference is replaced
  EXPECT_EQ(src.vt, VT_R8);
  EXPECT_EQ(src.dblVal, 2.5);
  EXPECT_EQ(Text(text), u"2.5");  // the referenced string is not freed
  SysFreeString(text);

  VARIANT inner;
  VariantInit(&inner);
  inner.vt = VT_BOOL;
  inner.boolVal = VARIANT_TRUE;
  src.vt = VT_BYREF | VT_VARIANT;
  src.pvarVal = &inner;
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), S_OK);
  EXPECT_EQ(dst.vt, VT_I4);
  // VARIANT_TRUE is -1, and the conversion to an integer keeps that value and does not turn it
  // into 1.
  EXPECT_EQ(dst.lVal, -1);
}

TEST(VariantChangeType, AlphaBoolWritesTrueAndFalse) {
  VARIANT src, dst;
  VariantInit(&dst);
  src.vt = VT_BOOL;
  src.boolVal = VARIANT_TRUE;
  ASSERT_EQ(VariantChangeType(&dst, &src, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
  EXPECT_EQ(Text(dst.bstrVal), u"True");
  src.boolVal = VARIANT_FALSE;
  ASSERT_EQ(VariantChangeType(&dst, &src, VARIANT_ALPHABOOL, VT_BSTR), S_OK);  // replaces the old string
  EXPECT_EQ(Text(dst.bstrVal), u"False");
  VariantClear(&dst);
}

// Text is read up to its first NUL, so a string whose length counts its
// terminator (or carries anything after one) converts as the text before it.
TEST(VariantChangeType, TextIsReadUpToTheFirstNul) {
  struct Case {
    const OLECHAR* text;
    UINT length;
    VARTYPE target;
    HRESULT result;
    double value;  // read back through VT_R8
  };
  // Each length counts the embedded NUL and whatever follows it, as in "12", NUL, "abc" = 6. The
  // date is a day count, with 1 January 2000 as 36526, and True reads back as -1. The last text
  // starts with its NUL, so nothing is left to convert and the result is a type mismatch.
  const Case cases[] = {
      {OLESTR("12\0"), 3, VT_I4, S_OK, 12},     {OLESTR("12\0abc"), 6, VT_I4, S_OK, 12},
      {OLESTR("1.5\0x"), 5, VT_R8, S_OK, 1.5},  {OLESTR("1/1/2000\0x"), 10, VT_DATE, S_OK, 36526},
      {OLESTR("True\0"), 5, VT_BOOL, S_OK, -1}, {OLESTR("\0"), 1, VT_I4, DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    VARIANT src, dst;
    VariantInit(&dst);
    src.vt = VT_BSTR;
    src.bstrVal = SysAllocStringLen(c.text, c.length);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, c.target), c.result) << c.length;
    if (SUCCEEDED(c.result)) {
      // Converts the result in place to a double, so that one value column can check integers,
      // dates and booleans alike. Failed cases skip this, as they have no value to compare.
      ASSERT_EQ(VariantChangeType(&dst, &dst, 0, VT_R8), S_OK);
      EXPECT_EQ(dst.dblVal, c.value) << c.length;
    }
    VariantClear(&dst);
    VariantClear(&src);
  }
}

TEST(VariantChangeType, ExWithUsEnglishMatchesTheDefault) {
  // A language identifier serves as an LCID here because the default sort order is zero and adds
  // no bits.
  const LCID enUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  VARIANT src, a, b;
  VariantInit(&a);
  VariantInit(&b);
  src.vt = VT_R8;
  src.dblVal = 1234.5;
  ASSERT_EQ(VariantChangeTypeEx(&a, &src, enUs, 0, VT_BSTR), S_OK);
  EXPECT_EQ(Text(a.bstrVal), u"1234.5");
  VariantClear(&a);
  src.vt = VT_BSTR;
  // The group separator is accepted on reading, though the opposite conversion above writes
  // "1234.5" without one.
  src.bstrVal = SysAllocString(OLESTR("1,234.5"));
  ASSERT_EQ(VariantChangeTypeEx(&b, &src, enUs, 0, VT_R8), S_OK);
  EXPECT_EQ(b.dblVal, 1234.5);
  VariantClear(&src);
}

TEST(VariantChangeType, InterfacesConvertOnlyToInterfaces) {
  CountedUnknown unk;
  VARIANT src, dst;
  VariantInit(&dst);
  src.vt = VT_UNKNOWN;
  src.punkVal = &unk;
  ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_UNKNOWN), S_OK);
  EXPECT_EQ(dst.punkVal, &unk);
  EXPECT_EQ(unk.refs, 2u);
  VariantClear(&dst);
  EXPECT_EQ(unk.refs, 1u);
  // The request ends in CountedUnknown's QueryInterface, which knows only IUnknown. This failure
  // and the two below must leave dst empty and the reference count at 1.
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_DISPATCH), E_NOINTERFACE);  // it has no IDispatch
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_BSTR), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(dst.vt, VT_EMPTY);
  EXPECT_EQ(unk.refs, 1u);
}

TEST(VariantChangeType, DecimalWithScaleBeyond28IsRefused) {
  VARIANT src, dst;
  VariantInit(&dst);
  // Zeroing everything first leaves a well-formed value of 5 apart from the scale, so the scale
  // must be what is refused. Valid scales are 0 to 28, which makes 29 the first one outside.
  std::memset(&src, 0, sizeof src);
  src.decVal.scale = 29;
  src.decVal.Lo64 = 5;
  src.vt = VT_DECIMAL;
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_R8), E_INVALIDARG);
  EXPECT_EQ(dst.vt, VT_EMPTY);
}

#ifndef _WIN32
// Windows dereferences these null arguments; the Linux backend refuses them.
TEST(Variant, NullArgumentsAreRefused) {
  // A valid, empty variant fills the other argument each time, so the null one is the sole reason
  // for the error.
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(VariantClear(nullptr), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(nullptr, &v), E_INVALIDARG);
  EXPECT_EQ(VariantCopy(&v, nullptr), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(nullptr, &v, 0, VT_I4), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(&v, nullptr, 0, VT_I4), E_INVALIDARG);
}
#endif

}  // namespace
