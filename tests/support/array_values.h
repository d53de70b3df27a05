// SAFEARRAY values for the tests of what the library stores: arrays made by
// the run time, descriptors built by hand as a host may build them, and
// arrays that refer to each other by raw pointer (chains, cycles, shared
// sub-arrays), which their owner takes apart without recursion or double
// release.
#pragma once

#include <cstdlib>
#include <cstring>
#include <vector>

#include "orvane/platform.h"

namespace orv::test {

// A VARIANT holding `array` with the type `vt | VT_ARRAY`, not owning it.
inline VARIANT ArrayVariant(VARTYPE vt, SAFEARRAY* array) {
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(VT_ARRAY | vt);
  v.parray = array;
  return v;
}

// Arrays made with SafeArrayCreate and linked by writing VARIANTs straight
// into their elements. Destroyed one by one, each array's VARIANT elements
// emptied first, so nothing is released twice and nothing recurses.
class ArrayGraph {
 public:
  ArrayGraph() = default;
  ArrayGraph(const ArrayGraph&) = delete;
  ArrayGraph& operator=(const ArrayGraph&) = delete;
  ~ArrayGraph() {
    for (SAFEARRAY* array : arrays_) {
      if ((array->fFeatures & FADF_VARIANT) != 0) {
        auto* elements = static_cast<VARIANT*>(array->pvData);
        for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) elements[i].vt = VT_EMPTY;
      }
      SafeArrayDestroy(array);
    }
  }

  // A vector of `count` elements of `vt`, all zero.
  SAFEARRAY* vector(VARTYPE vt, ULONG count) {
    SAFEARRAY* array = SafeArrayCreateVector(vt, 0, count);
    if (array != nullptr) arrays_.push_back(array);
    return array;
  }
  // Element `index` of a VARIANT vector, written without copying.
  static VARIANT& at(SAFEARRAY* array, ULONG index) { return static_cast<VARIANT*>(array->pvData)[index]; }
  // Makes element `index` of `outer` (a VARIANT vector) refer to `inner`.
  static void link(SAFEARRAY* outer, ULONG index, VARTYPE innerVt, SAFEARRAY* inner) {
    at(outer, index) = ArrayVariant(innerVt, inner);
  }

  // A chain of `levels` VARIANT vectors of one element each, every one
  // holding the next, the last holding `leaf`; returns the outermost.
  SAFEARRAY* chain(size_t levels, const VARIANT& leaf) {
    SAFEARRAY* inner = vector(VT_VARIANT, 1);
    at(inner, 0) = leaf;
    for (size_t i = 1; i < levels; ++i) {
      SAFEARRAY* outer = vector(VT_VARIANT, 1);
      link(outer, 0, VT_VARIANT, inner);
      inner = outer;
    }
    return inner;
  }

 private:
  std::vector<SAFEARRAY*> arrays_;
};

// A one-dimensional descriptor built by hand, as a host may build one over
// its own memory: allocated at exactly the size of the descriptor, so there
// are no bytes in front of it, and marked as not owning its data.
class HostBuiltArray {
 public:
  HostBuiltArray(USHORT features, ULONG elementSize, void* data, ULONG count)
      : descriptor_(static_cast<SAFEARRAY*>(std::malloc(sizeof(SAFEARRAY)))) {
    std::memset(descriptor_, 0, sizeof(SAFEARRAY));
    descriptor_->cDims = 1;
    descriptor_->fFeatures = features;
    descriptor_->cbElements = elementSize;
    descriptor_->pvData = data;
    descriptor_->rgsabound[0].cElements = count;
  }
  ~HostBuiltArray() { std::free(descriptor_); }
  HostBuiltArray(const HostBuiltArray&) = delete;
  HostBuiltArray& operator=(const HostBuiltArray&) = delete;

  SAFEARRAY* get() const { return descriptor_; }

 private:
  SAFEARRAY* descriptor_;
};

}  // namespace orv::test
