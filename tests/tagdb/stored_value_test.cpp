// What the library stores: the check every incoming value passes before it is
// copied (references at any depth, records, malformed or host-built array
// descriptors, nesting, size), and the copy of what passes.
#include "tagdb/stored_value.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "orvane/orvane.h"
#include "support/array_values.h"

namespace {

using orv::test::ArrayGraph;
using orv::test::ArrayVariant;
using orv::test::HostBuiltArray;

// What one case builds its value from; it outlives the checks of the case.
struct CaseValues {
  ArrayGraph graph;
  std::vector<std::unique_ptr<HostBuiltArray>> hostBuilt;
  // These 16 bytes back the host-built descriptors, either as four LONGs or as two 8-byte
  // elements.
  LONG numbers[4] = {11, 22, 33, 44};
  VARIANT variants[2] = {};
  // The reference case needs the address of an array pointer that is still valid after its builder
  // has returned.
  SAFEARRAY* referenced = nullptr;

  // Keeps the host-built array alive as long as the case. Each one sits behind its own pointer, so
  // adding another does not move those already handed out.
  SAFEARRAY* hostArray(USHORT features, ULONG elementSize, void* data, ULONG count) {
    hostBuilt.push_back(std::make_unique<HostBuiltArray>(features, elementSize, data, count));
    return hostBuilt.back()->get();
  }
};

// VariantInit promises only the type, so the payload is zeroed too; a pointer read from it is then
// null instead of leftover stack bytes.
VARIANT Scalar(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = 0;
  return v;
}

VARIANT I4(LONG value) {
  VARIANT v = Scalar(VT_I4);
  v.lVal = value;
  return v;
}

// Only borrows the target, which has to outlive every use of the result.
VARIANT ReferenceTo(LONG* target) {
  VARIANT v = Scalar(VT_I4 | VT_BYREF);
  v.plVal = target;
  return v;
}

// The builder returns a value that may point into the CaseValues it was given, so the two are used
// together. The storable flag is the expected answer of both the check and the copy.
struct ValueCase {
  const char* label;
  std::function<VARIANT(CaseValues&)> build;
  bool storable;
};

// A VARIANT vector holding two numbers, or a number and `second`.
SAFEARRAY* PairOfVariants(CaseValues& c, const VARIANT& second) {
  SAFEARRAY* array = c.graph.vector(VT_VARIANT, 2);
  ArrayGraph::at(array, 0) = I4(1);
  // The element under test comes second, so a check that looked only at the first element would
  // miss it.
  ArrayGraph::at(array, 1) = second;
  return array;
}

const ValueCase kValueCases[] = {
    {"a number", [](CaseValues&) { return I4(5); }, true},
    {"empty", [](CaseValues&) { return Scalar(VT_EMPTY); }, true},
    {"null", [](CaseValues&) { return Scalar(VT_NULL); }, true},
    {"an array of numbers", [](CaseValues& c) { return ArrayVariant(VT_I4, c.graph.vector(VT_I4, 3)); },
     true},
    {"an array with no elements", [](CaseValues& c) { return ArrayVariant(VT_R8, c.graph.vector(VT_R8, 0)); },
     true},
    {"an array of VARIANTs", [](CaseValues& c) { return ArrayVariant(VT_VARIANT, PairOfVariants(c, I4(2))); },
     true},
    {"arrays nested as deep as allowed",
     [](CaseValues& c) { return ArrayVariant(VT_VARIANT, c.graph.chain(ORVANE_MAX_VALUE_NESTING, I4(1))); },
     true},
    {"a descriptor the host built at its own size, over its own numbers",
     [](CaseValues& c) { return ArrayVariant(VT_I4, c.hostArray(FADF_STATIC, sizeof(LONG), c.numbers, 4)); },
     true},
    {"a host-built descriptor of VARIANTs",
     [](CaseValues& c) {
       // The FADF_VARIANT flag below is what makes this descriptor acceptable; a later case passes
       // the same elements without it and is refused.
       c.variants[0] = I4(1);
       c.variants[1] = I4(2);
       return ArrayVariant(VT_VARIANT,
                           c.hostArray(FADF_STATIC | FADF_VARIANT, sizeof(VARIANT), c.variants, 2));
     },
     true},

    {"a reference", [](CaseValues& c) { return ReferenceTo(&c.numbers[0]); }, false},
    {"a reference inside an array of VARIANTs",
     [](CaseValues& c) { return ArrayVariant(VT_VARIANT, PairOfVariants(c, ReferenceTo(&c.numbers[0]))); },
     false},
    {"a reference three arrays deep",
     [](CaseValues& c) { return ArrayVariant(VT_VARIANT, c.graph.chain(3, ReferenceTo(&c.numbers[0]))); },
     false},
    {"a reference to an array",
     [](CaseValues& c) {
       // The value holds the address of the array pointer, not the array. The array itself is well
       // formed, so the reference alone is the reason for refusal.
       c.referenced = c.graph.vector(VT_I4, 2);
       VARIANT v = Scalar(VT_ARRAY | VT_I4 | VT_BYREF);
       v.pparray = &c.referenced;
       return v;
     },
     false},
    {"a record", [](CaseValues&) { return Scalar(VT_RECORD); }, false},
    {"a bare VT_VARIANT", [](CaseValues&) { return Scalar(VT_VARIANT); }, false},
    {"a bare VT_VARIANT inside an array",
     [](CaseValues& c) { return ArrayVariant(VT_VARIANT, PairOfVariants(c, Scalar(VT_VARIANT))); }, false},
    {"an unknown type", [](CaseValues&) { return Scalar(0x0FFF); }, false},
    {"the unused type number 15", [](CaseValues&) { return Scalar(15); }, false},
    {"an array type without an array", [](CaseValues&) { return ArrayVariant(VT_I4, nullptr); }, false},
    {"an array without dimensions",
     [](CaseValues& c) {
       SAFEARRAY* array = c.hostArray(FADF_STATIC, sizeof(LONG), c.numbers, 4);
       // Everything else matches the accepted host-built array of numbers, so only the missing
       // dimension can cause the refusal.
       array->cDims = 0;
       return ArrayVariant(VT_I4, array);
     },
     false},
    {"elements without data",
     [](CaseValues& c) { return ArrayVariant(VT_I4, c.hostArray(FADF_STATIC, sizeof(LONG), nullptr, 3)); },
     false},
    {"an element size that does not fit the type",
     [](CaseValues& c) { return ArrayVariant(VT_I4, c.hostArray(FADF_STATIC, 2, c.numbers, 4)); }, false},
    {"VARIANT elements the features do not mark as such",
     [](CaseValues& c) {
       c.variants[0] = I4(1);
       c.variants[1] = I4(2);
       // Type and element size agree here, but the features decide how elements are copied.
       // Unmarked VARIANTs would be copied as plain bytes, sharing any strings or objects they
       // hold.
       return ArrayVariant(VT_VARIANT, c.hostArray(FADF_STATIC, sizeof(VARIANT), c.variants, 2));
     },
     false},
    {"numbers the features mark as strings",
     [](CaseValues& c) {
       // On a 64-bit build an element of 8 bytes is as large as a string pointer, so the size
       // alone does not reveal the mismatch. A copy that followed the features would take the
       // numbers for string addresses.
       return ArrayVariant(VT_I8, c.hostArray(FADF_STATIC | FADF_BSTR, sizeof(LONGLONG), c.numbers, 2));
     },
     false},
    {"an array of records",
     [](CaseValues& c) { return ArrayVariant(VT_RECORD, c.hostArray(FADF_RECORD, 8, c.numbers, 2)); }, false},
    {"arrays nested one level too deep",
     [](CaseValues& c) {
       // One level beyond the accepted chain above, which pins the limit from both sides.
       return ArrayVariant(VT_VARIANT, c.graph.chain(ORVANE_MAX_VALUE_NESTING + 1, I4(1)));
     },
     false},
    {"arrays nested 100,000 deep",
     [](CaseValues& c) { return ArrayVariant(VT_VARIANT, c.graph.chain(100000, I4(1))); }, false},
    {"an array that holds itself",
     [](CaseValues& c) {
       SAFEARRAY* array = c.graph.vector(VT_VARIANT, 1);
       // The only element leads back to its own array, so a walk without a bound on depth or a
       // record of visited arrays would never end.
       ArrayGraph::link(array, 0, VT_VARIANT, array);
       return ArrayVariant(VT_VARIANT, array);
     },
     false},
    {"two elements holding one array",
     [](CaseValues& c) {
       SAFEARRAY* shared = c.graph.vector(VT_I4, 2);
       SAFEARRAY* top = c.graph.vector(VT_VARIANT, 2);
       // There is no cycle here, but a VARIANT array owns the arrays inside it, so clearing such a
       // value would destroy the shared one twice.
       ArrayGraph::link(top, 0, VT_I4, shared);
       ArrayGraph::link(top, 1, VT_I4, shared);
       return ArrayVariant(VT_VARIANT, top);
     },
     false},
    {"sub-arrays shared level after level (a copy of 10^18 elements)",
     [](CaseValues& c) {
       SAFEARRAY* inner = c.graph.vector(VT_I4, 1000);
       VARTYPE innerVt = VT_I4;
       // Only seven arrays exist in memory, yet each level multiplies the size of a full copy by
       // 1000: the 1000 numbers become 1,000,000 after the first pass. The check therefore has to
       // refuse without visiting every path.
       for (int level = 0; level < 6; ++level) {
         SAFEARRAY* outer = c.graph.vector(VT_VARIANT, 1000);
         for (ULONG i = 0; i < 1000; ++i) ArrayGraph::link(outer, i, innerVt, inner);
         inner = outer;
         // The innermost array holds numbers, but every array built by the loop holds VARIANTs, so
         // later links need this type.
         innerVt = VT_VARIANT;
       }
       return ArrayVariant(VT_VARIANT, inner);
     },
     false},
    {"more than 2 GB of elements",
     [](CaseValues& c) {
       // 0x20000000 elements of 4 bytes come to 2,147,483,648 bytes, one more than a signed 32-bit
       // size can express. Only four numbers really exist, so the refusal has to come from the
       // descriptor's count, before any element is read.
       return ArrayVariant(VT_I4, c.hostArray(FADF_STATIC, sizeof(LONG), c.numbers, 0x20000000));
     },
     false},
};

TEST(StoredValueTest, OnlySelfContainedWellFormedValuesAreStored) {
  for (const ValueCase& value : kValueCases) {
    SCOPED_TRACE(value.label);
    // Fresh for each case and declared before the value and its copy, so the storage they may
    // point into is destroyed last. The built value is not cleared here, because its arrays belong
    // to this object.
    CaseValues values;
    const VARIANT v = value.build(values);
    EXPECT_EQ(orv::IsStorableValue(v), value.storable);
    orv::ScopedVariant copy;
    EXPECT_EQ(orv::CopyStorableValue(v, copy), value.storable);
    // A refusal leaves the holder empty. For the case whose own type is VT_EMPTY this line cannot
    // tell success from refusal; the returned flag above does.
    EXPECT_EQ(copy.get().vt, value.storable ? v.vt : VARTYPE{VT_EMPTY});
  }
}

// The copy of a descriptor with nothing in front of it reads only the
// descriptor and its data (AddressSanitizer watches the bytes before it),
// and is a deep copy that owns its own data.
TEST(StoredValueTest, AHostBuiltDescriptorIsCopiedByWhatItsFeaturesSay) {
  LONG numbers[3] = {7, 8, 9};
  HostBuiltArray host(FADF_STATIC, sizeof(LONG), numbers, 3);
  orv::ScopedVariant copy;
  ASSERT_TRUE(orv::CopyStorableValue(ArrayVariant(VT_I4, host.get()), copy));
  SAFEARRAY* copied = copy.get().parray;
  ASSERT_NE(copied, host.get());
  ASSERT_NE(copied->pvData, static_cast<void*>(numbers));
  // Changes the source after the copy was made: element 1 must still read 8, which it would not if
  // the data were shared.
  numbers[1] = 0;
  for (LONG i = 0; i < 3; ++i) {
    LONG element = 0;
    ASSERT_EQ(SafeArrayGetElement(copied, &i, &element), S_OK);
    EXPECT_EQ(element, 7 + i);
  }
}

TEST(StoredValueTest, ReplaceHandsTheOldValueToTheCallerOrChangesNothing) {
  VARIANT slot;
  VariantInit(&slot);
  slot.vt = VT_BSTR;
  slot.bstrVal = SysAllocString(OLESTR("old"));
  // Remembers the address, so the checks below can tell a string that stayed or was moved from one
  // that was duplicated with the same text.
  const BSTR old = slot.bstrVal;
  LONG borrowed = 1;
  {
    orv::ScopedVariant replaced;
    EXPECT_FALSE(orv::ReplaceValue(slot, ReferenceTo(&borrowed), replaced));
    // The same address, not just equal text, shows that a refused replacement never touched the
    // slot.
    EXPECT_EQ(slot.bstrVal, old);
    EXPECT_EQ(replaced.get().vt, VT_EMPTY);
  }
  orv::ScopedVariant replaced;
  ASSERT_TRUE(orv::ReplaceValue(slot, I4(3), replaced));
  // The slot ends up holding a plain number and needs no clearing, since the string it owned has
  // passed to the holder.
  EXPECT_EQ(slot.vt, VT_I4);
  EXPECT_EQ(slot.lVal, 3);
  EXPECT_EQ(replaced.get().vt, VT_BSTR);
  EXPECT_EQ(replaced.get().bstrVal, old);  // moved, not copied: released with `replaced`
}

}  // namespace
