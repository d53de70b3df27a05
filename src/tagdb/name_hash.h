// The optional name hash: an index over the address space that makes finding
// a child by name constant-time on average, so creating and finding tags stays
// fast for large tag counts. Off until SetHashing asks for 6 or more slots.
//
// Every node below the root is entered under the key (parent node, name with
// letter case folded), which is exactly what the tree walk compares: a child
// of a given parent whose name equals a given text ignoring case. Sibling
// names never collide under that rule (creation refuses duplicates), so the
// table answers every question precisely as the walk over the children does,
// only faster; it is an accelerator and never changes a result.
//
// Slots hold a node pointer with its key's hash (so that a probe compares
// names only when the hashes agree, without touching other nodes), nothing, or
// a retired marker. Probing follows the sequence h mod S, then steps of
// (h & 0xFF) + 11, over at most 102 slots, where h is the 32-bit hash of the
// key (a multiply-and-fold hash over the parent's identity and the folded
// name, four code units at a time). A retired slot does not stop a
// probe (entries entered after it stay reachable) and may be reused by a new
// entry. When a probe finds neither the key nor an empty slot, the answer is
// unknown and the caller walks the children instead; a node that found no
// slot when it was entered is simply not in the table.
//
// Retired slots never become empty again by themselves, so a table that sees
// many removals fills up with them, and then every probe for a new name runs
// its full length and ends in unknown. The table counts its retired slots and
// says when it is crowded with them; the address space then enters its nodes
// into a fresh table of the same size (it alone knows the nodes that found no
// slot).
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tagdb/tag_names.h"

namespace orv {

// The smallest prime not below n (n >= 6), found as 6k-1 and 6k+1 candidates;
// 0 when it does not fit in 32 bits.
DWORD SmallestPrimeAtLeast(DWORD n);

class NameHash {
 public:
  enum class Result { kFound, kAbsent, kUnknown };

  NameHash() = default;
  NameHash(const NameHash&) = delete;
  NameHash& operator=(const NameHash&) = delete;

  DWORD size() const { return size_; }
  bool enabled() const { return size_ != 0; }

  // Replaces the table by an empty one of `slots` slots (0: hashing off).
  // False, with the old table kept, when the memory cannot be had.
  bool reset(DWORD slots);

  // The hash of the key (parent, name ignoring case), computed once and passed
  // to find and insert.
  static uint32_t keyHash(const CProcessTag* parent, WStringView name);
  // The hash of the key `node` is entered under: its parent and its name as
  // a search compares it (KeyMatches), equal to keyHash(parent, that name).
  static uint32_t keyHash(const CProcessTag& node);

  // The child of `parent` named `name` (ignoring case): kFound with *node set,
  // kAbsent when there is none, kUnknown when the table cannot tell. `hash` is
  // keyHash(parent, name).
  Result find(const CProcessTag* parent, WStringView name, uint32_t hash, CProcessTag** node) const;
  // Enters `node` under its parent and name (`hash` is their keyHash); a node
  // that finds no slot stays out of the table. The caller has made sure no
  // sibling has the same name.
  void insert(CProcessTag* node, uint32_t hash);
  // Retires the entry of `node`, if it has one.
  void erase(const CProcessTag* node);

  // True when retired slots take a quarter of the table and at least half as
  // many as the nodes that found no slot: refilling then costs a few slots per
  // removal since the last refill.
  bool crowded() const { return size_ != 0 && retired_ >= size_ / 4 && retired_ >= unplaced_ / 2; }

 private:
  // Twelve bytes, not sixteen (on 64-bit builds): a table sized for a million names saves
  // several bytes per name. The pointer is read unaligned on every other
  // slot, which costs nothing on the processors the library runs on.
#pragma pack(push, 4)
  struct Slot {
    CProcessTag* node;  // null: empty
    uint32_t hash;
  };
#pragma pack(pop)
  static_assert(sizeof(Slot) == sizeof(CProcessTag*) + sizeof(uint32_t), "name hash slots are packed");
  struct FreeTable {
    void operator()(Slot* table) const { std::free(table); }
  };
  std::unique_ptr<Slot[], FreeTable> slots_;
  DWORD size_ = 0;
  size_t retired_ = 0;   // retired slots
  size_t unplaced_ = 0;  // live nodes entered while every slot of their probe was taken
};

}  // namespace orv
