// The binary layout of Windows, checked on every build: the sizes, member
// offsets and signedness of the platform types, the slot of every method in
// the COM interfaces the platform declares, and their IIDs. On the Windows
// builds (32- and 64-bit) the names are the SDK's own, so the numbers below
// are checked against the system; on Linux they are Orvane's, held to the
// 64-bit numbers. A client compiled against either side then sees the same
// bytes and calls the same slots.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "orvane/platform.h"
#include "support/vtable_slot.h"

namespace {

using orv::test::SlotCase;
using orv::test::SlotOf;

// The expected number on 32-bit (x86) and on 64-bit (x64) Windows; the Linux
// build has the 64-bit layout.
constexpr size_t ByBitness(size_t x86, size_t x64) {
  // Both numbers are spelled out at each use, and the pointer size of the target picks one at
  // compile time, so the result can stand in a static_assert. ByBitness(12, 16) is 12 in an x86
  // build and 16 in an x64 or 64-bit Linux build. A 32-bit build is thus held to the x86 column,
  // whatever the system.
  return sizeof(void*) == 4 ? x86 : x64;
}
// The width that every handle, pointer and pointer-sized integer below must have.
constexpr size_t kPointer = ByBitness(4, 8);

// ---------------------------------------------------------------------------
// Type widths and signedness

template <typename T, size_t Size, bool Signed>
constexpr bool kIs = sizeof(T) == Size&& std::is_signed<T>::value == Signed;

// Each line fixes width and signedness together, because a type of the right size but the wrong
// sign would still change comparisons and widening: a BYTE of 0xFF has to widen to 255, not to -1.
static_assert(kIs<BYTE, 1, false>, "BYTE");
static_assert(kIs<WORD, 2, false>, "WORD");
static_assert(kIs<SHORT, 2, true>, "SHORT");
static_assert(kIs<USHORT, 2, false>, "USHORT");
// wchar_t is 4 bytes on Linux, so WCHAR cannot simply be wchar_t there; with 4-byte units every
// string handed across an interface would be read wrongly.
static_assert(kIs<WCHAR, 2, false>, "WCHAR is one UTF-16 code unit");
static_assert(kIs<OLECHAR, 2, false>, "OLECHAR");
static_assert(kIs<INT, 4, true>, "INT");
static_assert(kIs<UINT, 4, false>, "UINT");
// A native long is 8 bytes on 64-bit Linux. An alias to it would pass on Windows and fail here,
// and would shift the members behind every LONG in the structures below.
static_assert(kIs<LONG, 4, true>, "LONG is 32 bits, on 64-bit Windows too");
static_assert(kIs<ULONG, 4, false>, "ULONG is 32 bits, on 64-bit Windows too");
static_assert(kIs<DWORD, 4, false>, "DWORD");
// BOOL is a 4-byte signed integer and not the C++ bool, which matters wherever it is a structure
// member or is written through a pointer.
static_assert(kIs<BOOL, 4, true>, "BOOL");
static_assert(kIs<LONGLONG, 8, true>, "LONGLONG");
static_assert(kIs<ULONGLONG, 8, false>, "ULONGLONG");
// The sign carries meaning: failure codes have the top bit set, so they are negative, and FAILED
// and SUCCEEDED are tests against zero.
static_assert(kIs<HRESULT, 4, true>, "HRESULT");
static_assert(kIs<SCODE, 4, true>, "SCODE");
static_assert(kIs<LCID, 4, false>, "LCID");
static_assert(kIs<LSTATUS, 4, true>, "LSTATUS");
static_assert(kIs<VARTYPE, 2, false>, "VARTYPE");
// VARIANT_TRUE is -1, all 16 bits set. With an unsigned type it would read as 65535 and no longer
// compare equal to -1.
static_assert(kIs<VARIANT_BOOL, 2, true>, "VARIANT_BOOL");
static_assert(kIs<CLIPFORMAT, 2, false>, "CLIPFORMAT");
static_assert(kIs<ATOM, 2, false>, "ATOM");
static_assert(kIs<PROPID, 4, false>, "PROPID");
// std::is_signed is true for floating-point types too, which is why DATE, FLOAT and DOUBLE are
// listed as signed.
static_assert(kIs<DATE, 8, true>, "DATE is a double");
static_assert(kIs<FLOAT, 4, true>, "FLOAT");
static_assert(kIs<DOUBLE, 8, true>, "DOUBLE");
// From here on the width follows the pointer: 4 bytes on x86 and 8 on x64. These types carry
// addresses or handles as integers, so a fixed 32-bit type would cut off the upper half on 64-bit.
static_assert(kIs<SIZE_T, kPointer, false>, "SIZE_T");
static_assert(kIs<UINT_PTR, kPointer, false>, "UINT_PTR");
static_assert(kIs<LONG_PTR, kPointer, true>, "LONG_PTR");
static_assert(kIs<ULONG_PTR, kPointer, false>, "ULONG_PTR");
static_assert(kIs<DWORD_PTR, kPointer, false>, "DWORD_PTR");
static_assert(kIs<WPARAM, kPointer, false>, "WPARAM");
// LPARAM and LRESULT are signed while WPARAM above is unsigned, so a negative value stored in an
// LPARAM stays negative when it is read back.
static_assert(kIs<LPARAM, kPointer, true>, "LPARAM");
static_assert(kIs<LRESULT, kPointer, true>, "LRESULT");
static_assert(sizeof(HANDLE) == kPointer && sizeof(HWND) == kPointer && sizeof(HKEY) == kPointer &&
                  sizeof(HGLOBAL) == kPointer,
              "handles are pointers");
static_assert(sizeof(BSTR) == kPointer, "BSTR is a pointer to its first character");

// ---------------------------------------------------------------------------
// Structures: size, alignment and the offset of every member the library or
// a client touches.

#define ORV_AT(type, member, offset) \
  static_assert(offsetof(type, member) == (offset), #type "::" #member " sits at " #offset)

// The members add up to 4 + 2 + 2 + 8 = 16 bytes with no padding. If Data1 were an 8-byte long,
// the size would grow to 24 and each later offset would move.
static_assert(sizeof(GUID) == 16 && alignof(GUID) == 4, "GUID");
ORV_AT(GUID, Data1, 0);
ORV_AT(GUID, Data2, 4);
ORV_AT(GUID, Data3, 6);
ORV_AT(GUID, Data4, 8);

// The alignment of 4 is the point here. Placed after a single DWORD, a FILETIME starts at offset
// 4; a 64-bit integer would be pushed to offset 8 and change the enclosing structure.
static_assert(sizeof(FILETIME) == 8 && alignof(FILETIME) == 4,
              "FILETIME is two DWORDs, not a 64-bit integer");
ORV_AT(FILETIME, dwLowDateTime, 0);
ORV_AT(FILETIME, dwHighDateTime, 4);

// Eight 2-byte members in a row, with the day of the week between month and day. All have the same
// type, so a swapped pair would leave the size at 16 and show only in the offsets.
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME");
ORV_AT(SYSTEMTIME, wYear, 0);
ORV_AT(SYSTEMTIME, wMonth, 2);
ORV_AT(SYSTEMTIME, wDayOfWeek, 4);
ORV_AT(SYSTEMTIME, wDay, 6);
ORV_AT(SYSTEMTIME, wHour, 8);
ORV_AT(SYSTEMTIME, wMinute, 10);
ORV_AT(SYSTEMTIME, wSecond, 12);
ORV_AT(SYSTEMTIME, wMilliseconds, 14);

// A union: int64 covers the same eight bytes as the pair Lo and Hi, with the low half first as on
// a little-endian machine. The 64-bit member is what raises the alignment to 8.
static_assert(sizeof(CY) == 8 && alignof(CY) == 8, "CY");
ORV_AT(CY, Lo, 0);
ORV_AT(CY, Hi, 4);
ORV_AT(CY, int64, 0);

// Two overlays are fixed here: signscale covers the scale and sign bytes, and Lo64 covers Lo32 and
// Mid32. Hi32 comes before the lower parts, so the 96-bit number does not lie in memory in plain
// order.
static_assert(sizeof(DECIMAL) == 16, "DECIMAL");
ORV_AT(DECIMAL, wReserved, 0);
ORV_AT(DECIMAL, scale, 2);
ORV_AT(DECIMAL, sign, 3);
ORV_AT(DECIMAL, signscale, 2);
ORV_AT(DECIMAL, Hi32, 4);
ORV_AT(DECIMAL, Lo32, 8);
ORV_AT(DECIMAL, Mid32, 12);
ORV_AT(DECIMAL, Lo64, 8);

static_assert(sizeof(SAFEARRAYBOUND) == 8, "SAFEARRAYBOUND");
ORV_AT(SAFEARRAYBOUND, cElements, 0);
ORV_AT(SAFEARRAYBOUND, lLbound, 4);

// The size includes one bound of 8 bytes: 16 + 8 = 24 on x86 and 24 + 8 = 32 on x64. An array of
// more dimensions has its further bounds behind this one, beyond sizeof(SAFEARRAY).
static_assert(sizeof(SAFEARRAY) == ByBitness(24, 32), "SAFEARRAY with its first bound");
ORV_AT(SAFEARRAY, cDims, 0);
ORV_AT(SAFEARRAY, fFeatures, 2);
ORV_AT(SAFEARRAY, cbElements, 4);
ORV_AT(SAFEARRAY, cLocks, 8);
// cLocks ends at 12. On x86 the pointer follows at once, while on x64 it needs an 8-byte boundary
// and four bytes of padding come first.
ORV_AT(SAFEARRAY, pvData, ByBitness(12, 16));
ORV_AT(SAFEARRAY, rgsabound, ByBitness(16, 24));

// Eight bytes of header and then the value. The largest value is the pair pvRecord and pRecInfo,
// two pointers, which gives 8 + 8 = 16 bytes on x86 and 8 + 16 = 24 on x64.
static_assert(sizeof(VARIANT) == ByBitness(16, 24) && alignof(VARIANT) == 8, "VARIANT");
ORV_AT(VARIANT, vt, 0);
ORV_AT(VARIANT, wReserved1, 2);
ORV_AT(VARIANT, wReserved2, 4);
ORV_AT(VARIANT, wReserved3, 6);
// The values share one place at offset 8, so vt alone says which of them is valid. Offset 8 holds
// on x86 as well, because the 64-bit members need that alignment.
ORV_AT(VARIANT, llVal, 8);
ORV_AT(VARIANT, lVal, 8);
ORV_AT(VARIANT, dblVal, 8);
ORV_AT(VARIANT, boolVal, 8);
ORV_AT(VARIANT, cyVal, 8);
ORV_AT(VARIANT, date, 8);
ORV_AT(VARIANT, bstrVal, 8);
ORV_AT(VARIANT, parray, 8);
ORV_AT(VARIANT, byref, 8);
ORV_AT(VARIANT, pvRecord, 8);
ORV_AT(VARIANT, pRecInfo, ByBitness(12, 16));
// The DECIMAL lies over the whole VARIANT and not at offset 8, so its wReserved shares its bytes
// with vt. Assigning decVal overwrites vt, and vt therefore has to be set after it.
ORV_AT(VARIANT, decVal, 0);

// On x64 the members end at 8 + 4 = 12 and the size is rounded up to 16. Arrays of CONNECTDATA
// step by this size, so both sides of a call must agree on the tail padding too.
static_assert(sizeof(CONNECTDATA) == ByBitness(8, 16), "CONNECTDATA");
ORV_AT(CONNECTDATA, pUnk, 0);
ORV_AT(CONNECTDATA, dwCookie, ByBitness(4, 8));

// tdData starts at 12 and is declared with one byte; 13 is rounded up to 16. The fixed header is
// therefore 12 bytes long, not sizeof(DVTARGETDEVICE).
static_assert(sizeof(DVTARGETDEVICE) == 16, "DVTARGETDEVICE");
ORV_AT(DVTARGETDEVICE, tdSize, 0);
ORV_AT(DVTARGETDEVICE, tdDriverNameOffset, 4);
ORV_AT(DVTARGETDEVICE, tdDeviceNameOffset, 6);
ORV_AT(DVTARGETDEVICE, tdPortNameOffset, 8);
ORV_AT(DVTARGETDEVICE, tdExtDevmodeOffset, 10);
ORV_AT(DVTARGETDEVICE, tdData, 12);

// cfFormat takes only 2 bytes, but the pointer behind it starts at the next pointer boundary. On
// x64 the last member ends at 24 + 4 = 28, rounded up to 32.
static_assert(sizeof(FORMATETC) == ByBitness(20, 32), "FORMATETC");
ORV_AT(FORMATETC, cfFormat, 0);
ORV_AT(FORMATETC, ptd, ByBitness(4, 8));
ORV_AT(FORMATETC, dwAspect, ByBitness(8, 16));
ORV_AT(FORMATETC, lindex, ByBitness(12, 20));
ORV_AT(FORMATETC, tymed, ByBitness(16, 24));

static_assert(sizeof(STGMEDIUM) == ByBitness(12, 24), "STGMEDIUM");
ORV_AT(STGMEDIUM, tymed, 0);
// hGlobal and pstm are members of one union and so have the same offset; tymed tells which one is
// in use.
ORV_AT(STGMEDIUM, hGlobal, ByBitness(4, 8));
ORV_AT(STGMEDIUM, pstm, ByBitness(4, 8));
ORV_AT(STGMEDIUM, pUnkForRelease, ByBitness(8, 16));

// The embedded FORMATETC counts with its tail padding, so advf sits at 32 on x64 and not at 28.
// Then come the pointer at 40 and dwConnection at 48, and the end at 52 is rounded up to 56.
static_assert(sizeof(STATDATA) == ByBitness(32, 56), "STATDATA");
ORV_AT(STATDATA, formatetc, 0);
ORV_AT(STATDATA, advf, ByBitness(20, 32));
ORV_AT(STATDATA, pAdvSink, ByBitness(24, 40));
ORV_AT(STATDATA, dwConnection, ByBitness(28, 48));

static_assert(sizeof(POINT) == 8, "POINT");
// On x64 pt follows time directly at 36, because a POINT needs only 4-byte alignment. It ends at
// 44 and the size is rounded up to 48; on x86, 20 + 8 = 28 needs no rounding.
static_assert(sizeof(MSG) == ByBitness(28, 48), "MSG");
ORV_AT(MSG, hwnd, 0);
ORV_AT(MSG, message, ByBitness(4, 8));
ORV_AT(MSG, wParam, ByBitness(8, 16));
ORV_AT(MSG, lParam, ByBitness(12, 24));
ORV_AT(MSG, time, ByBitness(16, 32));
ORV_AT(MSG, pt, ByBitness(20, 36));

static_assert(sizeof(WNDCLASSW) == ByBitness(40, 72), "WNDCLASSW");
ORV_AT(WNDCLASSW, style, 0);
ORV_AT(WNDCLASSW, lpfnWndProc, ByBitness(4, 8));
ORV_AT(WNDCLASSW, cbClsExtra, ByBitness(8, 16));
ORV_AT(WNDCLASSW, cbWndExtra, ByBitness(12, 20));
ORV_AT(WNDCLASSW, hInstance, ByBitness(16, 24));
// The step from hInstance is three pointers, 24 + 3 * 8 = 48 on x64, which leaves exactly the room
// for hIcon and hCursor between them.
ORV_AT(WNDCLASSW, hbrBackground, ByBitness(28, 48));
ORV_AT(WNDCLASSW, lpszMenuName, ByBitness(32, 56));
ORV_AT(WNDCLASSW, lpszClassName, ByBitness(36, 64));

// cbSize fills the four bytes that are padding after style in the x64 WNDCLASSW, so lpfnWndProc is
// at 8 in both builds. The offsets part again after the first pointer.
static_assert(sizeof(WNDCLASSEXW) == ByBitness(48, 80), "WNDCLASSEXW");
ORV_AT(WNDCLASSEXW, cbSize, 0);
ORV_AT(WNDCLASSEXW, style, 4);
ORV_AT(WNDCLASSEXW, lpfnWndProc, 8);
ORV_AT(WNDCLASSEXW, hInstance, ByBitness(20, 24));
ORV_AT(WNDCLASSEXW, lpszClassName, ByBitness(40, 64));
ORV_AT(WNDCLASSEXW, hIconSm, ByBitness(44, 72));

static_assert(sizeof(CREATESTRUCTW) == ByBitness(48, 80), "CREATESTRUCTW");
ORV_AT(CREATESTRUCTW, lpCreateParams, 0);
ORV_AT(CREATESTRUCTW, hInstance, ByBitness(4, 8));
ORV_AT(CREATESTRUCTW, hMenu, ByBitness(8, 16));
ORV_AT(CREATESTRUCTW, hwndParent, ByBitness(12, 24));
// The order is cy, cx, y, x, the reverse of the usual one. All four have the same type, so neither
// the size nor the compiler would notice a swap; only these offsets do.
ORV_AT(CREATESTRUCTW, cy, ByBitness(16, 32));
ORV_AT(CREATESTRUCTW, cx, ByBitness(20, 36));
ORV_AT(CREATESTRUCTW, y, ByBitness(24, 40));
ORV_AT(CREATESTRUCTW, x, ByBitness(28, 44));
ORV_AT(CREATESTRUCTW, style, ByBitness(32, 48));
ORV_AT(CREATESTRUCTW, lpszName, ByBitness(36, 56));
ORV_AT(CREATESTRUCTW, lpszClass, ByBitness(40, 64));
ORV_AT(CREATESTRUCTW, dwExStyle, ByBitness(44, 72));

#undef ORV_AT

// ---------------------------------------------------------------------------
// Interface method slots

#define ORV_SLOT(itf, method, expected)               \
  SlotCase {                                          \
#itf "::" #method, SlotOf(&itf::method), expected \
  }

// A COM call goes by position in the vtable, so the order in which methods are declared is part of
// the binary contract. A reordered declaration still compiles, but a client built against the
// other side would then call a different method.
TEST(WindowsLayout, InterfaceMethodsSitInThePublishedSlots) {
  // QueryInterface has a template overload in the SDK's C++ headers; name the COM one.
  HRESULT (STDMETHODCALLTYPE IUnknown::*queryInterface)(REFIID, void**) = &IUnknown::QueryInterface;
  // Each interface continues the table of its base. IUnknown takes slots 0 to 2, so the first
  // method of its own is at 3, and the ninth one of IDataObject, EnumDAdvise, is at 3 + 8 = 11.
  // The first row is written out because the macro cannot pick the overload.
  const SlotCase cases[] = {
      {"IUnknown::QueryInterface", SlotOf(queryInterface), 0},
      ORV_SLOT(IUnknown, AddRef, 1),
      ORV_SLOT(IUnknown, Release, 2),
      ORV_SLOT(IDispatch, GetTypeInfoCount, 3),
      ORV_SLOT(IDispatch, GetTypeInfo, 4),
      ORV_SLOT(IDispatch, GetIDsOfNames, 5),
      ORV_SLOT(IDispatch, Invoke, 6),
      ORV_SLOT(IClassFactory, CreateInstance, 3),
      ORV_SLOT(IClassFactory, LockServer, 4),
      ORV_SLOT(IMalloc, Alloc, 3),
      ORV_SLOT(IMalloc, Realloc, 4),
      ORV_SLOT(IMalloc, Free, 5),
      ORV_SLOT(IMalloc, GetSize, 6),
      ORV_SLOT(IMalloc, DidAlloc, 7),
      ORV_SLOT(IMalloc, HeapMinimize, 8),
      ORV_SLOT(IEnumString, Next, 3),
      ORV_SLOT(IEnumString, Skip, 4),
      ORV_SLOT(IEnumString, Reset, 5),
      ORV_SLOT(IEnumString, Clone, 6),
      ORV_SLOT(IEnumUnknown, Next, 3),
      ORV_SLOT(IEnumUnknown, Skip, 4),
      ORV_SLOT(IEnumUnknown, Reset, 5),
      ORV_SLOT(IEnumUnknown, Clone, 6),
      ORV_SLOT(IEnumConnections, Next, 3),
      ORV_SLOT(IEnumConnections, Skip, 4),
      ORV_SLOT(IEnumConnections, Reset, 5),
      ORV_SLOT(IEnumConnections, Clone, 6),
      ORV_SLOT(IConnectionPoint, GetConnectionInterface, 3),
      ORV_SLOT(IConnectionPoint, GetConnectionPointContainer, 4),
      ORV_SLOT(IConnectionPoint, Advise, 5),
      ORV_SLOT(IConnectionPoint, Unadvise, 6),
      ORV_SLOT(IConnectionPoint, EnumConnections, 7),
      ORV_SLOT(IEnumConnectionPoints, Next, 3),
      ORV_SLOT(IEnumConnectionPoints, Skip, 4),
      ORV_SLOT(IEnumConnectionPoints, Reset, 5),
      ORV_SLOT(IEnumConnectionPoints, Clone, 6),
      ORV_SLOT(IConnectionPointContainer, EnumConnectionPoints, 3),
      ORV_SLOT(IConnectionPointContainer, FindConnectionPoint, 4),
      ORV_SLOT(IAdviseSink, OnDataChange, 3),
      ORV_SLOT(IAdviseSink, OnViewChange, 4),
      ORV_SLOT(IAdviseSink, OnRename, 5),
      ORV_SLOT(IAdviseSink, OnSave, 6),
      ORV_SLOT(IAdviseSink, OnClose, 7),
      ORV_SLOT(IEnumFORMATETC, Next, 3),
      ORV_SLOT(IEnumFORMATETC, Skip, 4),
      ORV_SLOT(IEnumFORMATETC, Reset, 5),
      ORV_SLOT(IEnumFORMATETC, Clone, 6),
      ORV_SLOT(IEnumSTATDATA, Next, 3),
      ORV_SLOT(IEnumSTATDATA, Skip, 4),
      ORV_SLOT(IEnumSTATDATA, Reset, 5),
      ORV_SLOT(IEnumSTATDATA, Clone, 6),
      ORV_SLOT(IDataObject, GetData, 3),
      ORV_SLOT(IDataObject, GetDataHere, 4),
      ORV_SLOT(IDataObject, QueryGetData, 5),
      ORV_SLOT(IDataObject, GetCanonicalFormatEtc, 6),
      ORV_SLOT(IDataObject, SetData, 7),
      ORV_SLOT(IDataObject, EnumFormatEtc, 8),
      ORV_SLOT(IDataObject, DAdvise, 9),
      ORV_SLOT(IDataObject, DUnadvise, 10),
      ORV_SLOT(IDataObject, EnumDAdvise, 11),
  };
  // EXPECT rather than ASSERT, so that one run reports every misplaced method by name and not just
  // the first.
  for (const SlotCase& c : cases) EXPECT_EQ(c.slot, c.expected) << c.method;
}

#undef ORV_SLOT

// ---------------------------------------------------------------------------
// Interface identifiers

TEST(WindowsLayout, InterfaceIdentifiersAreThePublishedOnes) {
  // The last eight bytes that the classic OLE interfaces have in common; the rows using them
  // differ only in Data1.
  constexpr BYTE kOle[8] = {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
  // The four connection point interfaces share these bytes and also Data2 and Data3, so their
  // Data1 is all that tells them apart.
  constexpr BYTE kConnection[8] = {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07};
  const struct {
    const char* name;
    // A reference, so the row reads the platform's own IID object rather than a copy made for the
    // test.
    const IID& iid;
    ULONG data1;
    USHORT data2;
    USHORT data3;
    const BYTE* data4;
  } cases[] = {
      {"IID_IUnknown", IID_IUnknown, 0x00000000, 0, 0, kOle},
      {"IID_IClassFactory", IID_IClassFactory, 0x00000001, 0, 0, kOle},
      {"IID_IMalloc", IID_IMalloc, 0x00000002, 0, 0, kOle},
      {"IID_IEnumUnknown", IID_IEnumUnknown, 0x00000100, 0, 0, kOle},
      {"IID_IEnumString", IID_IEnumString, 0x00000101, 0, 0, kOle},
      {"IID_IEnumFORMATETC", IID_IEnumFORMATETC, 0x00000103, 0, 0, kOle},
      {"IID_IEnumSTATDATA", IID_IEnumSTATDATA, 0x00000105, 0, 0, kOle},
      {"IID_IPersistFile", IID_IPersistFile, 0x0000010B, 0, 0, kOle},
      {"IID_IPersist", IID_IPersist, 0x0000010C, 0, 0, kOle},
      {"IID_IDataObject", IID_IDataObject, 0x0000010E, 0, 0, kOle},
      {"IID_IAdviseSink", IID_IAdviseSink, 0x0000010F, 0, 0, kOle},
      {"IID_IDispatch", IID_IDispatch, 0x00020400, 0, 0, kOle},
      {"IID_IConnectionPointContainer", IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A,
       kConnection},
      {"IID_IEnumConnectionPoints", IID_IEnumConnectionPoints, 0xB196B285, 0xBAB4, 0x101A, kConnection},
      {"IID_IConnectionPoint", IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, kConnection},
      {"IID_IEnumConnections", IID_IEnumConnections, 0xB196B287, 0xBAB4, 0x101A, kConnection},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.iid.Data1, c.data1);
    EXPECT_EQ(c.iid.Data2, c.data2);
    EXPECT_EQ(c.iid.Data3, c.data3);
    // Data4 is an array and would decay to a pointer in EXPECT_EQ, which would compare addresses;
    // memcmp compares the eight bytes.
    EXPECT_EQ(std::memcmp(c.iid.Data4, c.data4, 8), 0);
  }
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, GUID{}));
}

// The predefined registry roots are fixed handle values, not pointers to anything.
TEST(WindowsLayout, PredefinedRegistryKeysHaveTheirFixedValues) {
  // The roots are 32-bit values extended with their sign. On 64-bit the upper half is therefore
  // all ones, and in a 32-bit build the cast to uintptr_t drops that half and leaves 0x80000000.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CLASSES_ROOT), static_cast<uintptr_t>(0xFFFFFFFF80000000ull));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_CURRENT_USER), static_cast<uintptr_t>(0xFFFFFFFF80000001ull));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_LOCAL_MACHINE), static_cast<uintptr_t>(0xFFFFFFFF80000002ull));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HKEY_USERS), static_cast<uintptr_t>(0xFFFFFFFF80000003ull));
  // The cast wraps around to the width of a pointer: -3 becomes 0xFFFFFFFD on 32-bit and
  // 0xFFFFFFFFFFFFFFFD on 64-bit.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(HWND_MESSAGE), static_cast<uintptr_t>(-3));
  // All bits are set, so this value is not null. Code that gets it as a failure result has to
  // compare with it; a test against nullptr would miss it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(INVALID_HANDLE_VALUE), static_cast<uintptr_t>(-1));
}

}  // namespace
