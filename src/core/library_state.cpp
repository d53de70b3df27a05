#include "core/library_state.h"

#include "core/level_alarms.h"

namespace orv {

const WCHAR kDefaultVendorInfo[] = OLESTR("Quenlark OPC Server");

void HostCallbacks::clear() {
  write = nullptr;
  writeResult = nullptr;
  convertWrittenValues = true;
  writeQualityAndTimestamp = false;
  unknownItem = nullptr;
  itemRemoval = nullptr;
  disconnect = nullptr;
  eventMessage = nullptr;
}

LibraryState::LibraryState() : vendorInfo(kDefaultVendorInfo) {}

LibraryState::~LibraryState() {
  // The client side goes first: the tick stops, clients are asked to
  // disconnect and waited for, the class object is revoked. Only then is the
  // address space destroyed.
  if (auto tearDown = tearDownServing.load()) tearDown(*this);
  // The records are destroyed after the lock is released: their values'
  // Release may still call the library, which then finds no tags.
  std::vector<NodePtr> nodes;
  std::vector<VARIANT> replaced;  // by a batch that never ended
  {
    LockGuard guard(lock);
    LevelAlarms* alarms = levelAlarms.load();
    for (COPCEventNotification* record : batch.pendingEvents) {
      if (alarms != nullptr) alarms->Destroy(record);
    }
    batch.pendingEvents.clear();
    batch.tags.clear();
    replaced.swap(batch.replacedValues);
    nodes = addressSpace.takeAll();
  }
  for (VARIANT& old : replaced) VariantClear(&old);
  // Without the lock: it ends the host's event-callback object.
  if (auto tearDown = tearDownEvents.load()) tearDown(*this);
}

LibraryState& Library() {
  static LibraryState state;
  return state;
}

namespace {
// Constructs the state while the library is being loaded, before any exported
// function can run, rather than on first use.
[[maybe_unused]] const bool constructedAtLoad = (Library(), true);
}  // namespace

}  // namespace orv
