#include "tagdb/name_hash.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace orv {

namespace {

constexpr int kProbeSlots = 102;  // the first slot and at most 101 steps

// Marks a retired slot: not empty (probes go on past it), never a node.
char retiredMarker;
CProcessTag* const kRetired = reinterpret_cast<CProcessTag*>(&retiredMarker);

std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

const std::array<uint32_t, 256> kCrcTable = MakeCrcTable();

inline uint32_t CrcByte(uint32_t crc, uint8_t byte) {
  return kCrcTable[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

uint32_t Crc32Jam(const uint8_t* bytes, size_t count, uint32_t crc) {
  for (size_t i = 0; i < count; ++i) crc = CrcByte(crc, bytes[i]);
  return crc;
}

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
    return true;
  }
  // calloc: a large table is handed out as zero pages and costs memory only
  // where slots are used; a request the system cannot meet fails here.
  Slot* table = static_cast<Slot*>(std::calloc(slots, sizeof(Slot)));
  if (table == nullptr) return false;
  slots_.reset(table);
  size_ = slots;
  return true;
}

// The key is the parent's identity and the folded name: CRC-32/JAMCRC over the
// parent's address, then the name's UTF-16LE code units folded to upper case.
uint32_t NameHash::keyHash(const CProcessTag* parent, WStringView name) const {
  uint32_t crc = 0xFFFFFFFF;
  uint64_t address = reinterpret_cast<uintptr_t>(parent);
  for (int i = 0; i < 8; ++i) crc = CrcByte(crc, static_cast<uint8_t>(address >> (8 * i)));
  for (WCHAR c : name) {
    const unsigned folded = static_cast<unsigned>(FoldCase(c)) & 0xFFFF;
    crc = CrcByte(crc, static_cast<uint8_t>(folded));
    crc = CrcByte(crc, static_cast<uint8_t>(folded >> 8));
  }
  return crc;
}

NameHash::Result NameHash::find(const CProcessTag* parent, WStringView name, CProcessTag** node) const {
  if (size_ == 0) return Result::kUnknown;
  const uint32_t h = keyHash(parent, name);
  const uint32_t step = (h & 0xFF) + 11;
  uint32_t i = h % size_;
  for (int probe = 0; probe < kProbeSlots; ++probe) {
    const Slot& slot = slots_[i];
    if (slot.node == nullptr) return Result::kAbsent;
    if (slot.hash == h && slot.node != kRetired && slot.node->parent == parent &&
        EqualsIgnoringCase(slot.node->name, name)) {
      *node = slot.node;
      return Result::kFound;
    }
    i = static_cast<uint32_t>((static_cast<uint64_t>(i) + step) % size_);
  }
  return Result::kUnknown;
}

// A node is entered in the first retired or empty slot of its sequence. A node
// that finds neither stays out, and then every slot of its sequence is taken
// by a live entry; such slots never become empty again (removal retires
// them), so a probe for it never stops early and ends in kUnknown.
void NameHash::insert(CProcessTag* node) {
  if (size_ == 0) return;
  const uint32_t h = keyHash(node->parent, node->name);
  const uint32_t step = (h & 0xFF) + 11;
  uint32_t i = h % size_;
  for (int probe = 0; probe < kProbeSlots; ++probe) {
    Slot& slot = slots_[i];
    if (slot.node == nullptr || slot.node == kRetired) {
      slot.node = node;
      slot.hash = h;
      return;
    }
    i = static_cast<uint32_t>((static_cast<uint64_t>(i) + step) % size_);
  }
}

void NameHash::erase(const CProcessTag* node) {
  if (size_ == 0) return;
  const uint32_t h = keyHash(node->parent, node->name);
  const uint32_t step = (h & 0xFF) + 11;
  uint32_t i = h % size_;
  for (int probe = 0; probe < kProbeSlots; ++probe) {
    Slot& slot = slots_[i];
    if (slot.node == nullptr) return;
    if (slot.node == node) {
      slot.node = kRetired;
      return;
    }
    i = static_cast<uint32_t>((static_cast<uint64_t>(i) + step) % size_);
  }
}

}  // namespace orv
