// The COM surface as an in-process client meets it: each input is a
// sequence of client calls on one server connection, made through the class
// registry with CoCreateInstance, interleaved with the host's own calls and
// with the server period run directly on the fuzzer's thread.
//
// The calls: groups (add, remove, find, enumerate, state, name, clone),
// items (add, validate, remove, active state, client handles, data types,
// the item enumerator), synchronous and both kinds of asynchronous I/O
// (reads, writes, refreshes, cancels, enable), the DA 1.0 data object,
// browsing, item properties, IOPCCommon, connection points with a
// recording sink, and the event server with its subscriptions; on the host
// side tag creation, updates, batches, removal, properties, limit alarms,
// user messages and refreshes. Every count, handle, selector, string and
// value comes from the input. A count the library accepts comes with an
// array of that length; a count above the most the library accepts in one
// call comes with a one-element array, since the library refuses such a
// count before it looks at the array.
//
// Checked beyond the sanitizers: a call with such a count fails; an
// enumerator's Next fetches at most what was asked, and answers S_OK exactly
// when it fetched all of it; a successful call with items answers an error
// array; when the client has released everything, its connection ends, and
// every reference the library took on the client's sink and objects is
// given back once the tags are gone.
//
// Each input starts from the same state: the library is initialised once
// per process (apartment model, so no tick runs unless this thread
// dispatches messages, which it never does); each input gets a new
// connection and a fresh plant of tags, and leaves nothing behind.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "com/com_ptr.h"
#include "core/boundary.h"
#include "core/library_state.h"
#include "counted_unknown.h"
#include "events/event_service.h"
#include "orvane/opc.h"
#include "orvane/orvane.h"
#include "orvane/orvane_alarms.h"
#include "orvane/orvane_events.h"
#include "server/server_object.h"

namespace {

using orv::ComPtr;
using WString = std::basic_string<WCHAR>;

// The most elements the library takes in one call: a larger count is
// refused with E_INVALIDARG before any array is read.
using orv::kMaxCountPerCall;
// The longest array passed with a count the library accepts.
constexpr size_t kMaxElements = 300;
// An input ends after this many calls even when bytes are left over, which bounds the time one
// input can take. The other end of the loop is the input running out.
constexpr size_t kMaxCalls = 300;
// The limit applies to each list by itself, so a session may hold 16 groups and 16 enumerators at
// once. Session::note also uses it for cookies, connections and request ids. Past the limit, keep
// and keepGroup release the new reference instead of storing it.
constexpr size_t kMaxHeld = 16;          // groups, enumerators, subscriptions
// CreateTagCall borrows this limit for the session's list of tag handles. A tag made after the
// list is full still exists in the library. It is just not remembered here, and ResetHost clears
// it with the rest.
constexpr size_t kMaxItemHandles = 512;  // per group
constexpr size_t kMaxTextUnits = 40;

// InitOrvane registers the library under this class and CoCreateInstance asks for the same one, so
// both must go on using this constant.
constexpr CLSID kFuzzClassId = {0x6A0C2D17, 0x3E58, 0x4B9F, {0x91, 0x2D, 0x5C, 0x44, 0x0E, 0x7A, 0xB3, 0x68}};
constexpr DWORD kServerRate = 100;
constexpr DWORD kApartmentModel = 2;

// Aborts rather than returning an error, so that libFuzzer takes the input as a crash and saves
// it. It does not depend on NDEBUG, so the checks hold in release builds too.
void CheckAt(bool condition, const char* what, int line) {
  if (condition) return;
  std::fprintf(stderr, "com_surface_fuzzer: check failed at line %d: %s\n", line, what);
  std::abort();
}
// The condition is evaluated exactly once and in every build, unlike with assert. The checks below
// rely on that: the call to CoCreateInstance stands inside a Check and has to run. The text of the
// condition and the line go into the message.
#define Check(condition) CheckAt((condition), #condition, __LINE__)

// ---------------------------------------------------------------------------
// Input decoding

// A count as the caller claims it, and the length of the array it passes.
struct Count {
  // The two numbers differ only for a count above the maximum: claimed may be 0xFFFFFFFF while
  // length is 1. Arrays are sized and filled by length, and claimed goes to the library. Loops
  // over claimed must therefore run only after the call has succeeded.
  DWORD claimed = 0;
  size_t length = 0;
  // The comparison is strict: kMaxCountPerCall itself counts as accepted, and kMaxCountPerCall + 1
  // is the smallest oversized claim.
  bool oversized() const { return claimed > kMaxCountPerCall; }
};

// A string argument: null, or the units (zero-terminated by the string).
struct Text {
  bool null = false;
  WString units;
  // The pointer leads into this object's own string. It goes stale when the Text is moved,
  // assigned or destroyed, since a short string may be stored inside the object itself. Callers
  // that gather many pointers size their vector of Text first and call get() after the last
  // assignment.
  WCHAR* get() { return null ? nullptr : units.data(); }
};

// Storage behind the values of one call: the values the run time may clear
// (cleared when the call is over), and raw blocks behind values it must not
// follow as its own (freed).
class ValuePool {
 public:
  ValuePool() = default;
  // A copied pool would clear the same variants and free the same blocks a second time.
  ValuePool(const ValuePool&) = delete;
  ValuePool& operator=(const ValuePool&) = delete;
  // Runs when the calling function returns, after the library has had the values. Whatever the
  // library wants to keep from a call it must have copied by then, and a value that still points
  // into the pool shows up as a use after free under AddressSanitizer.
  ~ValuePool() {
    for (VARIANT& v : owned_) VariantClear(&v);
    for (void* block : blocks_) std::free(block);
  }
  // Stores the VARIANT bit for bit, without VariantCopy, so the caller's variable and the pool
  // share one string or array. From here on the pool clears it: the caller may go on reading its
  // variable while the pool lives, but must not clear it.
  void own(const VARIANT& v) { owned_.push_back(v); }
  // The memory comes back zeroed, which the values made in Decoder::value depend on. Running out
  // of memory ends the process, so callers need no null check.
  void* block(size_t bytes) {
    void* b = std::calloc(1, bytes);
    if (b == nullptr) std::abort();
    blocks_.push_back(b);
    return b;
  }

 private:
  std::vector<VARIANT> owned_;
  std::vector<void*> blocks_;
};

// The segments tag names and item IDs are made of.
const WCHAR* const kSegments[] = {OLESTR("Plant"), OLESTR("Tank1"), OLESTR("Level"), OLESTR("Pump"),
                                  OLESTR("Speed"), OLESTR("A"),     OLESTR("B"),     OLESTR("*"),
                                  OLESTR("?"),     OLESTR("[a-z]"), OLESTR(""),      OLESTR("..")};
// Texts for the conversions from string to number. Some sit just outside a type's range: 65536 is
// one above the largest 16-bit unsigned number, -2147483649 is one below the smallest 32-bit
// signed one, and 1e999 is beyond a double.
const WCHAR* const kNumberTexts[] = {OLESTR("12.5"), OLESTR("not a number"), OLESTR("1e999"),
                                     OLESTR("-0"),   OLESTR("TRUE"),         OLESTR("65536"),
                                     OLESTR(""),     OLESTR("0x10"),         OLESTR("-2147483649")};
// Ordinary values and edge cases: 4294967296.0 is one more than a 32-bit unsigned number can hold,
// 1e-310 is smaller than the smallest normal double, and -0.0 differs from 0.0 in its sign bit
// alone. 101.0 lies just above the limit of 100 that CheckWrite applies.
const double kDoubles[] = {0.0, -1.0, 101.0, 1e9, -5.0, 1e300, 1e-310, 3.5, 2.5e10, -0.0, 0.5, 4294967296.0};
// Three places use this table: the types of plain values, the targets of VT_BYREF values, and the
// list OwnsItsValue accepts. The first two fill the value with raw input bytes and swap VT_BSTR
// for VT_I4. Another type that holds a pointer would need the same care there.
const VARTYPE kScalarTypes[] = {VT_EMPTY, VT_NULL,  VT_I2,   VT_I4,   VT_R4,  VT_R8,  VT_CY,
                                VT_DATE,  VT_ERROR, VT_BOOL, VT_I1,   VT_UI1, VT_UI2, VT_UI4,
                                VT_I8,    VT_UI8,   VT_INT,  VT_UINT, VT_BSTR};
// Decoder::array fills VT_BSTR and VT_VARIANT cells through branches of their own and any other
// cell with raw input bytes. A type whose cells hold pointers needs its own branch before it is
// added here.
const VARTYPE kElementTypes[] = {VT_I4, VT_R8, VT_UI1, VT_BOOL, VT_BSTR, VT_VARIANT, VT_I2, VT_R4};
// Requested data types: the canonical ones, arrays, and types no item can have.
const VARTYPE kRequestedTypes[] = {VT_EMPTY,
                                   VT_I2,
                                   VT_I4,
                                   VT_R4,
                                   VT_R8,
                                   VT_BSTR,
                                   VT_BOOL,
                                   VT_UI1,
                                   VT_I8,
                                   VT_DATE,
                                   VT_CY,
                                   VT_VARIANT,
                                   VT_ARRAY | VT_R8,
                                   VT_ARRAY | VT_BSTR,
                                   VT_ARRAY | VT_VARIANT,
                                   VT_BYREF | VT_R8,
                                   VT_RECORD,
                                   VT_DISPATCH,
                                   VT_UNKNOWN,
                                   0x7FFF,
                                   0xFFFF};
// Used in two ways: as codes to look up with GetErrorString, and as answers the sink gives to
// callbacks, where the failures among them play a client that refuses a call or has gone.
const HRESULT kErrorCodes[] = {S_OK,
                               S_FALSE,
                               E_FAIL,
                               E_INVALIDARG,
                               E_OUTOFMEMORY,
                               E_NOINTERFACE,
                               OPC_E_INVALIDHANDLE,
                               OPC_E_BADTYPE,
                               OPC_E_BADRIGHTS,
                               OPC_E_UNKNOWNITEMID,
                               OPC_E_INVALIDITEMID,
                               OPC_E_DUPLICATENAME,
                               OPC_S_UNSUPPORTEDRATE,
                               OPC_S_CLAMP,
                               OPC_S_INUSE,
                               OPC_E_INVALID_PID,
                               OPC_S_ALREADYACKED,
                               OPC_E_NOINFO,
                               DISP_E_TYPEMISMATCH,
                               static_cast<HRESULT>(0x80070005),
                               static_cast<HRESULT>(0xC0041234),
                               RPC_E_DISCONNECTED,  // a client that is gone
                               static_cast<HRESULT>(0x800706BA),
                               CO_E_OBJNOTCONNECTED,
                               RPC_E_SERVER_DIED};
const LCID kLocales[] = {0, 0x0409, 0x0407, 0x0400, 0x0800, 0x0C00, 0x007F, 0x0001, 0xDEADBEEF};
const DWORD kPropertyIds[] = {1,   2,   3,   4,   5,   6,   7,   8,    100,  101, 102, 103,       104,
                              105, 106, 107, 108, 200, 300, 400, 5000, 5001, 0,   9,   0xFFFFFFFF};
// The interface asked of calls that hand out an object. Many picks do not fit the object, so
// refusals are common, and a successful call may return an interface other than the one its caller
// would normally want. For that reason objects are held as IUnknown and queried again before use.
const IID* const kInterfaceIds[] = {&IID_IUnknown,
                                    &IID_IOPCItemMgt,
                                    &IID_IOPCGroupStateMgt,
                                    &IID_IOPCSyncIO,
                                    &IID_IOPCAsyncIO2,
                                    &IID_IOPCAsyncIO,
                                    &IID_IDataObject,
                                    &IID_IConnectionPointContainer,
                                    &IID_IEnumString,
                                    &IID_IEnumUnknown,
                                    &IID_IEnumOPCItemAttributes,
                                    &IID_IOPCEventSubscriptionMgt,
                                    &IID_IOPCEventAreaBrowser,
                                    &IID_IOPCServer,
                                    &IID_IOPCBrowse,
                                    &IID_IOPCDataCallback};

// Reads the input from the front; past its end every read is zero.
// A value whose copy is the run time's business alone: a number, a string,
// an interface or an array the run time made.
bool OwnsItsValue(const VARIANT& v) {
  // VariantCopy copies a VT_BYREF value as a bare pointer. The storage behind it belongs to the
  // scratch pool in Decoder::array, which is gone before the array is used, so such a value must
  // not enter the array.
  if ((v.vt & VT_BYREF) != 0) return false;
  // Turns away the array words made over zeroed storage in Decoder::value: their descriptor reads
  // as cDims 0 and pvData null. Arrays made by SafeArrayCreateVector have one dimension and pass.
  if ((v.vt & VT_ARRAY) != 0)
    return v.parray != nullptr && v.parray->cDims == 1 && v.parray->pvData != nullptr;
  // The whole type word is compared, without masking, so a word with stray high bits does not
  // match even if its low bits name a scalar type.
  for (VARTYPE vt : kScalarTypes) {
    if (v.vt == vt) return true;
  }
  // For the interface types VariantCopy takes a reference of its own and clearing the array gives
  // it back, so the counted object's total still comes out even.
  return v.vt == VT_DECIMAL || v.vt == VT_UNKNOWN || v.vt == VT_DISPATCH;
}

// Every choice is taken from one stream of bytes in the order the code asks for it. Adding,
// removing or reordering a read therefore changes the meaning of all the bytes after it, and saved
// inputs then decode to other calls. The bytes are not copied and must outlive the decoder.
class Decoder {
 public:
  Decoder(const uint8_t* data, size_t size) : next_(data), end_(data + size) {}

  bool empty() const { return next_ == end_; }
  // At the end the position stays put and zeros come back for as long as anyone asks. A call that
  // has begun when the input runs out can thus finish its arguments, and decoding loops still end.
  uint8_t byte() { return next_ != end_ ? *next_++ : 0; }
  bool flag() { return (byte() & 1) != 0; }
  template <typename T>
  T number() {
    // Gathers the bytes one by one, so a number cut off by the end of the input is filled up with
    // zeros. The order is the machine's own: on a little-endian one the bytes 01 02 read as a
    // uint16_t give 0x0201, which is 513. The memcpy spares any concern about alignment.
    unsigned char bytes[sizeof(T)] = {};
    for (unsigned char& b : bytes) b = byte();
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
  }
  // A number below `n` (n > 0).
  size_t below(size_t n) { return n <= 256 ? byte() % n : number<uint16_t>() % n; }
  // One byte chooses from a table of up to 256 entries, and a longer one takes two. The choice is
  // the remainder by the table's length, so adding an entry moves what existing bytes select: in a
  // table of 29 the byte 30 picks index 1, in a table of 30 it picks index 0.
  template <typename T, size_t N>
  const T& pick(const T (&table)[N]) {
    return table[below(N)];
  }

  // Mostly a handful; sometimes up to kMaxElements; now and then a count
  // above the maximum, which only a one-element array comes with.
  Count count() {
    // Four byte values are set aside for special counts and the other 252 give 0 to 7. For example
    // 0xFB is 251, and 251 % 8 makes a count of 3 with three elements. The special claims are one
    // above the maximum, the largest 32-bit number, and the number with just the top bit set.
    const uint8_t b = byte();
    if (b == 0xFF) return {kMaxCountPerCall + 1, 1};
    if (b == 0xFE) return {0xFFFFFFFF, 1};
    if (b == 0xFD) return {0x80000000, 1};
    if (b == 0xFC) {
      // Adding 1 after the remainder gives 1 to 300, so this branch never yields an empty array.
      // Zero comes from the common branch below.
      const DWORD n = 1 + number<uint16_t>() % kMaxElements;
      return {n, n};
    }
    return {static_cast<DWORD>(b % 8u), b % 8u};
  }

  // An enumeration selector: mostly near the valid range, sometimes any
  // number at all.
  DWORD selector() {
    // The bytes 0 to 239 give 0 to 7, for example 13 gives 5. The bytes 240 to 255 take four more
    // bytes as any 32-bit number, so callers cast values outside an enumeration's range on
    // purpose.
    const uint8_t b = byte();
    return b < 240 ? b % 8u : number<DWORD>();
  }

  // A string: null, empty, one of `names`, made of name segments, or any units.
  Text text(const std::vector<WString>& names) {
    Text t;
    switch (byte() % 8) {
      case 0:
        t.null = true;
        break;
      case 1:
        break;
      case 2:
      case 3:
        // With no names yet the text stays empty but not null.
        if (!names.empty()) t.units = names[below(names.size())];
        break;
      case 4:
        if (!names.empty()) t.units = names[below(names.size())];
        // Makes a child of a known name, such as "Plant.Tank1" with "." and "Level", which may or
        // may not exist. If there are no names the text begins with the dot.
        t.units += OLESTR(".");
        t.units += pick(kSegments);
        break;
      case 5:
      case 6:
        // One to four segments with dots between them and none after the last, such as
        // "Plant.*.Level". Empty and ".." segments give doubled dots, which tests how names are
        // split.
        for (size_t parts = 1 + byte() % 4; parts > 0; --parts) {
          t.units += pick(kSegments);
          if (parts > 1) t.units += OLESTR(".");
        }
        break;
      default:
        // Up to 39 units. A zero unit is possible here: a callee given a plain pointer then sees a
        // shorter text, while a BSTR made from the same text keeps its full length.
        for (size_t n = byte() % kMaxTextUnits; n > 0; --n) t.units += static_cast<WCHAR>(unit());
        break;
    }
    return t;
  }

  // A value of any kind. Values the run time may clear are owned by `pool`.
  VARIANT value(ValuePool& pool, IUnknown* object, int depth = 0) {
    VARIANT v;
    VariantInit(&v);
    // Twelve outcomes from one byte, of which the last three share the default branch. Each case
    // has to leave a value whose storage belongs to the pool, to the caller's object, or to
    // nobody, because the callers never clear what they get.
    switch (byte() % 12) {
      case 0:
        v.vt = VT_R8;
        v.dblVal = flag() ? pick(kDoubles) : number<double>();
        break;
      case 1:
        v.vt = VT_R4;
        v.fltVal = flag() ? static_cast<float>(pick(kDoubles)) : number<float>();
        break;
      case 2:
      case 3: {
        v.vt = VT_BSTR;
        if (flag()) {
          v.bstrVal = SysAllocString(pick(kNumberTexts));
        } else {
          // No names are passed, so the text is built from segments or loose units. A null text
          // becomes a null BSTR, which COM treats as an empty string, and the length is given
          // explicitly so that zero units inside are kept.
          const Text t = text({});
          v.bstrVal = t.null ? nullptr : SysAllocStringLen(t.units.data(), static_cast<UINT>(t.units.size()));
        }
        pool.own(v);
        break;
      }
      case 4:
        // Limits arrays within arrays. A value at depth 0 may be an array whose variants are made
        // at depth 1 and may be arrays again; the variants inside those are at depth 2 and become
        // decimals instead. Without the limit the input could drive the recursion much deeper.
        if (depth < 2) {
          v = array(pool, object, depth);
          break;
        }
        [[fallthrough]];
      case 5:
        v.vt = VT_DECIMAL;
        // Gives 0 to 29, one more than the largest scale of 28 that a DECIMAL allows, so an
        // invalid decimal comes up now and then. The fields are set one at a time because a
        // DECIMAL shares its first two bytes with the type word, and assigning a whole one would
        // overwrite vt.
        v.decVal.scale = byte() % 30;
        v.decVal.sign = flag() ? DECIMAL_NEG : 0;
        v.decVal.Hi32 = number<ULONG>();
        v.decVal.Lo64 = number<ULONGLONG>();
        break;
      case 6:
        // The pointer is lent without AddRef, so the value must not be given to the pool, whose
        // VariantClear would release a reference nobody took. If the library keeps the object it
        // has to take its own reference, and the count is checked at the end of the input.
        v.vt = flag() ? VT_UNKNOWN : VT_DISPATCH;
        v.punkVal = flag() ? object : nullptr;
        break;
      case 7: {
        // A reference to storage the caller owns.
        v.vt = static_cast<VARTYPE>(VT_BYREF | pick(kScalarTypes));
        // The storage is filled with random bits, and as a BSTR they would be followed as a
        // pointer. The other scalar types hold plain numbers of at most eight bytes, which the
        // 16-byte block has room for.
        if (v.vt == (VT_BYREF | VT_BSTR)) v.vt = VT_BYREF | VT_I4;
        v.byref = pool.block(16);
        const uint64_t bits = number<uint64_t>();
        std::memcpy(v.byref, &bits, sizeof bits);
        break;
      }
      case 8: {
        // Any type word over zeroed storage (a null string, an empty
        // descriptor, a zero number); never a record, whose payload is code.
        v.vt = number<VARTYPE>();
        // The pointer is set 16 bytes into the zeroed block, with 80 bytes after it. Code that
        // looks just before the pointer, where a BSTR keeps its length, then still reads zeros
        // from the same block.
        v.byref = static_cast<BYTE*>(pool.block(96)) + 16;
        const VARTYPE base = v.vt & VT_TYPEMASK;
        // Tells a value held in the VARIANT itself from an array or a reference. Just for direct
        // ones is the pointer replaced: a zeroed block has no method table to call through, so an
        // interface gets the real object, and a BSTR becomes null because the block was not made
        // by SysAllocString.
        const bool direct = (v.vt & (VT_ARRAY | VT_BYREF)) == 0;
        if (direct && (base == VT_UNKNOWN || base == VT_DISPATCH)) v.punkVal = object;
        if (direct && base == VT_BSTR) v.bstrVal = nullptr;
        // Tests the base type, so arrays of records and references to records are turned into
        // VT_EMPTY as well.
        if (base == VT_RECORD) v.vt = VT_EMPTY;
        break;
      }
      default:
        v.vt = pick(kScalarTypes);
        if (v.vt == VT_BSTR) v.vt = VT_I4;
        // Fills all eight bytes whatever the type, and a narrower type uses part of them. A
        // VT_BOOL may thus be neither 0 nor -1, and a VT_R8 may be an infinity or not a number.
        v.llVal = number<LONGLONG>();
        break;
    }
    return v;
  }

 private:
  // Text units, mostly letters and the characters browse filters use.
  uint16_t unit() {
    // The size less one leaves out the terminator, so the 18 characters are picked and never a
    // zero. Zero units can come just from the branch for bytes of 200 and above. Past the end of
    // the input the byte is 0, which gives the letter a.
    static const char kCharacters[] = "abcAB.*?#[]!-^\\ 09";
    const uint8_t b = byte();
    if (b < 200) return static_cast<uint16_t>(kCharacters[b % (sizeof kCharacters - 1)]);
    return number<uint16_t>();
  }

  VARIANT array(ValuePool& pool, IUnknown* object, int depth) {
    VARIANT v;
    VariantInit(&v);
    const VARTYPE element = pick(kElementTypes);
    const ULONG count = byte() % 5;
    // Up to four elements, with a lower bound anywhere from -128 to 127, so code that assumes
    // arrays start at 0 is put to the test. The new array's cells are zeroed, and a failure to
    // create it returns an empty value.
    SAFEARRAY* array = SafeArrayCreateVector(element, number<int8_t>(), count);
    if (array == nullptr) return v;
    for (ULONG i = 0; i < count; ++i) {
      // Cells are addressed through pvData, counted from 0 whatever the lower bound. Writing
      // directly also lets a BSTR cell take over the new string, where SafeArrayPutElement would
      // store a copy and leave the first one to be freed.
      BYTE* cell = static_cast<BYTE*>(array->pvData) + static_cast<size_t>(i) * array->cbElements;
      if (element == VT_BSTR) {
        *reinterpret_cast<BSTR*>(cell) = SysAllocString(pick(kNumberTexts));
      } else if (element == VT_VARIANT) {
        // Only values the array may own: copies, so the pool's stay its own.
        ValuePool scratch;
        // The inner value stays the scratch pool's and the cell gets a deep copy, so when the
        // scratch pool goes at the end of this branch the cell keeps its own data. A value that
        // cannot be copied in that sense is made empty first.
        VARIANT inner = value(scratch, object, depth + 1);
        if (!OwnsItsValue(inner)) inner.vt = VT_EMPTY;
        VariantInit(reinterpret_cast<VARIANT*>(cell));
        if (FAILED(VariantCopy(reinterpret_cast<VARIANT*>(cell), &inner)))
          VariantInit(reinterpret_cast<VARIANT*>(cell));
      } else {
        for (ULONG b = 0; b < array->cbElements; ++b) cell[b] = byte();
      }
    }
    // The type word is set once the cells are filled, and then the pool takes the whole array. Its
    // VariantClear destroys the array along with the strings and variants in the cells, so nothing
    // inside needs freeing of its own.
    v.vt = static_cast<VARTYPE>(VT_ARRAY | element);
    v.parray = array;
    pool.own(v);
    return v;
  }

  const uint8_t* next_;
  const uint8_t* end_;
};

// ---------------------------------------------------------------------------
// Freeing what calls return

void FreeStrings(LPWSTR* strings, size_t count) {
  // The strings go before the array that lists them. CoTaskMemFree accepts null, so single strings
  // may be missing. The count must be the number of strings really there: callers pass 0 after a
  // failed call, and then the array alone is freed.
  if (strings == nullptr) return;
  for (size_t i = 0; i < count; ++i) CoTaskMemFree(strings[i]);
  CoTaskMemFree(strings);
}

// VariantClear frees what each value holds, and the array's memory follows. Like the other helpers
// here it takes over an array the library allocated with the COM task allocator.
void FreeVariants(VARIANT* values, size_t count) {
  if (values == nullptr) return;
  for (size_t i = 0; i < count; ++i) VariantClear(&values[i]);
  CoTaskMemFree(values);
}

void FreeItemResults(OPCITEMRESULT* results, size_t count) {
  if (results == nullptr) return;
  for (size_t i = 0; i < count; ++i) CoTaskMemFree(results[i].pBlob);
  CoTaskMemFree(results);
}

void FreeItemStates(OPCITEMSTATE* states, size_t count) {
  if (states == nullptr) return;
  for (size_t i = 0; i < count; ++i) VariantClear(&states[i].vDataValue);
  CoTaskMemFree(states);
}

// Each element owns two strings, a blob and a variant, all of them freed before the array. The
// count must be what Next really fetched, since later elements may hold anything.
void FreeAttributes(OPCITEMATTRIBUTES* attributes, size_t count) {
  if (attributes == nullptr) return;
  for (size_t i = 0; i < count; ++i) {
    CoTaskMemFree(attributes[i].szAccessPath);
    CoTaskMemFree(attributes[i].szItemID);
    CoTaskMemFree(attributes[i].pBlob);
    VariantClear(&attributes[i].vEUInfo);
  }
  CoTaskMemFree(attributes);
}

// The three string arrays and the severities run in parallel over dwNumSCs, and the attribute
// values and their errors over dwNumEventAttrs. The counts live in the structure itself, so it has
// to be freed last.
void FreeConditionState(OPCCONDITIONSTATE* state) {
  if (state == nullptr) return;
  CoTaskMemFree(state->szActiveSubCondition);
  CoTaskMemFree(state->szASCDefinition);
  CoTaskMemFree(state->szASCDescription);
  CoTaskMemFree(state->szAcknowledgerID);
  CoTaskMemFree(state->szComment);
  FreeStrings(state->pszSCNames, state->dwNumSCs);
  FreeStrings(state->pszSCDefinitions, state->dwNumSCs);
  FreeStrings(state->pszSCDescriptions, state->dwNumSCs);
  CoTaskMemFree(state->pdwSCSeverities);
  FreeVariants(state->pEventAttributes, state->dwNumEventAttrs);
  CoTaskMemFree(state->pErrors);
  CoTaskMemFree(state);
}

// What a call with a per-item result array must answer: failure for a count
// above the maximum; an array when it succeeded with items.
void CheckItemCall(HRESULT hr, const Count& count, const void* errors) {
  // The first rule looks at the claimed count and not at the array's length, which is 1 in that
  // case. The second applies to S_FALSE as well, since a partly successful call needs its errors
  // most; for a count of zero a null array is fine.
  if (count.oversized()) Check(FAILED(hr));
  if (SUCCEEDED(hr) && count.claimed > 0) Check(errors != nullptr);
}

// Reads every byte of a text, so that the sanitizers see a text that is not
// there or not terminated.
volatile size_t touched = 0;
// Null counts as an empty text. The length goes into a volatile so that the compiler cannot drop
// the loop when a caller ignores the result, as most do.
size_t TextLength(const WCHAR* text) {
  size_t n = 0;
  if (text != nullptr) {
    while (text[n] != 0) ++n;
  }
  touched = touched + n;
  return n;
}

// ---------------------------------------------------------------------------
// The client's sink: every callback interface a client advises. It reads
// everything it is given and keeps nothing; it answers what the input chose.

class RecordingSink final : public IOPCDataCallback,
                            public IAdviseSink,
                            public IOPCShutdown,
                            public IOPCEventSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    // Each of the four base interfaces has its own IUnknown. A request for IUnknown is answered
    // with the IOPCDataCallback one every time, because COM compares that pointer to tell whether
    // two interfaces belong to one object.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOPCDataCallback)) {
      *ppv = static_cast<IOPCDataCallback*>(this);
    } else if (IsEqualIID(riid, IID_IAdviseSink)) {
      *ppv = static_cast<IAdviseSink*>(this);
    } else if (IsEqualIID(riid, IID_IOPCShutdown)) {
      *ppv = static_cast<IOPCShutdown*>(this);
    } else if (IsEqualIID(riid, IID_IOPCEventSink)) {
      *ppv = static_cast<IOPCEventSink*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  // Never deletes: the sink is a static object that serves every input in the process. The count
  // is kept so that it can be compared with the fuzzer's own single reference once the connection
  // has ended.
  STDMETHODIMP_(ULONG) Release() override { return --references_; }
  ULONG references() const { return references_.load(); }

  STDMETHODIMP OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* handles,
                            VARIANT* values, WORD* qualities, FILETIME* times, HRESULT* errors) override {
    // Reading all the arrays in full lets the sanitizers notice one that is shorter than the count
    // or already freed.
    ReadItems(count, handles, values, qualities, times, errors);
    return answer.load();
  }
  STDMETHODIMP OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* handles,
                              VARIANT* values, WORD* qualities, FILETIME* times, HRESULT* errors) override {
    ReadItems(count, handles, values, qualities, times, errors);
    return answer.load();
  }
  STDMETHODIMP OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD count, OPCHANDLE* handles,
                               HRESULT* errors) override {
    for (DWORD i = 0; i < count; ++i) sum_ += handles[i] + static_cast<DWORD>(errors[i]);
    return answer.load();
  }
  STDMETHODIMP OnCancelComplete(DWORD, OPCHANDLE) override { return answer.load(); }

  STDMETHODIMP_(void) OnDataChange(FORMATETC* format, STGMEDIUM* medium) override {
    Check(format != nullptr && medium != nullptr);
    // Reads the whole global block by its allocated size and does not interpret the stream's
    // header. The medium still belongs to the caller, so it is unlocked but not freed.
    if (const void* bytes = GlobalLock(medium->hGlobal)) {
      const auto* first = static_cast<const BYTE*>(bytes);
      for (SIZE_T i = 0, n = GlobalSize(medium->hGlobal); i < n; ++i) sum_ += first[i];
      GlobalUnlock(medium->hGlobal);
    }
  }
  STDMETHODIMP_(void) OnViewChange(DWORD, LONG) override {}
  STDMETHODIMP_(void) OnRename(IMoniker*) override {}
  STDMETHODIMP_(void) OnSave() override {}
  STDMETHODIMP_(void) OnClose() override {}

  STDMETHODIMP ShutdownRequest(LPCWSTR reason) override {
    sum_ += TextLength(reason);
    return answer.load();
  }

  STDMETHODIMP OnEvent(OPCHANDLE, BOOL, BOOL, DWORD count, ONEVENTSTRUCT* events) override {
    for (DWORD i = 0; i < count; ++i) {
      const ONEVENTSTRUCT& e = events[i];
      // All the texts of the event are read to their terminators, and the attributes are copied
      // one by one. The event array belongs to the library and is not kept after the call.
      size_t n = TextLength(e.szSource) + TextLength(e.szMessage) + TextLength(e.szConditionName) +
                 TextLength(e.szSubconditionName) + TextLength(e.szActorID);
      for (DWORD a = 0; a < e.dwNumEventAttrs; ++a) n += ValueWeight(e.pEventAttributes[a]);
      sum_ += n;
    }
    return answer.load();
  }

  // What the callbacks with a result return. ServerPeriodCall sets it from the input, and it stays
  // in force until the next period. It is atomic because event callbacks can come on a delivery
  // thread while the fuzzer's thread changes it.
  std::atomic<HRESULT> answer{S_OK};

 private:
  // Copying makes the run time walk the whole value, strings and array cells included, so a broken
  // one is found here. If the copy fails the weight is 0, and the copy is cleared in both cases.
  static size_t ValueWeight(const VARIANT& value) {
    VARIANT copy;
    VariantInit(&copy);
    const size_t weight = SUCCEEDED(VariantCopy(&copy, const_cast<VARIANT*>(&value))) ? copy.vt : 0;
    VariantClear(&copy);
    return weight;
  }
  void ReadItems(DWORD count, const OPCHANDLE* handles, VARIANT* values, const WORD* qualities,
                 const FILETIME* times, const HRESULT* errors) {
    // The five arrays run in parallel, and each must have count entries. None of them is checked
    // for null, so a missing array ends in a crash, which the fuzzer reports.
    for (DWORD i = 0; i < count; ++i) {
      sum_ += handles[i] + qualities[i] + times[i].dwLowDateTime + static_cast<DWORD>(errors[i]);
      sum_ += ValueWeight(values[i]);
    }
  }

  std::atomic<ULONG> references_{1};  // the fuzzer's own
  // The total is never looked at. It gives the reads a lasting result, and it is atomic because
  // callbacks may come on more than one thread.
  std::atomic<size_t> sum_{0};
};

// ---------------------------------------------------------------------------
// One input's client connection and what it holds.

struct Group {
  ComPtr<IUnknown> object;
  // Stays 0 when the group's GetState failed in keepGroup. Two entries may share a handle, since
  // finding a group by name or enumerating it can return one that is already held.
  OPCHANDLE serverHandle = 0;
  // Handles of the items that AddItems took with S_OK through this entry. RemoveItems strikes them
  // out again, but another entry for the same group has its own list and may go on using a removed
  // handle.
  std::vector<OPCHANDLE> items;
  // Cookies, connections and ids are added and never struck out, so later calls also use ones that
  // have been unadvised, cancelled or completed. The library has to answer for such leftovers too.
  std::vector<DWORD> callbackCookies;
  std::vector<DWORD> dataConnections;  // DA 1.0 advise connections
  std::vector<DWORD> cancelIds;        // IOPCAsyncIO2
  std::vector<DWORD> transactionIds;   // IOPCAsyncIO
};

struct SubscriptionRef {
  ComPtr<IUnknown> object;
  std::vector<DWORD> cookies;
};

template <typename Interface>
ComPtr<Interface> As(IUnknown* object, REFIID iid) {
  // QueryInterface returns a reference of its own and Adopt takes it over without adding another.
  // A null object, a refusal and a null result all give an empty pointer, which callers test
  // before use.
  void* p = nullptr;
  if (object == nullptr || FAILED(object->QueryInterface(iid, &p)) || p == nullptr)
    return ComPtr<Interface>();
  return ComPtr<Interface>::Adopt(static_cast<Interface*>(p));
}

// Windows gives the same number for the same format name each time it is registered, so these
// match the numbers the library gets for the names. One static instance serves all inputs.
struct Formats {
  CLIPFORMAT data = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATDATA")));
  CLIPFORMAT dataWithTime = static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATDATATIME")));
  CLIPFORMAT writeComplete =
      static_cast<CLIPFORMAT>(RegisterClipboardFormatW(OLESTR("OPCSTMFORMATWRITECOMPLETE")));
};

// Holds what the client has collected during one input. Its end releases the objects but does not
// unadvise sinks or remove groups, as with a client that simply goes away. The library must then
// give back the sink's references by itself, which the check after the session confirms.
class Session {
 public:
  Session(Decoder& in, COPCServer* connection, RecordingSink& sink, orv::fuzz::CountedUnknown& object,
          const Formats& formats)
      : in(in), connection(connection), sink(sink), object(object), formats(formats) {}

  Decoder& in;
  COPCServer* connection;  // the client's reference: released by the caller after the session
  RecordingSink& sink;
  orv::fuzz::CountedUnknown& object;
  const Formats& formats;

  std::vector<Group> groups;
  std::vector<ComPtr<IUnknown>> enumerators;
  std::vector<SubscriptionRef> subscriptions;
  std::vector<ComPtr<IUnknown>> areaBrowsers;
  std::vector<DWORD> shutdownCookies;
  std::vector<DWORD> tags;
  std::vector<WString> names;  // tag names and branches, for item IDs

  template <typename Interface>
  ComPtr<Interface> server(REFIID iid) {
    return As<Interface>(static_cast<IUnknown*>(connection), iid);
  }

  // A held group, or null when there is none.
  Group* group() { return groups.empty() ? nullptr : &groups[in.below(groups.size())]; }
  template <typename Interface>
  ComPtr<Interface> groupAs(Group*& g, REFIID iid) {
    // Hands back the chosen entry as well, so that the caller can use its handles and cookies. The
    // pointer leads into the groups vector and goes stale as soon as keepGroup adds an entry or
    // RemoveGroupCall erases one; callers must finish with it before that.
    g = group();
    return g != nullptr ? As<Interface>(g->object.get(), iid) : ComPtr<Interface>();
  }

  // Mostly one of `known`, sometimes any number.
  DWORD oneOf(const std::vector<DWORD>& known) {
    // The byte is read even when nothing is known, and then a random number follows. With three
    // known ids the byte 100 gives index 1, since 100 % 3 is 1, while 224 and above ignore the
    // list and take any 32-bit number.
    const uint8_t b = in.byte();
    if (known.empty() || b >= 224) return in.number<DWORD>();
    return known[b % known.size()];
  }
  std::vector<OPCHANDLE> itemHandles(const Group& g, const Count& count) {
    // Sized by length and not by the claimed count, so an oversized claim gets a single handle.
    // The same handle may appear several times, which tests duplicates within one call.
    std::vector<OPCHANDLE> handles(count.length);
    for (OPCHANDLE& h : handles) h = oneOf(g.items);
    return handles;
  }
  std::vector<VARIANT> values(ValuePool& pool, size_t n) {
    std::vector<VARIANT> v(n);
    // The values lean on the pool for their storage, so a caller declares the pool first and keeps
    // it until the library call has returned.
    for (VARIANT& value : v) value = in.value(pool, &object);
    return v;
  }
  Text text() { return in.text(names); }
  const IID& iid() { return *in.pick(kInterfaceIds); }

  // A new group reference (from AddGroup, GetGroupByName, CloneGroup or an
  // enumerator): kept with its server handle, unless enough are held.
  void keepGroup(IUnknown* object) {
    // Takes over the reference before anything can return, so it is released on the null path and
    // when the list is full. The entry gets a second reference through the copy.
    ComPtr<IUnknown> held = ComPtr<IUnknown>::Adopt(object);
    if (object == nullptr || groups.size() >= kMaxHeld) return;
    Group g;
    g.object = held;
    if (ComPtr<IOPCGroupStateMgt> state = As<IOPCGroupStateMgt>(object, IID_IOPCGroupStateMgt)) {
      DWORD rate = 0, lcid = 0;
      BOOL active = FALSE;
      LPWSTR name = nullptr;
      LONG bias = 0;
      FLOAT deadband = 0;
      OPCHANDLE client = 0;
      // Asks the group for its server handle, which RemoveGroup needs, and for its name, which
      // goes among the names so that later texts can find the group again. Its name may be one the
      // library made up, as when the client passed none.
      if (SUCCEEDED(
              state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &g.serverHandle))) {
        names.emplace_back(name != nullptr ? name : OLESTR(""));
      }
      CoTaskMemFree(name);
    }
    groups.push_back(std::move(g));
  }
  void keep(std::vector<ComPtr<IUnknown>>& list, IUnknown* object) {
    ComPtr<IUnknown> held = ComPtr<IUnknown>::Adopt(object);
    if (object != nullptr && list.size() < kMaxHeld) list.push_back(held);
  }
  // These are plain numbers and hold no reference, so dropping one when the list is full leaks
  // nothing here. The advise behind it ends with its group or connection.
  static void note(std::vector<DWORD>& list, DWORD id) {
    if (list.size() < kMaxHeld) list.push_back(id);
  }
};

// ---------------------------------------------------------------------------
// Server-level calls

void AddGroupCall(Session& s) {
  ComPtr<IOPCServer> server = s.server<IOPCServer>(IID_IOPCServer);
  Text name = s.text();
  const BOOL active = s.in.flag();
  // Either any 32-bit number or a multiple of 10 from 0 to 2550, so rates on both sides of the
  // server's own come up often.
  const DWORD rate = s.in.flag() ? s.in.number<DWORD>() : s.in.byte() * 10u;
  const OPCHANDLE client = s.in.number<DWORD>();
  LONG bias = s.in.number<LONG>();
  FLOAT deadband = s.in.flag() ? static_cast<FLOAT>(s.in.pick(kDoubles)) : s.in.number<FLOAT>();
  // One time in eight the deadband is not a number. Every ordered comparison with NaN is false, so
  // a range check written the wrong way round would let it through. It is also set when
  // withDeadband turns out false, and then it is not passed.
  if (s.in.byte() % 8 == 0) deadband = std::numeric_limits<FLOAT>::quiet_NaN();
  const LCID lcid = s.in.pick(kLocales);
  const bool withBias = s.in.flag(), withDeadband = s.in.flag();
  OPCHANDLE handle = 0;
  DWORD revised = 0;
  IUnknown* object = nullptr;
  // The arguments were read into locals beforehand because C++ does not fix the order in which
  // arguments are evaluated. One argument alone, s.iid(), still reads the input here; a second
  // would make the same input decode differently between compilers.
  const HRESULT hr =
      server->AddGroup(name.get(), active, rate, client, withBias ? &bias : nullptr,
                       withDeadband ? &deadband : nullptr, lcid, &handle, &revised, s.iid(), &object);
  if (SUCCEEDED(hr)) s.keepGroup(object);
}

void GetGroupByNameCall(Session& s) {
  ComPtr<IOPCServer> server = s.server<IOPCServer>(IID_IOPCServer);
  Text name = s.text();
  IUnknown* object = nullptr;
  if (SUCCEEDED(server->GetGroupByName(name.get(), s.iid(), &object))) s.keepGroup(object);
}

void RemoveGroupCall(Session& s) {
  ComPtr<IOPCServer> server = s.server<IOPCServer>(IID_IOPCServer);
  // Collected afresh on each call, because groups come and go. A random number instead of a known
  // handle tests the refusal of handles that do not exist.
  std::vector<DWORD> handles;
  for (const Group& g : s.groups) handles.push_back(g.serverHandle);
  const DWORD handle = s.oneOf(handles);
  server->RemoveGroup(handle, s.in.flag());
  // A client lets go of its references after removing a group, or keeps them.
  if (s.in.flag()) {
    // Drops the first entry with this handle and stops, since erasing makes the iterator invalid.
    // Another entry for the same group may stay and keeps using a removed group through its
    // reference, as does the entry itself when the flag is not set.
    for (auto it = s.groups.begin(); it != s.groups.end(); ++it) {
      if (it->serverHandle != handle) continue;
      s.groups.erase(it);
      break;
    }
  }
}

void CreateGroupEnumeratorCall(Session& s) {
  ComPtr<IOPCServer> server = s.server<IOPCServer>(IID_IOPCServer);
  IUnknown* object = nullptr;
  const DWORD scope = s.in.selector();
  if (SUCCEEDED(server->CreateGroupEnumerator(static_cast<OPCENUMSCOPE>(scope), s.iid(), &object)))
    s.keep(s.enumerators, object);
}

void ServerStatusCall(Session& s) {
  ComPtr<IOPCServer> server = s.server<IOPCServer>(IID_IOPCServer);
  OPCSERVERSTATUS* status = nullptr;
  // The vendor text is a separate allocation, so it is freed before the structure that points to
  // it. The final free outside the block also covers a null status.
  if (SUCCEEDED(server->GetStatus(&status)) && status != nullptr) {
    TextLength(status->szVendorInfo);
    CoTaskMemFree(status->szVendorInfo);
  }
  CoTaskMemFree(status);
  const HRESULT code = s.in.flag() ? s.in.pick(kErrorCodes) : s.in.number<HRESULT>();
  const LCID lcid = s.in.pick(kLocales);
  LPWSTR text = nullptr;
  if (SUCCEEDED(server->GetErrorString(code, lcid, &text))) TextLength(text);
  CoTaskMemFree(text);
}

void CommonCall(Session& s) {
  ComPtr<IOPCCommon> common = s.server<IOPCCommon>(IID_IOPCCommon);
  switch (s.in.byte() % 5) {
    case 0:
      common->SetLocaleID(s.in.flag() ? s.in.pick(kLocales) : s.in.number<LCID>());
      break;
    case 1: {
      LCID lcid = 0;
      common->GetLocaleID(&lcid);
      break;
    }
    case 2: {
      DWORD count = 0;
      LCID* locales = nullptr;
      if (SUCCEEDED(common->QueryAvailableLocaleIDs(&count, &locales)) && count > 0)
        Check(locales != nullptr);
      CoTaskMemFree(locales);
      break;
    }
    case 3: {
      LPWSTR text = nullptr;
      if (SUCCEEDED(
              common->GetErrorString(s.in.flag() ? s.in.pick(kErrorCodes) : s.in.number<HRESULT>(), &text)))
        TextLength(text);
      CoTaskMemFree(text);
      break;
    }
    default: {
      Text name = s.text();
      common->SetClientName(name.get());
      break;
    }
  }
}

void ShutdownAdviseCall(Session& s) {
  ComPtr<IConnectionPointContainer> container =
      s.server<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (!container) return;
  IConnectionPoint* raw = nullptr;
  // Half the time the shutdown interface, otherwise any from the table, so that requests for a
  // connection point the server does not have are made as well.
  if (FAILED(container->FindConnectionPoint(s.in.flag() ? IID_IOPCShutdown : s.iid(), &raw))) return;
  ComPtr<IConnectionPoint> point = ComPtr<IConnectionPoint>::Adopt(raw);
  if (s.in.flag()) {
    DWORD cookie = 0;
    // The cast picks one of the sink's four IUnknown bases; without it the conversion would be
    // ambiguous. A null sink is passed half the time to see it refused.
    if (SUCCEEDED(point->Advise(s.in.flag() ? static_cast<IOPCShutdown*>(&s.sink) : nullptr, &cookie)))
      Session::note(s.shutdownCookies, cookie);
  } else {
    point->Unadvise(s.oneOf(s.shutdownCookies));
  }
}

// ---------------------------------------------------------------------------
// Browsing and item properties

void BrowseCall(Session& s) {
  ComPtr<IOPCBrowseServerAddressSpace> browse =
      s.server<IOPCBrowseServerAddressSpace>(IID_IOPCBrowseServerAddressSpace);
  if (!browse) return;
  switch (s.in.byte() % 5) {
    case 0: {
      OPCNAMESPACETYPE type{};
      browse->QueryOrganization(&type);
      break;
    }
    case 1: {
      const DWORD direction = s.in.selector();
      Text to = s.text();
      browse->ChangeBrowsePosition(static_cast<OPCBROWSEDIRECTION>(direction), to.get());
      break;
    }
    case 2: {
      const DWORD type = s.in.selector();
      Text filter = s.text();
      const VARTYPE vt = s.in.pick(kRequestedTypes);
      // Gives 0 to 4: the four combinations of the readable and writeable bits, and one value
      // outside them.
      const DWORD rights = s.in.byte() % 5;
      IEnumString* strings = nullptr;
      if (SUCCEEDED(
              browse->BrowseOPCItemIDs(static_cast<OPCBROWSETYPE>(type), filter.get(), vt, rights, &strings)))
        s.keep(s.enumerators, strings);
      break;
    }
    case 3: {
      Text name = s.text();
      LPWSTR id = nullptr;
      if (SUCCEEDED(browse->GetItemID(name.get(), &id))) TextLength(id);
      CoTaskMemFree(id);
      break;
    }
    default: {
      Text id = s.text();
      IEnumString* strings = nullptr;
      if (SUCCEEDED(browse->BrowseAccessPaths(id.get(), &strings))) s.keep(s.enumerators, strings);
      break;
    }
  }
}

std::vector<DWORD> PropertyIds(Session& s, const Count& count) {
  std::vector<DWORD> ids(count.length);
  // Seven times in eight an id from the table, otherwise any number. The event calls use the same
  // helper for their attribute ids.
  for (DWORD& id : ids) id = s.in.byte() < 224 ? s.in.pick(kPropertyIds) : s.in.number<DWORD>();
  return ids;
}

void ItemPropertiesCall(Session& s) {
  ComPtr<IOPCItemProperties> properties = s.server<IOPCItemProperties>(IID_IOPCItemProperties);
  if (!properties) return;
  Text id = s.text();
  switch (s.in.byte() % 3) {
    case 0: {
      DWORD count = 0;
      DWORD* ids = nullptr;
      LPWSTR* descriptions = nullptr;
      VARTYPE* types = nullptr;
      if (SUCCEEDED(properties->QueryAvailableProperties(id.get(), &count, &ids, &descriptions, &types))) {
        for (DWORD i = 0; i < count; ++i) TextLength(descriptions[i]);
      }
      CoTaskMemFree(ids);
      FreeStrings(descriptions, count);
      CoTaskMemFree(types);
      break;
    }
    case 1: {
      const Count count = s.in.count();
      std::vector<DWORD> ids = PropertyIds(s, count);
      VARIANT* values = nullptr;
      HRESULT* errors = nullptr;
      const HRESULT hr = properties->GetItemProperties(id.get(), count.claimed, ids.data(), &values, &errors);
      CheckItemCall(hr, count, errors);
      // After a failure the claimed count may be as large as 0xFFFFFFFF and says nothing about the
      // array, so no element is touched. The array pointer itself is still freed if the library
      // left one.
      FreeVariants(values, SUCCEEDED(hr) ? count.claimed : 0);
      CoTaskMemFree(errors);
      break;
    }
    default: {
      const Count count = s.in.count();
      std::vector<DWORD> ids = PropertyIds(s, count);
      LPWSTR* newIds = nullptr;
      HRESULT* errors = nullptr;
      const HRESULT hr = properties->LookupItemIDs(id.get(), count.claimed, ids.data(), &newIds, &errors);
      CheckItemCall(hr, count, errors);
      if (SUCCEEDED(hr) && newIds != nullptr) {
        for (DWORD i = 0; i < count.claimed; ++i) TextLength(newIds[i]);
      }
      FreeStrings(newIds, SUCCEEDED(hr) ? count.claimed : 0);
      CoTaskMemFree(errors);
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Group state

void GroupStateCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IOPCGroupStateMgt> state = s.groupAs<IOPCGroupStateMgt>(g, IID_IOPCGroupStateMgt);
  if (!state) return;
  switch (s.in.byte() % 4) {
    case 0: {
      DWORD rate = 0, lcid = 0;
      BOOL active = FALSE;
      LPWSTR name = nullptr;
      LONG bias = 0;
      FLOAT deadband = 0;
      OPCHANDLE client = 0, server = 0;
      if (SUCCEEDED(state->GetState(&rate, &active, &name, &bias, &deadband, &lcid, &client, &server)))
        TextLength(name);
      CoTaskMemFree(name);
      break;
    }
    case 1: {
      // Each of the low six bits says whether one argument is passed, and bit 64 works the other
      // way round and leaves out the revised rate. So 65 passes a new rate but no place for the
      // revised one. All values are read from the input regardless, so the mask does not shift the
      // bytes that follow.
      const uint8_t present = s.in.byte();
      DWORD rate = s.in.flag() ? s.in.number<DWORD>() : s.in.byte() * 10u;
      BOOL active = s.in.flag();
      LONG bias = s.in.number<LONG>();
      FLOAT deadband = s.in.flag() ? static_cast<FLOAT>(s.in.pick(kDoubles)) : s.in.number<FLOAT>();
      if (s.in.byte() % 8 == 0) deadband = std::numeric_limits<FLOAT>::quiet_NaN();
      DWORD lcid = s.in.pick(kLocales);
      OPCHANDLE client = s.in.number<DWORD>();
      DWORD revised = 0;
      state->SetState((present & 1) ? &rate : nullptr, (present & 64) ? nullptr : &revised,
                      (present & 2) ? &active : nullptr, (present & 4) ? &bias : nullptr,
                      (present & 8) ? &deadband : nullptr, (present & 16) ? &lcid : nullptr,
                      (present & 32) ? &client : nullptr);
      break;
    }
    case 2: {
      Text name = s.text();
      // The new name joins the known ones so that later calls can look the group up by it. The old
      // name stays too and then stands for a name no longer in use.
      if (SUCCEEDED(state->SetName(name.get())) && !name.null) s.names.push_back(name.units);
      break;
    }
    default: {
      Text name = s.text();
      IUnknown* clone = nullptr;
      // Adding the clone can move the groups vector, so g must not be used after this line.
      if (SUCCEEDED(state->CloneGroup(name.get(), s.iid(), &clone))) s.keepGroup(clone);
      break;
    }
  }
}

// ---------------------------------------------------------------------------
// Items

std::vector<OPCITEMDEF> Definitions(Session& s, const Count& count, std::vector<Text>& texts,
                                    std::vector<std::vector<BYTE>>& blobs) {
  std::vector<OPCITEMDEF> defs(count.length);
  // Sized once before any pointer is taken, because the definitions point into these strings and
  // blobs. The caller owns both vectors and must keep them until the library call is over.
  texts.resize(2 * count.length);
  blobs.resize(count.length);
  for (size_t i = 0; i < count.length; ++i) {
    OPCITEMDEF& def = defs[i];
    // Three times in four the access path is null; otherwise it is any text. The item ID next to
    // it is always drawn from text().
    texts[2 * i] = s.in.byte() % 4 == 0 ? s.text() : Text{true, {}};
    texts[2 * i + 1] = s.text();
    def.szAccessPath = texts[2 * i].get();
    def.szItemID = texts[2 * i + 1].get();
    def.bActive = s.in.flag();
    def.hClient = s.in.number<DWORD>();
    def.vtRequestedDataType = s.in.byte() < 192 ? VT_EMPTY : s.in.pick(kRequestedTypes);
    def.wReserved = s.in.byte() == 0 ? s.in.number<WORD>() : 0;
    // A blob with its bytes, none, or a size with no bytes (as a client in
    // another process can send it).
    const uint8_t blob = s.in.byte();
    // The low four bits choose the kind and the high four the size. For example 0x31 has the low
    // bits 1 and makes a blob of 1 + 3 = 4 bytes, while 0x22 claims 34 bytes with a null pointer.
    // Most bytes give no blob at all.
    if (blob % 16 == 1) {
      blobs[i].resize(1 + blob / 16);
      for (BYTE& b : blobs[i]) b = s.in.byte();
      def.dwBlobSize = static_cast<DWORD>(blobs[i].size());
      def.pBlob = blobs[i].data();
    } else if (blob % 16 == 2) {
      def.dwBlobSize = blob;
    }
  }
  // An empty vector may have a null data pointer. With one blank element the library gets a real
  // address next to a count of zero, so this tests the count and not the pointer.
  if (defs.empty()) defs.emplace_back();  // the array's address, with nothing in it
  return defs;
}

void AddItemsCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IOPCItemMgt> items = s.groupAs<IOPCItemMgt>(g, IID_IOPCItemMgt);
  if (!items) return;
  const Count count = s.in.count();
  std::vector<Text> texts;
  std::vector<std::vector<BYTE>> blobs;
  std::vector<OPCITEMDEF> defs = Definitions(s, count, texts, blobs);
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr = items->AddItems(count.claimed, defs.data(), &results, &errors);
  CheckItemCall(hr, count, errors);
  if (SUCCEEDED(hr) && results != nullptr && errors != nullptr) {
    for (DWORD i = 0; i < count.claimed; ++i) {
      // Remembers just items answered with plain S_OK. The pointer g is still good, because
      // nothing since groupAs has changed the list of groups.
      if (errors[i] == S_OK && g->items.size() < kMaxItemHandles) g->items.push_back(results[i].hServer);
    }
  }
  FreeItemResults(results, SUCCEEDED(hr) ? count.claimed : 0);
  CoTaskMemFree(errors);
}

void ValidateItemsCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IOPCItemMgt> items = s.groupAs<IOPCItemMgt>(g, IID_IOPCItemMgt);
  if (!items) return;
  const Count count = s.in.count();
  std::vector<Text> texts;
  std::vector<std::vector<BYTE>> blobs;
  std::vector<OPCITEMDEF> defs = Definitions(s, count, texts, blobs);
  OPCITEMRESULT* results = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr = items->ValidateItems(count.claimed, defs.data(), s.in.flag(), &results, &errors);
  CheckItemCall(hr, count, errors);
  // A validated item is not added to the group, so its result is freed without noting a handle.
  FreeItemResults(results, SUCCEEDED(hr) ? count.claimed : 0);
  CoTaskMemFree(errors);
}

// The per-handle item calls: remove, active state, client handles, data types.
void ItemHandlesCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IOPCItemMgt> items = s.groupAs<IOPCItemMgt>(g, IID_IOPCItemMgt);
  if (!items) return;
  const Count count = s.in.count();
  std::vector<OPCHANDLE> handles = s.itemHandles(*g, count);
  HRESULT* errors = nullptr;
  HRESULT hr = S_OK;
  switch (s.in.byte() % 4) {
    case 0:
      hr = items->RemoveItems(count.claimed, handles.data(), &errors);
      if (SUCCEEDED(hr) && errors != nullptr) {
        // Keeps the list of known handles in step with the group. A handle that occurs twice in
        // the request is struck out once per S_OK answer, and one unknown to this entry is simply
        // not found.
        for (DWORD i = 0; i < count.claimed; ++i) {
          if (errors[i] != S_OK) continue;
          for (auto it = g->items.begin(); it != g->items.end(); ++it) {
            if (*it != handles[i]) continue;
            g->items.erase(it);
            break;
          }
        }
      }
      break;
    case 1:
      hr = items->SetActiveState(count.claimed, handles.data(), s.in.flag(), &errors);
      break;
    case 2: {
      std::vector<OPCHANDLE> clients(count.length);
      for (OPCHANDLE& c : clients) c = s.in.number<DWORD>();
      hr = items->SetClientHandles(count.claimed, handles.data(), clients.data(), &errors);
      break;
    }
    default: {
      std::vector<VARTYPE> types(count.length);
      for (VARTYPE& t : types) t = s.in.byte() < 224 ? s.in.pick(kRequestedTypes) : s.in.number<VARTYPE>();
      hr = items->SetDatatypes(count.claimed, handles.data(), types.data(), &errors);
      break;
    }
  }
  // Each branch sets hr and errors, so one check and one free serve all four calls.
  CheckItemCall(hr, count, errors);
  CoTaskMemFree(errors);
}

void CreateItemEnumeratorCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IOPCItemMgt> items = s.groupAs<IOPCItemMgt>(g, IID_IOPCItemMgt);
  if (!items) return;
  IUnknown* object = nullptr;
  if (SUCCEEDED(items->CreateEnumerator(s.iid(), &object))) s.keep(s.enumerators, object);
}

// ---------------------------------------------------------------------------
// Enumerators: Next, Skip, Reset, Clone on any enumerator held.

// What every Next must answer: at most what was asked; S_OK exactly when all
// of it, but for celt 0, which at the end of the list may answer S_FALSE.
void CheckNext(HRESULT hr, ULONG celt, const ULONG* fetched) {
  // Any other result is left unjudged, since the fetched number then means nothing, and without a
  // place for the number there is nothing to compare. For a request of 3, S_OK must come with 3
  // and S_FALSE with 0, 1 or 2.
  if (fetched == nullptr || (hr != S_OK && hr != S_FALSE)) return;
  Check(*fetched <= celt);
  if (hr == S_OK) Check(*fetched == celt);
  if (hr == S_FALSE) Check(*fetched < celt || celt == 0);
}

void NextStrings(Session& s, IEnumString* strings) {
  const ULONG celt = s.in.byte() % 8 == 0 ? static_cast<ULONG>(s.in.below(kMaxElements)) : s.in.byte() % 4;
  // The extra element keeps the array's address real when nothing is asked for. All start as null,
  // so elements the enumerator did not fill are freed without effect.
  std::vector<LPOLESTR> elements(celt + 1, nullptr);
  // Starts at a value above any request made here, so a Next that answers S_OK or S_FALSE without
  // setting it fails the check.
  ULONG fetched = 0xFFFFFFFF;
  const bool askFetched = s.in.byte() % 8 != 0;
  const HRESULT hr = strings->Next(celt, elements.data(), askFetched ? &fetched : nullptr);
  CheckNext(hr, celt, askFetched ? &fetched : nullptr);
  for (LPOLESTR text : elements) {
    TextLength(text);
    CoTaskMemFree(text);
  }
}

void NextUnknowns(Session& s, IEnumUnknown* unknowns) {
  const ULONG celt = s.in.byte() % 4;
  std::vector<IUnknown*> elements(celt + 1, nullptr);
  ULONG fetched = 0xFFFFFFFF;
  const bool askFetched = s.in.byte() % 8 != 0;
  const HRESULT hr = unknowns->Next(celt, elements.data(), askFetched ? &fetched : nullptr);
  CheckNext(hr, celt, askFetched ? &fetched : nullptr);
  for (IUnknown* element : elements) {
    // Each element that is not null carries a reference the client now owns. It goes either to
    // keepGroup, which takes it over, or to Release, and never to both.
    if (element == nullptr) continue;
    if (s.in.flag()) {
      s.keepGroup(element);
    } else {
      element->Release();
    }
  }
}

void NextAttributes(Session& s, IEnumOPCItemAttributes* attributes) {
  const Count count = s.in.count();
  OPCITEMATTRIBUTES* elements = nullptr;
  ULONG fetched = 0xFFFFFFFF;
  const HRESULT hr = attributes->Next(count.claimed, &elements, &fetched);
  CheckNext(hr, count.claimed, &fetched);
  if (SUCCEEDED(hr)) {
    for (ULONG i = 0; elements != nullptr && i < fetched; ++i) {
      TextLength(elements[i].szItemID);
      TextLength(elements[i].szAccessPath);
    }
  }
  // CheckNext lets success codes other than S_OK and S_FALSE pass, and then fetched may still be
  // 0xFFFFFFFF. The comparison with the request keeps such a number from being used as a length.
  FreeAttributes(elements, SUCCEEDED(hr) && fetched <= count.claimed ? fetched : 0);
}

// Skip, Reset and Clone are alike on every enumerator.
template <typename Enumerator>
void Step(Session& s, Enumerator* e, uint8_t op) {
  // The caller has already dealt with 0, which is Next, and 4, which lets go, so what is left is 1
  // to 3.
  if (op == 1) {
    e->Skip(s.in.flag() ? s.in.number<ULONG>() : s.in.byte() % 8);
  } else if (op == 2) {
    e->Reset();
  } else {
    Enumerator* clone = nullptr;
    if (SUCCEEDED(e->Clone(&clone))) s.keep(s.enumerators, clone);
  }
}

void EnumeratorCall(Session& s) {
  if (s.enumerators.empty()) return;
  const size_t index = s.in.below(s.enumerators.size());
  // A reference of its own, not one into the list: Clone adds to the same list and may move its
  // elements while the call is still running on this object.
  ComPtr<IUnknown> object = s.enumerators[index];
  const uint8_t op = s.in.byte() % 5;
  if (op == 4) {  // the client lets go of it
    s.enumerators.erase(s.enumerators.begin() + static_cast<std::ptrdiff_t>(index));
    return;
  }
  // The list mixes all kinds of enumerators, so the object is asked which it is, and the first
  // interface it has decides. If it has none of the three, nothing is called.
  if (ComPtr<IEnumString> strings = As<IEnumString>(object.get(), IID_IEnumString)) {
    op == 0 ? NextStrings(s, strings.get()) : Step(s, strings.get(), op);
  } else if (ComPtr<IEnumUnknown> unknowns = As<IEnumUnknown>(object.get(), IID_IEnumUnknown)) {
    op == 0 ? NextUnknowns(s, unknowns.get()) : Step(s, unknowns.get(), op);
  } else if (ComPtr<IEnumOPCItemAttributes> attributes =
                 As<IEnumOPCItemAttributes>(object.get(), IID_IEnumOPCItemAttributes)) {
    op == 0 ? NextAttributes(s, attributes.get()) : Step(s, attributes.get(), op);
  }
}

// ---------------------------------------------------------------------------
// Data access

void SyncReadCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IOPCSyncIO> io = s.groupAs<IOPCSyncIO>(g, IID_IOPCSyncIO);
  if (!io) return;
  const DWORD source = s.in.selector();
  const Count count = s.in.count();
  std::vector<OPCHANDLE> handles = s.itemHandles(*g, count);
  OPCITEMSTATE* states = nullptr;
  HRESULT* errors = nullptr;
  const HRESULT hr =
      io->Read(static_cast<OPCDATASOURCE>(source), count.claimed, handles.data(), &states, &errors);
  CheckItemCall(hr, count, errors);
  FreeItemStates(states, SUCCEEDED(hr) ? count.claimed : 0);
  CoTaskMemFree(errors);
}

void SyncWriteCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IOPCSyncIO> io = s.groupAs<IOPCSyncIO>(g, IID_IOPCSyncIO);
  if (!io) return;
  const Count count = s.in.count();
  std::vector<OPCHANDLE> handles = s.itemHandles(*g, count);
  // Declared before the values and so outlives them. The values hold no ownership themselves; the
  // pool clears them after Write has returned.
  ValuePool pool;
  std::vector<VARIANT> values = s.values(pool, count.length);
  HRESULT* errors = nullptr;
  const HRESULT hr = io->Write(count.claimed, handles.data(), values.data(), &errors);
  CheckItemCall(hr, count, errors);
  CoTaskMemFree(errors);
}

void AsyncIO2Call(Session& s) {
  Group* g = nullptr;
  ComPtr<IOPCAsyncIO2> io = s.groupAs<IOPCAsyncIO2>(g, IID_IOPCAsyncIO2);
  if (!io) return;
  const DWORD transaction = s.in.number<DWORD>();
  DWORD cancelId = 0;
  switch (s.in.byte() % 6) {
    case 0: {
      const Count count = s.in.count();
      std::vector<OPCHANDLE> handles = s.itemHandles(*g, count);
      HRESULT* errors = nullptr;
      const HRESULT hr = io->Read(count.claimed, handles.data(), transaction, &cancelId, &errors);
      CheckItemCall(hr, count, errors);
      // The cancel id comes from the server, unlike the transaction number, which the client made
      // up. It is noted just on success and may belong to a finished request by the time it is
      // cancelled.
      if (SUCCEEDED(hr)) Session::note(g->cancelIds, cancelId);
      CoTaskMemFree(errors);
      break;
    }
    case 1: {
      const Count count = s.in.count();
      std::vector<OPCHANDLE> handles = s.itemHandles(*g, count);
      ValuePool pool;
      std::vector<VARIANT> values = s.values(pool, count.length);
      HRESULT* errors = nullptr;
      const HRESULT hr =
          io->Write(count.claimed, handles.data(), values.data(), transaction, &cancelId, &errors);
      CheckItemCall(hr, count, errors);
      if (SUCCEEDED(hr)) Session::note(g->cancelIds, cancelId);
      CoTaskMemFree(errors);
      break;
    }
    case 2:
      if (SUCCEEDED(io->Refresh2(static_cast<OPCDATASOURCE>(s.in.selector()), transaction, &cancelId)))
        Session::note(g->cancelIds, cancelId);
      break;
    case 3:
      io->Cancel2(s.oneOf(g->cancelIds));
      break;
    case 4:
      io->SetEnable(s.in.flag());
      break;
    default: {
      BOOL enabled = FALSE;
      io->GetEnable(&enabled);
      break;
    }
  }
}

void AsyncIOCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IOPCAsyncIO> io = s.groupAs<IOPCAsyncIO>(g, IID_IOPCAsyncIO);
  if (!io) return;
  // Drawn before the kind of call is chosen, so it uses up input bytes even for Cancel, which does
  // not need it. It is the connection DAdvise returned, or any number.
  const DWORD connection = s.oneOf(g->dataConnections);
  DWORD transaction = 0;
  switch (s.in.byte() % 4) {
    case 0: {
      const DWORD source = s.in.selector();
      const Count count = s.in.count();
      std::vector<OPCHANDLE> handles = s.itemHandles(*g, count);
      HRESULT* errors = nullptr;
      const HRESULT hr = io->Read(connection, static_cast<OPCDATASOURCE>(source), count.claimed,
                                  handles.data(), &transaction, &errors);
      CheckItemCall(hr, count, errors);
      if (SUCCEEDED(hr)) Session::note(g->transactionIds, transaction);
      CoTaskMemFree(errors);
      break;
    }
    case 1: {
      const Count count = s.in.count();
      std::vector<OPCHANDLE> handles = s.itemHandles(*g, count);
      ValuePool pool;
      std::vector<VARIANT> values = s.values(pool, count.length);
      HRESULT* errors = nullptr;
      const HRESULT hr =
          io->Write(connection, count.claimed, handles.data(), values.data(), &transaction, &errors);
      CheckItemCall(hr, count, errors);
      if (SUCCEEDED(hr)) Session::note(g->transactionIds, transaction);
      CoTaskMemFree(errors);
      break;
    }
    case 2:
      if (SUCCEEDED(io->Refresh(connection, static_cast<OPCDATASOURCE>(s.in.selector()), &transaction)))
        Session::note(g->transactionIds, transaction);
      break;
    default:
      io->Cancel(s.oneOf(g->transactionIds));
      break;
  }
}

// The DA 1.0 data object: advise the sink for one of the stream formats, or unadvise.
void DataObjectCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IDataObject> data = s.groupAs<IDataObject>(g, IID_IDataObject);
  if (!data) return;
  const uint8_t op = s.in.byte() % 6;
  if (op == 0) {
    data->DUnadvise(s.oneOf(g->dataConnections));
    return;
  }
  // The last entry is any format number and is always read, whichever entry is then picked. That
  // keeps the number of bytes used here the same.
  const CLIPFORMAT formats[] = {s.formats.data, s.formats.dataWithTime, s.formats.writeComplete,
                                s.in.number<CLIPFORMAT>()};
  FORMATETC format{};
  format.cfFormat = s.in.pick(formats);
  // Fifteen times in sixteen each field has the value a DA 1.0 client uses. Were all three drawn
  // freely, hardly any advise would succeed and the streams would go untested.
  format.dwAspect = s.in.byte() < 240 ? DVASPECT_CONTENT : s.in.number<DWORD>();
  format.lindex = s.in.byte() < 240 ? -1 : s.in.number<LONG>();
  format.tymed = s.in.byte() < 240 ? TYMED_HGLOBAL : s.in.number<DWORD>();
  if (op == 5) {  // the methods a DA 1.0 client does not need
    STGMEDIUM medium{};
    if (SUCCEEDED(data->GetData(&format, &medium)) && medium.tymed == TYMED_HGLOBAL)
      GlobalFree(medium.hGlobal);
    data->QueryGetData(&format);
    IEnumFORMATETC* formatList = nullptr;
    // The direction is 0, 1 or 2, where 1 and 2 are the get and set directions and 0 is neither.
    if (SUCCEEDED(data->EnumFormatEtc(s.in.byte() % 3, &formatList)) && formatList != nullptr)
      formatList->Release();
    IEnumSTATDATA* advises = nullptr;
    if (SUCCEEDED(data->EnumDAdvise(&advises)) && advises != nullptr) advises->Release();
    return;
  }
  DWORD connection = 0;
  IAdviseSink* sink = s.in.byte() < 240 ? static_cast<IAdviseSink*>(&s.sink) : nullptr;
  if (SUCCEEDED(data->DAdvise(&format, s.in.number<DWORD>(), sink, &connection)))
    Session::note(g->dataConnections, connection);
}

// The group's connection point for IOPCDataCallback: advise or unadvise.
void DataCallbackAdviseCall(Session& s) {
  Group* g = nullptr;
  ComPtr<IConnectionPointContainer> container =
      s.groupAs<IConnectionPointContainer>(g, IID_IConnectionPointContainer);
  if (!container) return;
  IConnectionPoint* raw = nullptr;
  if (FAILED(container->FindConnectionPoint(s.in.flag() ? IID_IOPCDataCallback : s.iid(), &raw))) return;
  ComPtr<IConnectionPoint> point = ComPtr<IConnectionPoint>::Adopt(raw);
  if (s.in.byte() % 3 == 0) {
    point->Unadvise(s.oneOf(g->callbackCookies));
    return;
  }
  // The sink as the data callback, as another of its interfaces, or null.
  IUnknown* sinks[] = {static_cast<IOPCDataCallback*>(&s.sink), static_cast<IOPCShutdown*>(&s.sink), nullptr};
  DWORD cookie = 0;
  if (SUCCEEDED(point->Advise(s.in.pick(sinks), &cookie))) Session::note(g->callbackCookies, cookie);
}

// ---------------------------------------------------------------------------
// Alarms and events

std::vector<LPWSTR> TextArray(Session& s, const Count& count, std::vector<Text>& texts) {
  texts.resize(count.length);
  // One pointer more than needed, and null, so the address is real even for a count of zero. The
  // texts are sized first because the pointers lead into them, and the caller must keep them
  // through the call.
  std::vector<LPWSTR> pointers(count.length + 1, nullptr);
  for (size_t i = 0; i < count.length; ++i) {
    texts[i] = s.text();
    pointers[i] = texts[i].get();
  }
  return pointers;
}

void EventQueryCall(Session& s, IOPCEventServer* events) {
  DWORD count = 0;
  switch (s.in.byte() % 6) {
    case 0: {
      DWORD mask = 0;
      events->QueryAvailableFilters(&mask);
      OPCEVENTSERVERSTATUS* status = nullptr;
      if (SUCCEEDED(events->GetStatus(&status)) && status != nullptr) CoTaskMemFree(status->szVendorInfo);
      CoTaskMemFree(status);
      break;
    }
    case 1: {
      DWORD* categories = nullptr;
      LPWSTR* descriptions = nullptr;
      // The count shared by the cases is set back to 0 after a failure, so that the frees below do
      // not trust a number the failed call may have left.
      if (FAILED(events->QueryEventCategories(s.in.selector(), &count, &categories, &descriptions)))
        count = 0;
      CoTaskMemFree(categories);
      FreeStrings(descriptions, count);
      break;
    }
    case 2: {
      LPWSTR* names = nullptr;
      if (FAILED(events->QueryConditionNames(s.in.selector(), &count, &names))) count = 0;
      FreeStrings(names, count);
      break;
    }
    case 3: {
      Text name = s.text();
      LPWSTR* names = nullptr;
      const HRESULT hr = s.in.flag() ? events->QuerySubConditionNames(name.get(), &count, &names)
                                     : events->QuerySourceConditions(name.get(), &count, &names);
      FreeStrings(names, SUCCEEDED(hr) ? count : 0);
      break;
    }
    case 4: {
      DWORD* ids = nullptr;
      LPWSTR* descriptions = nullptr;
      VARTYPE* types = nullptr;
      if (FAILED(events->QueryEventAttributes(s.in.selector(), &count, &ids, &descriptions, &types)))
        count = 0;
      CoTaskMemFree(ids);
      FreeStrings(descriptions, count);
      CoTaskMemFree(types);
      break;
    }
    default: {
      Text source = s.text(), condition = s.text(), subcondition = s.text();
      const DWORD category = s.in.selector();
      const Count attributes = s.in.count();
      std::vector<DWORD> ids = PropertyIds(s, attributes);
      LPWSTR* itemIds = nullptr;
      LPWSTR* nodes = nullptr;
      CLSID* classes = nullptr;
      HRESULT hr = events->TranslateToItemIDs(source.get(), category, condition.get(), subcondition.get(),
                                              attributes.claimed, ids.data(), &itemIds, &nodes, &classes);
      // These calls return no error array, so the rule about oversized counts is checked alone.
      // The same ids then go into GetConditionState.
      if (attributes.oversized()) Check(FAILED(hr));
      FreeStrings(itemIds, SUCCEEDED(hr) ? attributes.claimed : 0);
      FreeStrings(nodes, SUCCEEDED(hr) ? attributes.claimed : 0);
      CoTaskMemFree(classes);
      OPCCONDITIONSTATE* state = nullptr;
      hr = events->GetConditionState(source.get(), condition.get(), attributes.claimed, ids.data(), &state);
      if (attributes.oversized()) Check(FAILED(hr));
      FreeConditionState(SUCCEEDED(hr) ? state : nullptr);
      break;
    }
  }
}

void EventServerCall(Session& s) {
  ComPtr<IOPCEventServer> events = s.server<IOPCEventServer>(IID_IOPCEventServer);
  if (!events) return;
  switch (s.in.byte() % 5) {
    case 0: {
      IUnknown* object = nullptr;
      DWORD bufferTime = 0, maxSize = 0;
      const BOOL active = s.in.flag();
      const DWORD requestedTime = s.in.flag() ? s.in.number<DWORD>() : s.in.byte() * 10u;
      const DWORD requestedSize = s.in.flag() ? s.in.number<DWORD>() : s.in.byte();
      const OPCHANDLE client = s.in.number<DWORD>();
      if (SUCCEEDED(events->CreateEventSubscription(active, requestedTime, requestedSize, client, s.iid(),
                                                    &object, &bufferTime, &maxSize))) {
        // Adopted before the size check, so the subscription is released if the list is already
        // full.
        ComPtr<IUnknown> held = ComPtr<IUnknown>::Adopt(object);
        if (s.subscriptions.size() < kMaxHeld) s.subscriptions.push_back({held, {}});
      }
      break;
    }
    case 1:
      EventQueryCall(s, events.get());
      break;
    case 2: {
      const Count count = s.in.count();
      std::vector<Text> texts;
      std::vector<LPWSTR> names = TextArray(s, count, texts);
      HRESULT hr = S_OK;
      switch (s.in.byte() % 4) {
        case 0:
          hr = events->EnableConditionByArea(count.claimed, names.data());
          break;
        case 1:
          hr = events->EnableConditionBySource(count.claimed, names.data());
          break;
        case 2:
          hr = events->DisableConditionByArea(count.claimed, names.data());
          break;
        default:
          hr = events->DisableConditionBySource(count.claimed, names.data());
          break;
      }
      if (count.oversized()) Check(FAILED(hr));
      break;
    }
    case 3: {
      const Count count = s.in.count();
      Text acknowledger = s.text(), comment = s.text();
      std::vector<Text> sourceTexts, conditionTexts;
      std::vector<LPWSTR> sources = TextArray(s, count, sourceTexts);
      std::vector<LPWSTR> conditions = TextArray(s, count, conditionTexts);
      std::vector<FILETIME> times(count.length + 1);
      std::vector<DWORD> cookies(count.length + 1);
      for (size_t i = 0; i < count.length; ++i) {
        times[i].dwLowDateTime = s.in.number<DWORD>();
        // The high half stays below 256, while the cookie below is mostly 0 to 15.
        times[i].dwHighDateTime = s.in.byte();
        cookies[i] = s.in.byte() < 200 ? s.in.byte() % 16 : s.in.number<DWORD>();
      }
      const uint8_t nulls = s.in.byte();  // null arrays, as a careless client passes them
      HRESULT* errors = nullptr;
      const HRESULT hr = events->AckCondition(
          count.claimed, acknowledger.get(), comment.get(), (nulls & 1) ? nullptr : sources.data(),
          (nulls & 2) ? nullptr : conditions.data(), (nulls & 4) ? nullptr : times.data(),
          (nulls & 8) ? nullptr : cookies.data(), &errors);
      CheckItemCall(hr, count, errors);
      CoTaskMemFree(errors);
      break;
    }
    default: {
      IUnknown* browser = nullptr;
      if (SUCCEEDED(events->CreateAreaBrowser(s.iid(), &browser))) s.keep(s.areaBrowsers, browser);
      break;
    }
  }
}

void AreaBrowserCall(Session& s) {
  if (s.areaBrowsers.empty()) return;
  ComPtr<IOPCEventAreaBrowser> browser = As<IOPCEventAreaBrowser>(
      s.areaBrowsers[s.in.below(s.areaBrowsers.size())].get(), IID_IOPCEventAreaBrowser);
  if (!browser) return;
  Text name = s.text();
  LPWSTR qualified = nullptr;
  IEnumString* strings = nullptr;
  switch (s.in.byte() % 4) {
    case 0:
      browser->ChangeBrowsePosition(static_cast<OPCAEBROWSEDIRECTION>(s.in.selector()), name.get());
      break;
    case 1:
      if (SUCCEEDED(
              browser->BrowseOPCAreas(static_cast<OPCAEBROWSETYPE>(s.in.selector()), name.get(), &strings)))
        s.keep(s.enumerators, strings);
      break;
    case 2:
      browser->GetQualifiedAreaName(name.get(), &qualified);
      break;
    default:
      browser->GetQualifiedSourceName(name.get(), &qualified);
      break;
  }
  // The pointer is null after the cases that do not set it, and freeing null does nothing.
  CoTaskMemFree(qualified);
}

void SubscriptionCall(Session& s) {
  if (s.subscriptions.empty()) return;
  const size_t index = s.in.below(s.subscriptions.size());
  // A reference into the list, good until the last case erases the element. Nothing may use it
  // after that; mgt holds its own reference to the object until the function returns.
  SubscriptionRef& subscription = s.subscriptions[index];
  ComPtr<IOPCEventSubscriptionMgt> mgt =
      As<IOPCEventSubscriptionMgt>(subscription.object.get(), IID_IOPCEventSubscriptionMgt);
  switch (s.in.byte() % 9) {
    case 0: {
      const Count categories = s.in.count(), areas = s.in.count(), sources = s.in.count();
      std::vector<DWORD> categoryIds(categories.length + 1);
      for (size_t i = 0; i < categories.length; ++i) categoryIds[i] = s.in.byte() % 4;
      std::vector<Text> areaTexts, sourceTexts;
      std::vector<LPWSTR> areaNames = TextArray(s, areas, areaTexts);
      std::vector<LPWSTR> sourceNames = TextArray(s, sources, sourceTexts);
      const DWORD type = s.in.selector();
      // Both bounds run from 0 to 1099, a little outside the severities 1 to 1000 of the event
      // standard, and low may be greater than high.
      const DWORD low = s.in.number<DWORD>() % 1100, high = s.in.number<DWORD>() % 1100;
      if (!mgt) break;
      const HRESULT hr = mgt->SetFilter(type, categories.claimed, categoryIds.data(), low, high,
                                        areas.claimed, areaNames.data(), sources.claimed, sourceNames.data());
      if (categories.oversized() || areas.oversized() || sources.oversized()) Check(FAILED(hr));
      break;
    }
    case 1: {
      if (!mgt) break;
      DWORD type = 0, categories = 0, low = 0, high = 0, areas = 0, sources = 0;
      DWORD* categoryIds = nullptr;
      LPWSTR* areaNames = nullptr;
      LPWSTR* sourceNames = nullptr;
      if (FAILED(mgt->GetFilter(&type, &categories, &categoryIds, &low, &high, &areas, &areaNames, &sources,
                                &sourceNames)))
        categories = areas = sources = 0;
      CoTaskMemFree(categoryIds);
      FreeStrings(areaNames, areas);
      FreeStrings(sourceNames, sources);
      break;
    }
    case 2: {
      const DWORD category = s.in.selector();
      const Count count = s.in.count();
      std::vector<DWORD> ids = PropertyIds(s, count);
      if (!mgt) break;
      const HRESULT hr = mgt->SelectReturnedAttributes(category, count.claimed, ids.data());
      if (count.oversized()) Check(FAILED(hr));
      break;
    }
    case 3: {
      if (!mgt) break;
      DWORD count = 0;
      DWORD* ids = nullptr;
      if (FAILED(mgt->GetReturnedAttributes(s.in.selector(), &count, &ids))) ids = nullptr;
      CoTaskMemFree(ids);
      break;
    }
    case 4:
      if (mgt)
        s.in.flag() ? mgt->Refresh(s.oneOf(subscription.cookies))
                    : mgt->CancelRefresh(s.oneOf(subscription.cookies));
      break;
    case 5: {
      if (!mgt) break;
      BOOL active = FALSE;
      DWORD bufferTime = 0, maxSize = 0;
      OPCHANDLE client = 0;
      mgt->GetState(&active, &bufferTime, &maxSize, &client);
      break;
    }
    case 6: {
      if (!mgt) break;
      const uint8_t present = s.in.byte();
      BOOL active = s.in.flag();
      DWORD bufferTime = s.in.number<DWORD>(), maxSize = s.in.number<DWORD>();
      const OPCHANDLE client = s.in.number<DWORD>();
      DWORD revisedTime = 0, revisedSize = 0;
      mgt->SetState((present & 1) ? &active : nullptr, (present & 2) ? &bufferTime : nullptr,
                    (present & 4) ? &maxSize : nullptr, client, &revisedTime, &revisedSize);
      break;
    }
    case 7: {
      // The subscription's connection point for IOPCEventSink.
      ComPtr<IConnectionPointContainer> container =
          As<IConnectionPointContainer>(subscription.object.get(), IID_IConnectionPointContainer);
      IConnectionPoint* raw = nullptr;
      if (!container ||
          FAILED(container->FindConnectionPoint(s.in.flag() ? IID_IOPCEventSink : s.iid(), &raw)))
        break;
      ComPtr<IConnectionPoint> point = ComPtr<IConnectionPoint>::Adopt(raw);
      DWORD cookie = 0;
      if (s.in.byte() % 3 == 0) {
        point->Unadvise(s.oneOf(subscription.cookies));
      } else if (SUCCEEDED(point->Advise(static_cast<IOPCEventSink*>(&s.sink), &cookie))) {
        Session::note(subscription.cookies, cookie);
      }
      break;
    }
    default:  // the client lets go of it
      // Lets go without unadvising, and the cookies are forgotten with the entry. A sink still
      // advised there must be released by the library.
      s.subscriptions.erase(s.subscriptions.begin() + static_cast<std::ptrdiff_t>(index));
      break;
  }
}

// ---------------------------------------------------------------------------
// The host side, and the server period

WORD Quality(Decoder& in) {
  // Good, uncertain and bad in their plain forms, good and bad with a substatus, and good with a
  // limit bit. One byte in eight leads to any 16-bit word instead.
  static const WORD kQualities[] = {0x00C0, 0x0040, 0x0000, 0x00D8, 0x0018, 0x00C1};
  return in.byte() < 224 ? in.pick(kQualities) : in.number<WORD>();
}

DWORD Tag(Session& s) {
  // Handles are never struck from this list, so it also returns tags that RemoveTag or a callback
  // has already removed.
  return s.oneOf(s.tags);
}

void CreateTagCall(Session& s) {
  Text name = s.text();
  ValuePool pool;
  const VARIANT value = s.in.value(pool, &s.object);
  const WORD quality = Quality(s.in);
  // The pool clears the value when this function returns, so the library must have its own copy of
  // anything it keeps, such as a string or an array.
  const DWORD handle = CreateTagA(name.get(), value, quality, s.in.flag());
  if (handle != ORVANE_INVALID_HANDLE && s.tags.size() < kMaxItemHandles) {
    s.tags.push_back(handle);
    if (!name.null) s.names.push_back(name.units);
  }
}

void UpdateTagCall(Session& s) {
  ValuePool pool;
  switch (s.in.byte() % 5) {
    case 0: {
      const DWORD tag = Tag(s);
      const VARIANT value = s.in.value(pool, &s.object);
      UpdateTag(tag, value, Quality(s.in));
      break;
    }
    case 1: {
      const DWORD tag = Tag(s);
      const FILETIME time{s.in.number<DWORD>(), s.in.number<DWORD>()};
      const VARIANT value = s.in.value(pool, &s.object);
      UpdateTagWithTimeStamp(tag, value, Quality(s.in), time);
      break;
    }
    case 2: {
      Text name = s.text();
      const VARIANT value = s.in.value(pool, &s.object);
      UpdateTagByNameA(name.get(), value, Quality(s.in));
      break;
    }
    case 3: {
      // A batch: the lock is held from start to end, within this one call.
      if (!StartUpdateTags()) break;
      // Up to seven updates, possibly several to the same tag or to one that does not exist. The
      // batch must be closed whatever these return, so nothing in the loop may leave early.
      for (size_t n = s.in.byte() % 8; n > 0; --n) {
        const DWORD tag = Tag(s);
        const VARIANT value = s.in.value(pool, &s.object);
        UpdateTagToList(tag, value, Quality(s.in));
      }
      EndUpdateTags();
      break;
    }
    default: {
      VARIANT value;
      VariantInit(&value);
      if (ReadTag(Tag(s), &value)) VariantClear(&value);
      break;
    }
  }
}

void HostControlCall(Session& s) {
  switch (s.in.byte() % 10) {
    case 0:
      RemoveTag(Tag(s));
      break;
    case 1: {
      const DWORD tag = Tag(s);
      // Mostly one of the ids 5000 to 5007. The table the client draws from has 5000 and 5001, so
      // a property set here can be asked for later.
      const DWORD property = s.in.byte() < 200 ? 5000 + s.in.byte() % 8 : s.in.pick(kPropertyIds);
      Text description = s.text();
      ValuePool pool;
      SetTagProperties(tag, property, description.get(), s.in.value(pool, &s.object));
      break;
    }
    case 2: {
      const DWORD tag = Tag(s);
      SuspendTagUpdates(tag, s.in.flag());
      break;
    }
    case 3: {
      const DWORD tag = Tag(s);
      const LONG kind = static_cast<LONG>(s.in.byte() % 6);
      const FLOAT limit = static_cast<FLOAT>(s.in.pick(kDoubles));
      const DWORD severity = s.in.number<DWORD>() % 1001;
      SetItemLevelAlarm(tag, kind, limit, severity, s.in.flag());
      break;
    }
    case 4: {
      Text text = s.text();
      UserAEMessage(text.get(), s.in.number<DWORD>() % 1001);
      break;
    }
    case 5:
      RefreshAllClients();
      break;
    case 6:
      SetServerState(s.in.byte() % 8);
      break;
    case 7:
      RequestDisconnect();
      break;
    case 8: {
      // A host event, every text and attribute from the input.
      Text texts[5] = {s.text(), s.text(), s.text(), s.text(), s.text()};
      ValuePool pool;
      VARIANT attributes[3];
      ONEVENTSTRUCT e{};
      e.wChangeMask = s.in.number<WORD>();
      e.wNewState = s.in.number<WORD>();
      e.szSource = texts[0].get();
      e.szMessage = texts[1].get();
      e.szConditionName = texts[2].get();
      e.szSubconditionName = texts[3].get();
      e.szActorID = texts[4].get();
      e.dwEventType = s.in.byte() % 8;
      e.dwEventCategory = s.in.byte() % 4;
      e.dwSeverity = s.in.number<DWORD>() % 1100;
      e.bAckRequired = s.in.flag();
      e.dwCookie = s.in.number<DWORD>();
      e.dwNumEventAttrs = s.in.byte() % 4;
      // The count is at most 3, the size of the array, and just that many elements are set. The
      // rest stay uninitialised and must not be read, which is why the pointer is null when there
      // are none.
      for (DWORD i = 0; i < e.dwNumEventAttrs; ++i) attributes[i] = s.in.value(pool, &s.object);
      e.pEventAttributes = e.dwNumEventAttrs != 0 ? attributes : nullptr;
      UserAEMessageEx(e);
      break;
    }
    default: {
      Text text = s.text();
      SetVendorInfoA(text.get());
      break;
    }
  }
}

// What the connection's worker does each period, run here.
void ServerPeriodCall(Session& s) {
  // Set before the scan, so that callbacks made during it already give this answer. The failure
  // codes play a client that has gone away in the middle of the run.
  s.sink.answer = s.in.byte() < 200 ? S_OK : s.in.pick(kErrorCodes);
  s.connection->CompleteGroupRequests();
  s.connection->ScanGroups(s.in.flag());
}

// ---------------------------------------------------------------------------
// The table of calls: the first byte of each call picks its row.

struct CallKind {
  const char* name;
  void (*call)(Session&);
};

// The server period stands twice to double its share: 2 rows in 29, since without it the fuzzer's
// thread does not run the group scans. Rows are picked by the byte modulo the table's length, so
// any new row changes what saved inputs do.
constexpr CallKind kCalls[] = {
    {"AddGroup", AddGroupCall},
    {"GetGroupByName", GetGroupByNameCall},
    {"RemoveGroup", RemoveGroupCall},
    {"CreateGroupEnumerator", CreateGroupEnumeratorCall},
    {"GetStatus/GetErrorString", ServerStatusCall},
    {"IOPCCommon", CommonCall},
    {"IOPCShutdown advise", ShutdownAdviseCall},
    {"browse", BrowseCall},
    {"item properties", ItemPropertiesCall},
    {"group state", GroupStateCall},
    {"AddItems", AddItemsCall},
    {"ValidateItems", ValidateItemsCall},
    {"item handles", ItemHandlesCall},
    {"CreateEnumerator", CreateItemEnumeratorCall},
    {"enumerator", EnumeratorCall},
    {"IOPCSyncIO::Read", SyncReadCall},
    {"IOPCSyncIO::Write", SyncWriteCall},
    {"IOPCAsyncIO2", AsyncIO2Call},
    {"IOPCAsyncIO", AsyncIOCall},
    {"IDataObject", DataObjectCall},
    {"IOPCDataCallback advise", DataCallbackAdviseCall},
    {"event server", EventServerCall},
    {"area browser", AreaBrowserCall},
    {"subscription", SubscriptionCall},
    {"CreateTag", CreateTagCall},
    {"UpdateTag", UpdateTagCall},
    {"host control", HostControlCall},
    {"server period", ServerPeriodCall},
    {"server period", ServerPeriodCall},
};

// ---------------------------------------------------------------------------
// The library, once per process, and each input's starting point.

struct PlantTag {
  const WCHAR* name;
  VARTYPE vt;
  // Read according to the type: a number is converted to it, for the array it is the count of
  // elements, and for the string it is not used.
  double value;
  BOOL writable;
};
// The first row must stay first, because MakePlant sets its two alarms on tags[0]. The mix covers
// writable and read-only tags, a branch with several children and a tag at the top level.
constexpr PlantTag kPlant[] = {
    {OLESTR("Plant.Tank1.Level"), VT_R8, 42.5, TRUE},   {OLESTR("Plant.Tank1.Temp"), VT_R4, 20.0, TRUE},
    {OLESTR("Plant.Pump.Speed"), VT_I4, 1450, TRUE},    {OLESTR("Plant.Pump.Running"), VT_BOOL, -1, TRUE},
    {OLESTR("Plant.Pump.Hours"), VT_UI4, 12, FALSE},    {OLESTR("Plant.Name"), VT_BSTR, 0, TRUE},
    {OLESTR("Plant.Trend"), VT_ARRAY | VT_R8, 3, TRUE}, {OLESTR("Top"), VT_UI1, 7, FALSE},
};

void MakePlant(std::vector<DWORD>& tags, std::vector<WString>& names) {
  for (const PlantTag& t : kPlant) {
    VARIANT v;
    VariantInit(&v);
    if (t.vt == VT_BSTR) {
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocString(OLESTR("north"));
    } else if (t.vt == (VT_ARRAY | VT_R8)) {
      v.vt = t.vt;
      v.parray = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(t.value));
    } else {
      VARIANT r8;
      VariantInit(&r8);
      r8.vt = VT_R8;
      r8.dblVal = t.value;
      // Lets the run time convert the double to the tag's own type: 1450 becomes a VT_I4, and -1
      // becomes the VT_BOOL for true.
      VariantChangeType(&v, &r8, 0, t.vt);
    }
    const DWORD handle = CreateTagA(t.name, v, 0x00C0, t.writable);
    VariantClear(&v);
    // Every input counts on the same plant, so a tag that cannot be made ends the process at once.
    if (handle == ORVANE_INVALID_HANDLE) std::abort();
    tags.push_back(handle);
    names.emplace_back(t.name);
  }
  // Branches have no tag of their own, so their names are added by hand for browsing and for
  // building item IDs below them.
  names.emplace_back(OLESTR("Plant"));
  names.emplace_back(OLESTR("Plant.Tank1"));
  names.emplace_back(OLESTR("Plant.Pump"));
  // The tag starts at 42.5, between the limits 80 and 10 of its two alarms, so updates can carry
  // it past either.
  SetItemLevelAlarm(tags[0], 1, 80.0f, 500, TRUE);
  SetItemLevelAlarm(tags[0], 4, 10.0f, 300, TRUE);
}

// The host's state as at load, the tags gone (values released).
void ResetHost() {
  // Calls until no batch is left open. This comes first because an open batch holds the lock that
  // the block below needs.
  while (EndUpdateTags()) {
  }
  orv::LibraryState& state = orv::Library();
  {
    // The inner block ends the guard before SetServerState is called. The callbacks are cleared as
    // well, since otherwise those one input enabled would still run for the next.
    orv::LockGuard guard(state.lock);
    state.addressSpace.clear();
    state.addressSpace.setQualifier('.');
    state.callbacks.clear();
    state.vendorInfo = orv::kDefaultVendorInfo;
  }
  SetServerState(1);
}

// The host's callbacks an input may enable: it takes note of writes, makes
// a tag a client asks for, and removes a tag no client uses any more, each
// calling back into the library as a host does.
void CALLBACK NoteWrite(DWORD tag) {
  VARIANT value;
  VariantInit(&value);
  if (ReadTag(tag, &value)) VariantClear(&value);
}
// Refuses a written number above 100 and a written text, reading the tag
// meanwhile as a host checking a setpoint does.
HRESULT CALLBACK CheckWrite(DWORD tag, const VARIANT* value) {
  NoteWrite(tag);
  if (value->vt == VT_BSTR) return E_ACCESSDENIED;
  // The comparison is made for VT_R8 and is strict: 100.0 is accepted and 100.5 is answered with
  // OPC_E_RANGE.
  if (value->vt == VT_R8 && value->dblVal > 100.0) return OPC_E_RANGE;
  return S_OK;
}
// The handle is not passed to the session, so the input reaches this tag through its name or not
// at all. ResetHost clears it with the others.
void CALLBACK CreateAskedTag(LPCWSTR, LPCWSTR itemId) {
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_R8;
  CreateTagA(itemId, value, 0x00C0, TRUE);
}
void CALLBACK RemoveUnusedTag(DWORD tag, LPCWSTR, LPCWSTR) {
  RemoveTag(tag);
}

void EnableHostCallbacks(uint8_t which) {
  // The bits are independent, except that bit 2 has no effect alone: it is the second argument of
  // both write notifications. The byte 19, which is 16 + 2 + 1, enables both of them with that
  // argument true.
  if (which & 1) EnableWriteNotification(NoteWrite, (which & 2) != 0);
  if (which & 4) EnableUnknownItemNotification(CreateAskedTag);
  if (which & 8) EnableItemRemovalNotification(RemoveUnusedTag);
  if (which & 16) EnableWriteResultNotification(CheckWrite, (which & 2) != 0);
}

bool InitialiseOnce() {
  // Chosen before InitOrvane starts the library. The function returns a value just so that it can
  // initialise a static variable, which makes it run once.
  SetThreadingModel(kApartmentModel);
  SetAEServerCallback(0, new CQzAExCallback);
  if (!InitOrvane(kFuzzClassId, kServerRate)) std::abort();
  return true;
}

// Waits until `done`, pulsing the tick now and then when `pulse` (a
// connection's worker ends at a pulse once its client has let go). Gives up
// after kWaitMs, well inside the run's timeout per input, so that a
// connection that never ends is reported as what it is.
constexpr int kWaitMs = 5000;

void WaitUntil(bool (*done)(), bool pulse) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // The condition is tested before the deadline, so a wait that is already over never fails. The
  // first pulse comes in round 99 and then in each hundredth round, at least a millisecond apart
  // given the sleep of 10 microseconds or more.
  for (int spins = 0; !done(); ++spins) {
    Check(std::chrono::steady_clock::now() < deadline);
    if (pulse && spins % 100 == 99) orv::Library().tick.pulse();
    std::this_thread::sleep_for(std::chrono::microseconds(10));
  }
}

}  // namespace

// An event delivery thread keeps the buffer it packs events into on its own
// stack for as long as it runs (up to two idle seconds after its last
// event). libFuzzer's leak checks during the run report that buffer about
// once in 400,000 inputs, and never when the reported input is run again:
// we take it for the check missing the sleeping thread's stack, where the
// buffer is still held.
// That one allocation is not counted as a leak here; the delivery path's
// memory is checked at exit by the event tests under AddressSanitizer.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:orv::EventBuffer::zeroed\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = InitialiseOnce();
  static const Formats formats;
  static RecordingSink sink;
  // With COM_SURFACE_TRACE set, each call's kind is printed as it is made
  // (to read the sequence of a finding).
  static const bool trace = std::getenv("COM_SURFACE_TRACE") != nullptr;
  (void)initialised;
  // New for each input, so its count starts afresh. It must outlive the session and the tags, as
  // values that refer to it may sit in either.
  orv::fuzz::CountedUnknown object;
  Decoder in(data, size);

  ResetHost();
  std::vector<DWORD> tags;
  std::vector<WString> names;
  MakePlant(tags, names);
  // The first byte of the input is always the callback mask. It is read after the plant is made,
  // so its tags are created without callbacks.
  EnableHostCallbacks(in.byte());

  IUnknown* unknown = nullptr;
  Check(SUCCEEDED(CoCreateInstance(kFuzzClassId, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(&unknown))));
  // Its worker runs one cycle as it starts: wait until it waits for the tick.
  WaitUntil([] { return orv::Library().tick.waiting() >= 1; }, false);
  {
    // The cast needs the real object and not a proxy, which holds because the class is registered
    // in this same process. ServerPeriodCall uses the pointer to run the worker's methods
    // directly.
    Session session(in, static_cast<COPCServer*>(unknown), sink, object, formats);
    session.tags = std::move(tags);
    session.names = std::move(names);
    // A call that starts with a few bytes left runs to its end on zeros, and the loop then stops.
    // An input of one byte makes no calls but still goes through connecting and disconnecting.
    for (size_t calls = 0; calls < kMaxCalls && !in.empty(); ++calls) {
      const CallKind& kind = in.pick(kCalls);
      if (trace) std::fprintf(stderr, "com_surface_fuzzer: %s\n", kind.name);
      kind.call(session);
    }
  }
  // Everything the client held is released with the session; now the connection.
  unknown->Release();
  // The worker must be gone before the host's state is reset under it. It notices the release at a
  // pulse, which is why this wait pulses and the first one does not.
  WaitUntil([] { return orv::Library().liveServerCount.load() == 0; }, true);
  // Events are delivered on another thread, which may still be calling the sink. Until it is idle
  // the reference counts below could be off.
  Check(orv::Events().delivery.waitIdle(kWaitMs));
  // Tags may hold the counted object as their value, so they have to go before its references are
  // compared with 1.
  ResetHost();
  Check(sink.references() == 1);
  Check(object.references() == 1);
  // The sink is static, so without this a failure code chosen by one input would greet the first
  // callbacks of the next, and a finding could not be repeated from its input alone.
  sink.answer = S_OK;
  return 0;
}
