#include "tagdb/name_hash.h"

#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

constexpr int kProbeSlots = 102;  // the first slot and at most 101 steps

// (i + step) mod size for i < size: one subtraction in every table larger
// than a step (steps are at most 266), where a division would cost tens of
// cycles on each slot a probe passes.
inline uint32_t NextProbe(uint32_t i, uint32_t step, uint32_t size) {
  uint64_t next = static_cast<uint64_t>(i) + step;
  if (next >= size) next -= size;
  if (next >= size) next %= size;  // only tables smaller than a step
  return static_cast<uint32_t>(next);
}

// Marks a retired slot: not empty (probes go on past it), never a node.
char retiredMarker;
CProcessTag* const kRetired = reinterpret_cast<CProcessTag*>(&retiredMarker);

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;

inline uint64_t Mix(uint64_t h, uint64_t word) {
  h = (h ^ word) * kMultiplier;
  return h ^ (h >> 29);
}

}  // namespace

DWORD SmallestPrimeAtLeast(DWORD n) {
  // Candidates 6k-1 and 6k+1 are never divisible by 2 or 3; trial divisors
  // are 5 and the later numbers of the same form.
  auto isPrime = [](uint64_t c) {
    for (uint64_t d = 5; d * d <= c; d += 6) {
      if (c % d == 0 || c % (d + 2) == 0) return false;
    }
    return true;
  };
  for (uint64_t k = n / 6;; ++k) {
    for (uint64_t candidate : {6 * k - 1, 6 * k + 1}) {
      if (candidate < n || candidate < 5) continue;
      if (candidate > 0xFFFFFFFFu) return 0;
      if (isPrime(candidate)) return static_cast<DWORD>(candidate);
    }
  }
}

bool NameHash::reset(DWORD slots) {
  if (slots == 0) {
    slots_.reset();
    size_ = 0;
    retired_ = 0;
    unplaced_ = 0;
    return true;
  }
  // calloc: a large table is handed out as zero pages and costs memory only
  // where slots are used; a request the system cannot meet fails here.
  Slot* table = static_cast<Slot*>(std::calloc(slots, sizeof(Slot)));
  if (table == nullptr) return false;
  slots_.reset(table);
  size_ = slots;
  retired_ = 0;
  unplaced_ = 0;
  return true;
}

// The parent's address, then the folded name four code units at a time, then
// the length, each step a multiply and a fold of the high bits into the low.
// The name may come in parts: the words run on across them.
namespace {

class KeyHasher {
 public:
  explicit KeyHasher(const CProcessTag* parent)
      : h_(Mix(0x243F6A8885A308D3ull, reinterpret_cast<uintptr_t>(parent))) {}
  void add(WStringView part) {
    for (WCHAR c : part) {
      word_ = (word_ << 16) | (static_cast<uint64_t>(FoldCase(c)) & 0xFFFF);
      if (++units_ == 4) {
        h_ = Mix(h_, word_);
        word_ = 0;
        units_ = 0;
      }
    }
    length_ += part.size();
  }
  uint32_t finish() const {
    const uint64_t h = Mix(h_, word_ ^ (static_cast<uint64_t>(length_) << 48));
    return static_cast<uint32_t>(h ^ (h >> 32));
  }

 private:
  uint64_t h_;
  uint64_t word_ = 0;
  int units_ = 0;
  size_t length_ = 0;
};

}  // namespace

uint32_t NameHash::keyHash(const CProcessTag* parent, WStringView name) {
  KeyHasher hasher(parent);
  hasher.add(name);
  return hasher.finish();
}

uint32_t NameHash::keyHash(const CProcessTag& node) {
  KeyHasher hasher(node.parent);
  if (node.isTag()) {
    node.forEachItemIdPart([&](WStringView part) { hasher.add(part); });
  } else {
    hasher.add(node.name.text());
  }
  return hasher.finish();
}

NameHash::Result NameHash::find(const CProcessTag* parent, WStringView name, uint32_t h,
                                CProcessTag** node) const {
  if (size_ == 0) return Result::kUnknown;
  const uint32_t step = (h & 0xFF) + 11;
  uint32_t i = h % size_;
  for (int probe = 0; probe < kProbeSlots; ++probe) {
    const Slot& slot = slots_[i];
    if (slot.node == nullptr) return Result::kAbsent;
    if (slot.hash == h && slot.node != kRetired && slot.node->parent == parent &&
        KeyMatches(*slot.node, name)) {
      *node = slot.node;
      return Result::kFound;
    }
    i = NextProbe(i, step, size_);
  }
  return Result::kUnknown;
}

// A node is entered in the first retired or empty slot of its sequence. A node
// that finds neither stays out, and then every slot of its sequence is taken
// by a live entry; such slots never become empty again (removal retires
// them), so a probe for it never stops early and ends in kUnknown.
void NameHash::insert(CProcessTag* node, uint32_t h) {
  if (size_ == 0) return;
  const uint32_t step = (h & 0xFF) + 11;
  uint32_t i = h % size_;
  for (int probe = 0; probe < kProbeSlots; ++probe) {
    Slot& slot = slots_[i];
    if (slot.node == nullptr || slot.node == kRetired) {
      if (slot.node == kRetired) --retired_;
      slot.node = node;
      slot.hash = h;
      return;
    }
    i = NextProbe(i, step, size_);
  }
  ++unplaced_;
}

void NameHash::erase(const CProcessTag* node) {
  if (size_ == 0) return;
  const uint32_t h = keyHash(*node);
  const uint32_t step = (h & 0xFF) + 11;
  uint32_t i = h % size_;
  for (int probe = 0; probe < kProbeSlots; ++probe) {
    Slot& slot = slots_[i];
    if (slot.node == nullptr) return;
    if (slot.node == node) {
      slot.node = kRetired;
      ++retired_;
      return;
    }
    i = NextProbe(i, step, size_);
  }
  // Every slot of its probe was taken and none held it: a node that found no
  // slot when it was entered.
  if (unplaced_ != 0) --unplaced_;
}

}  // namespace orv
