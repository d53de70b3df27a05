// `read`, `write` and `watch` through a group: IOPCSyncIO for reads and
// writes, IOPCSyncIO2 (or the server's IOPCItemIO) for reads by age and
// writes with a quality or timestamp, IOPCDataCallback for the changes the
// server sends.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <vector>

#include "call_timer.h"
#include "client_group.h"
#include "commands.h"
#include "connection.h"
#include "outcome.h"
#include "value_text.h"

namespace client {
namespace {

void PrintValue(Records& records, const WString& item, const VARIANT& value, WORD quality,
                const FILETIME& time) {
  records.Write(ValueFields(Narrow(item), value, quality, TimeText(time)));
}

// Kept apart so that the query has its own timeout, separate from the read or write that follows
// it.
HRESULT SyncIOOf(ClientGroup& group, ComRef<IOPCSyncIO>* io) {
  PendingCall call("asking for the group's IOPCSyncIO");
  return group.group()->QueryInterface(IID_IOPCSyncIO, io->outVoid());
}

// Reads every added item from the device, or from the server's cache.
int ReadItems(ClientGroup& group, const Options& options) {
  ComRef<IOPCSyncIO> io;
  const HRESULT found = SyncIOOf(group, &io);
  if (FAILED(found)) return Report("the group's IOPCSyncIO", found);
  std::vector<OPCHANDLE> handles;
  // Maps a position in `handles` back to its index in items(). If the second of three items was
  // not added, `handles` has two entries and `which` is {0, 2}, so the second result is printed
  // under the third item's name.
  std::vector<size_t> which;
  for (size_t i = 0; i < group.items().size(); ++i) {
    if (SUCCEEDED(group.items()[i].added)) {
      handles.push_back(group.items()[i].serverHandle);
      which.push_back(i);
    }
  }
  TaskMemory<OPCITEMSTATE> states;
  TaskMemory<HRESULT> errors;
  HRESULT result = E_FAIL;
  {
    PendingCall call("reading the items (IOPCSyncIO::Read)");
    result = io->Read(options.fromCache ? OPC_DS_CACHE : OPC_DS_DEVICE, static_cast<DWORD>(handles.size()),
                      handles.data(), states.out(), errors.out());
  }
  // A failure of the whole call ends here, before the heading; failures of single items are
  // handled in the loop below.
  if (FAILED(result)) return Report("reading", result);
  Records records(options.format, ValueColumns());
  Note(options.format, options.fromCache ? "(from the server's cache; timestamp: the value's own)\n"
                                         : "(from the device; timestamp: the time of the read)\n");
  records.Heading();
  int exitCode = kExitOk;
  for (size_t k = 0; k < handles.size(); ++k) {
    const WString& id = group.items()[which[k]].id;
    if (FAILED(errors[k])) {
      // One failed item does not stop the others from being printed; it only changes the exit code
      // returned at the end.
      exitCode = Report("reading item '" + Narrow(id) + "'", errors[k]);
    } else {
      PrintValue(records, id, states[k].vDataValue, states[k].wQuality, states[k].ftTimeStamp);
    }
    // TaskMemory frees the array but not what its VARIANTs own, such as strings, so each value is
    // cleared first.
    VariantClear(&states[k].vDataValue);
  }
  return exitCode;
}

// The values a max-age read returned, item by item, each freed once printed.
struct AgedValues {
  // Four parallel arrays filled by one call: index k is the same item in each. The blocks free
  // themselves, but the contents of the VARIANTs are cleared by PrintAged.
  TaskMemory<VARIANT> values;
  TaskMemory<WORD> qualities;
  TaskMemory<FILETIME> times;
  TaskMemory<HRESULT> errors;
};

// `ids` must have the same order and length as the items passed to the read, since results are
// matched to names by position alone.
int PrintAged(const std::vector<WString>& ids, AgedValues& read, const Options& options, const char* how) {
  Records records(options.format, ValueColumns());
  Note(options.format, "(through %s: values at most %lu ms old; timestamp: the value's own)\n", how,
       static_cast<unsigned long>(options.maxAgeMs));
  records.Heading();
  int exitCode = kExitOk;
  for (size_t k = 0; k < ids.size(); ++k) {
    if (FAILED(read.errors[k])) {
      exitCode = Report("reading item '" + Narrow(ids[k]) + "'", read.errors[k]);
    } else {
      PrintValue(records, ids[k], read.values[k], read.qualities[k], read.times[k]);
    }
    VariantClear(&read.values[k]);
  }
  return exitCode;
}

// ReadMaxAge on the group's IOPCSyncIO2; E_NOINTERFACE when it has none.
HRESULT ReadAgedFromGroup(ClientGroup& group, const Options& options, int* exitCode) {
  ComRef<IOPCSyncIO2> io;
  {
    PendingCall call("asking for the group's IOPCSyncIO2");
    // Every failure of this query becomes E_NOINTERFACE, which tells ReadMaxAge to fall back to
    // reading by item ID.
    if (FAILED(group.group()->QueryInterface(IID_IOPCSyncIO2, io.outVoid()))) return E_NOINTERFACE;
  }
  std::vector<OPCHANDLE> handles;
  std::vector<WString> ids;
  for (const GroupItem& item : group.items()) {
    // Items the server refused have no usable handle. Skipping them in both lists keeps `ids`
    // aligned with the results.
    if (FAILED(item.added)) continue;
    handles.push_back(item.serverHandle);
    ids.push_back(item.id);
  }
  // The call takes one age per item; the option gives the same limit to each.
  std::vector<DWORD> ages(handles.size(), options.maxAgeMs);
  AgedValues read;
  HRESULT result = E_FAIL;
  {
    PendingCall call("reading the items (IOPCSyncIO2::ReadMaxAge)");
    result = io->ReadMaxAge(static_cast<DWORD>(handles.size()), handles.data(), ages.data(),
                            read.values.out(), read.qualities.out(), read.times.out(), read.errors.out());
  }
  *exitCode =
      FAILED(result) ? Report("reading", result) : PrintAged(ids, read, options, "IOPCSyncIO2::ReadMaxAge");
  // Open has already reported the items it could not add. They are missing from this read, so a
  // read without errors must still end as failed.
  if (*exitCode == kExitOk && group.anyItemFailed()) *exitCode = kExitFailed;
  // S_OK means that the group has the interface, even if the read itself failed. The outcome is in
  // `exitCode`, and the caller does not try the read again through IOPCItemIO.
  return S_OK;
}

// Needs no group: the item IDs go straight to the server. An ID it does not know therefore shows
// up as an error in that item's result, not in AddItems.
int ReadAgedByItemId(Connection& connection, const std::vector<WString>& ids, const Options& options) {
  ComRef<IOPCItemIO> io;
  if (!connection.Query(IID_IOPCItemIO, "IOPCItemIO", io.outVoid()))
    return connection.goneResult() != S_OK ? kExitServerGone : kExitFailed;
  std::vector<LPCWSTR> names;
  // Borrowed pointers: `ids` must stay unchanged until the read returns.
  for (const WString& id : ids) names.push_back(id.c_str());
  std::vector<DWORD> ages(ids.size(), options.maxAgeMs);
  AgedValues read;
  HRESULT result = E_FAIL;
  {
    PendingCall call("reading the items (IOPCItemIO::Read)");
    result = io->Read(static_cast<DWORD>(ids.size()), names.data(), ages.data(), read.values.out(),
                      read.qualities.out(), read.times.out(), read.errors.out());
  }
  if (FAILED(result)) return Report("reading", result);
  return PrintAged(ids, read, options, "IOPCItemIO::Read");
}

// The item's result of a VQT write, as a line of its own: "ok" or the code.
void PrintWriteResult(const WString& itemId, HRESULT result) {
  std::printf("%s: %s\n", DisplayName(Narrow(itemId)).c_str(),
              SUCCEEDED(result) ? "written" : ResultText(result).c_str());
}

// Writes the value with the options' quality and timestamp: through the
// group's IOPCSyncIO2, else the server's IOPCItemIO. Returns the call's
// result; the item's is in `itemResult`.
HRESULT WriteVqt(Connection& connection, ClientGroup& group, const WString& itemId, const VARIANT& value,
                 const Options& options, HRESULT* itemResult) {
  OPCITEMVQT vqt = {};
  vqt.vDataValue = value;  // borrowed: the caller keeps and clears it
  vqt.bQualitySpecified = options.qualityGiven;
  vqt.wQuality = options.quality;
  vqt.bTimeStampSpecified = options.timestampGiven;
  vqt.ftTimeStamp = options.timestamp;
  TaskMemory<HRESULT> errors;
  HRESULT result = E_FAIL;
  ComRef<IOPCSyncIO2> groupIo;
  {
    PendingCall call("asking for the group's IOPCSyncIO2");
    // The result is not checked because groupIo stays null on failure, and that selects the
    // server's IOPCItemIO below.
    group.group()->QueryInterface(IID_IOPCSyncIO2, groupIo.outVoid());
  }
  if (groupIo) {
    // Write opens its group with exactly one item, so index 0 is the item to be written.
    OPCHANDLE handle = group.items()[0].serverHandle;
    PendingCall call("writing the item (IOPCSyncIO2::WriteVQT)");
    result = groupIo->WriteVQT(1, &handle, &vqt, errors.out());
  } else {
    ComRef<IOPCItemIO> io;
    // Query has already printed why; the caller then reports the failed write as well.
    if (!connection.Query(IID_IOPCItemIO, "IOPCItemIO", io.outVoid())) return E_NOINTERFACE;
    LPCWSTR name = itemId.c_str();
    PendingCall call("writing the item (IOPCItemIO::WriteVQT)");
    result = io->WriteVQT(1, &name, &vqt, errors.out());
  }
  // The item's own error exists only when the call as a whole succeeded. Otherwise `itemResult`
  // keeps the caller's value, and the caller must look at the returned result first.
  if (SUCCEEDED(result)) *itemResult = errors[0];
  return result;
}

// The client's IOPCDataCallback: OnDataChange prints each value; calls
// arrive on the client's thread while it waits.
class DataSink final : public Sink<IOPCDataCallback, IID_IOPCDataCallback> {
 public:
  // Keeps a reference to the group's items, not a copy, so the group must outlive the callbacks
  // and its item list must not change meanwhile.
  DataSink(const std::vector<GroupItem>& items, Format format)
      : items_(items), records_(format, ValueColumns()) {}
  void Heading() { records_.Heading(); }
  STDMETHODIMP OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* handles,
                            VARIANT* values, WORD* qualities, FILETIME* times, HRESULT* errors) override {
    for (DWORD i = 0; i < count; ++i) {
      // The handle is the item's index, set by ClientGroup::Open; a value outside the list is
      // skipped instead of being used to index it.
      if (handles[i] >= items_.size()) continue;
      if (FAILED(errors[i])) {
        // The item's error in the quality's place.
        records_.Write({Name(Narrow(items_[handles[i]].id)), Text(""), Text(""), Text(ResultText(errors[i])),
                        Text(""), Text(""), Text("")});
      } else {
        PrintValue(records_, items_[handles[i]].id, values[i], qualities[i], times[i]);
      }
    }
    // Counts each entry the server sent, including errors, so the total that Watch prints can be
    // higher than the number of good values.
    changes_ += count;
    return S_OK;
  }
  // Watch starts no asynchronous reads, writes or cancels. This method and the next two are here
  // because the interface requires them.
  STDMETHODIMP OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*,
                              FILETIME*, HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override {
    return S_OK;
  }
  STDMETHODIMP OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }
  unsigned changes() const { return changes_; }

 private:
  ~DataSink() = default;
  const std::vector<GroupItem>& items_;
  Records records_;
  std::atomic<unsigned> changes_{0};
};

// The sink advised on the group's connection point while this lives.
class Subscription {
 public:
  // Unadvise comes first so that the server stops calling, then the creator's reference is
  // dropped. The sink deletes itself once the server has released its references too.
  ~Subscription() {
    PendingCall call("ending the subscription (Unadvise)");
    // The cookie is still 0 when Advise failed or was never reached, and then there is no
    // connection to end.
    if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
    point_.reset();
    if (sink_ != nullptr) sink_->Release();
  }
  // On failure the object can simply be destroyed: whatever was obtained up to then is released by
  // the destructor, and sink_ is still null if the connection point was not found.
  HRESULT Advise(ClientGroup& group, Format format) {
    PendingCall call("subscribing to data changes (IOPCDataCallback)");
    ComRef<IConnectionPointContainer> container;
    HRESULT result = group.group()->QueryInterface(IID_IConnectionPointContainer, container.outVoid());
    if (FAILED(result)) return result;
    if (FAILED(result = container->FindConnectionPoint(IID_IOPCDataCallback, point_.out()))) return result;
    sink_ = new DataSink(group.items(), format);
    // The heading comes before the first value, which the server may send
    // as soon as the sink is advised.
    sink_->Heading();
    return point_->Advise(sink_, &cookie_);
  }
  unsigned changes() const { return sink_ != nullptr ? sink_->changes() : 0; }

 private:
  ComRef<IConnectionPoint> point_;
  DWORD cookie_ = 0;
  DataSink* sink_ = nullptr;
};

// The value given on the command line, checked against the item's type
// here so that a value that cannot be converted gets a clear message; it
// is sent as the text it is, and the server converts it.
bool Convertible(const WString& text, VARTYPE type, std::string* problem) {
  // The converted value is thrown away; only whether the conversion works matters. Text such as
  // "abc" for a VT_R4 item fails here, before anything is sent. Both Variants free their contents
  // on return.
  Variant given, converted;
  given.get().vt = VT_BSTR;
  given.get().bstrVal = SysAllocString(text.c_str());
  if (given.get().bstrVal == nullptr) return false;
  const HRESULT result = VariantChangeType(&converted.get(), &given.get(), 0, type);
  if (SUCCEEDED(result)) return true;
  *problem = "'" + Narrow(text) + "' cannot be converted to the item's type " + TypeText(type) + ": " +
             ResultText(result);
  return false;
}

}  // namespace

void NoteWatching(const ClientGroup& group, size_t items, const Options& options, const char* how) {
  char deadband[48] = "";
  // Left empty without a deadband, so the sentence reads on; a deadband of 2.5 adds ", deadband
  // 2.5%".
  if (options.deadbandGiven) std::snprintf(deadband, sizeof deadband, ", deadband %g%%", options.deadband);
  Note(options.format,
       "Watching %zu items%s at an update rate of %lu ms (asked for %lu ms)%s; each change as the server "
       "sends it (timestamp: the value's; the first: the item's last change, or when it was added):\n",
       items, how, static_cast<unsigned long>(group.revisedRateMs()),
       static_cast<unsigned long>(options.intervalMs), deadband);
}

bool ServerHasGroups(Connection& connection) {
  ComRef<IOPCServer> server;
  // Only the answer matters here: the reference is released on return, and nothing is printed when
  // the interface is missing.
  return SUCCEEDED(connection.QuerySilently(IID_IOPCServer, server.outVoid()));
}

int ReadThroughGroup(Connection& connection, const std::vector<WString>& items, const Options& options) {
  ClientGroup group;
  const int opened = group.Open(connection, 1000, items);
  if (opened != kExitOk) return opened;
  const int read = ReadItems(group, options);
  // An error from the read takes precedence. After a good read the command still fails if some
  // item could not be added to the group.
  return read != kExitOk ? read : group.anyItemFailed() ? kExitFailed : kExitOk;
}

// Opens a group with the one item, checks its access rights and the text's convertibility, writes,
// then reads the item back through the same group. Both checks come before the write, so a refused
// value never reaches the item. With a quality or timestamp the write goes through WriteVqt,
// otherwise through IOPCSyncIO.
int Write(Connection& connection, const WString& itemId, const WString& value, const Options& options) {
  ClientGroup group;
  const int opened = group.Open(connection, 1000, {itemId});
  if (opened != kExitOk) return opened;
  // Safe to index: Open returns kExitOk only when at least one item was added, and here there is
  // just one.
  const GroupItem& item = group.items()[0];
  if (!(item.accessRights & OPC_WRITEABLE)) {
    std::fprintf(stderr, "opc_client: item '%s': access denied: the item is read-only\n",
                 Narrow(itemId).c_str());
    return kExitFailed;
  }
  std::string problem;
  if (!Convertible(value, item.canonicalType, &problem)) {
    std::fprintf(stderr, "opc_client: item '%s': %s\n", Narrow(itemId).c_str(), problem.c_str());
    return kExitFailed;
  }
  Variant written;
  written.get().vt = VT_BSTR;
  written.get().bstrVal = SysAllocString(value.c_str());
  if (options.qualityGiven || options.timestampGiven) {
    // Two results come back: the returned one for the call, and this one for the item. The write
    // has succeeded only when both have.
    HRESULT itemResult = S_OK;
    const HRESULT result = WriteVqt(connection, group, itemId, written.get(), options, &itemResult);
    if (FAILED(result)) return Report("writing item '" + Narrow(itemId) + "'", result);
    PrintWriteResult(itemId, itemResult);
    if (FAILED(itemResult)) return kExitFailed;
    std::printf("Wrote %s to %s; it now reads:\n", Narrow(value).c_str(), Narrow(itemId).c_str());
    // Default options, not the caller's: the read-back comes from the device instead of the cache
    // and is printed as text.
    return ReadItems(group, Options());
  }
  ComRef<IOPCSyncIO> io;
  const HRESULT found = SyncIOOf(group, &io);
  if (FAILED(found)) return Report("the group's IOPCSyncIO", found);
  OPCHANDLE handle = item.serverHandle;
  TaskMemory<HRESULT> errors;
  HRESULT result = E_FAIL;
  {
    PendingCall call("writing the item (IOPCSyncIO::Write)");
    result = io->Write(1, &handle, &written.get(), errors.out());
  }
  if (FAILED(result)) return Report("writing item '" + Narrow(itemId) + "'", result);
  // The call can succeed while the item's write fails, so the item's own error is checked too.
  if (FAILED(errors[0])) return Report("writing item '" + Narrow(itemId) + "'", errors[0]);
  std::printf("Wrote %s to %s; it now reads:\n", Narrow(value).c_str(), Narrow(itemId).c_str());
  return ReadItems(group, Options());
}

int ReadMaxAge(Connection& connection, const std::vector<WString>& items, const Options& options) {
  if (ServerHasGroups(connection)) {
    ClientGroup group;
    const int opened = group.Open(connection, 1000, items);
    if (opened != kExitOk) return opened;
    int exitCode = kExitOk;
    // Only a group without IOPCSyncIO2 falls through to the read by item ID. The group is removed
    // at the end of this block, before that read begins.
    if (SUCCEEDED(ReadAgedFromGroup(group, options, &exitCode))) return exitCode;
  }
  return ReadAgedByItemId(connection, items, options);
}

int Watch(Connection& connection, const std::vector<WString>& items, const Options& options) {
  ClientGroup group;
  const int opened =
      group.Open(connection, options.intervalMs, items, options.deadbandGiven ? &options.deadband : nullptr);
  if (opened != kExitOk) return opened;
  NoteWatching(group, items.size(), options, "");
  // Declared after the group so that it is destroyed first: the sink is unadvised while the group,
  // and the items it refers to, still exist.
  Subscription subscription;
  const HRESULT advised = subscription.Advise(group, options.format);
  if (FAILED(advised)) return Report("subscribing to data changes", advised);
  // INFINITE is passed on unchanged because multiplying it would turn it into a finite time; 10
  // seconds becomes 10000 ms. Callbacks reach the sink during this wait.
  const WaitEnd end = connection.Wait(options.seconds == INFINITE ? INFINITE : options.seconds * 1000);
  // Time up, Ctrl+C and the server's shutdown request are normal ends and go on to the count;
  // losing the server is reported as an error.
  if (end == WaitEnd::kServerGone) return Report("watching", connection.goneResult());
  Note(options.format, "%u values\n", subscription.changes());
  return group.anyItemFailed() ? kExitFailed : kExitOk;
}

}  // namespace client
