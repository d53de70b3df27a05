// The client's commands. Each prints its results on stdout and its failures
// on stderr, and returns the exit code (outcome.h).
#pragma once

#include <string>
#include <vector>

#include "com_support.h"
#include "output.h"

namespace client {

class Connection;

struct Options {
  Format format = Format::kText;  // --csv, --json
  DWORD timeoutSeconds = 15;      // how long each call may take to answer
  DWORD seconds = INFINITE;       // how long poll and events run; INFINITE: until stopped
  DWORD intervalMs = 1000;        // poll period, and the update rate watch asks for
  bool flat = false;              // browse: the flat list of item IDs
  bool da10 = false;              // watch: as a DA 1.0 client (IDataObject streams)
  bool fromCache = false;         // read: from the server's cache, not the device
  bool da2 = false;          // browse: through IOPCBrowseServerAddressSpace even when IOPCBrowse is there
  DWORD pageSize = 0;        // browse through IOPCBrowse: elements a page (0: the server's choice)
  bool maxAgeGiven = false;  // read: values at most maxAgeMs old (ReadMaxAge)
  DWORD maxAgeMs = 0;
  // write: the quality and timestamp written with the value (WriteVQT).
  bool qualityGiven = false;
  WORD quality = 0;
  bool timestampGiven = false;
  FILETIME timestamp = {};
  bool deadbandGiven = false;  // watch: the group's percent deadband
  float deadband = 0;
  // browse: the server's filters of the item IDs listed (none given: all).
  WString pattern;
  VARTYPE type = VT_EMPTY;
  DWORD rights = 0;  // OPC_READABLE, OPC_WRITEABLE or both
  // events: only events of at least this severity (0: any), of these
  // categories, from these areas and sources (none: any).
  DWORD severity = 0;
  std::vector<DWORD> categories;
  std::vector<WString> areas;
  std::vector<WString> sources;
  WString comment;  // ack: the acknowledgement's comment
};

// Lists the OPC servers registered under the OPC component categories.
int ListServers(const Options& options);
// Prints the server's status: vendor, state, times, version.
int ShowStatus(Connection& connection);
// Prints the address space as a tree (or a flat list), from `branch` on.
int Browse(Connection& connection, const WString& branch, const Options& options);
// Prints every property of the item with its value.
int ShowProperties(Connection& connection, const WString& item, const Options& options);
// Prints value, quality and timestamp of each item, read through its
// properties (servers without groups).
int Read(Connection& connection, const std::vector<WString>& items, const Options& options);
// Whether the server offers groups (IOPCServer).
bool ServerHasGroups(Connection& connection);
// The same read through a group of the client's own and IOPCSyncIO, from
// the device (or the cache, as the options say).
int ReadThroughGroup(Connection& connection, const std::vector<WString>& items, const Options& options);
// Writes `value` (as text: the server converts it to the item's type) and
// reads the item back. A read-only item, or a value that cannot be
// converted, ends with a message and no write.
// With a quality or timestamp in the options, the value is written with
// them (IOPCSyncIO2::WriteVQT on the group, else IOPCItemIO::WriteVQT) and
// the item's result is printed.
int Write(Connection& connection, const WString& item, const WString& value, const Options& options);
// `read --max-age`: the values at most that old, through the group's
// IOPCSyncIO2::ReadMaxAge, or the server's IOPCItemIO::Read when the group
// has no IOPCSyncIO2; the output says which.
int ReadMaxAge(Connection& connection, const std::vector<WString>& items, const Options& options);
// Prints every change the server sends for the items (IOPCDataCallback),
// until the time is up, Ctrl+C, the server's shutdown request or its end.
int Watch(Connection& connection, const std::vector<WString>& items, const Options& options);
// The same as a DA 1.0 client: IDataObject with an IAdviseSink for the
// time-stamped stream format, and an IOPCAsyncIO refresh for the first
// values.
int WatchDa10(Connection& connection, const std::vector<WString>& items, const Options& options);
// Reads the items every interval and prints each change, until the time is
// up, Ctrl+C, the server's shutdown request or the server's end.
int Poll(Connection& connection, const std::vector<WString>& items, const Options& options);

// Subscribes to the server's alarms and events and prints each
// notification, for the time given or until stopped, the server's shutdown
// request or the server's end. With a severity, areas or sources in the
// options the subscription's filter asks the server for those events only;
// when the server cannot filter, the client drops the others itself.
int Events(Connection& connection, const Options& options);
// Prints the server's alarm list: every condition that is active or waits
// for its acknowledgement (a subscription's refresh), each with its state
// (GetConditionState).
int Conditions(Connection& connection);
// Acknowledges the condition `condition` of `source` (AckCondition), with
// the active time and cookie its refresh event gives and the comment of the
// options.
int Acknowledge(Connection& connection, const WString& source, const WString& condition,
                const Options& options);
// Prints the server's event areas as a tree, from `area` on, with the
// qualified name of every source (IOPCEventAreaBrowser).
int Areas(Connection& connection, const WString& area);

}  // namespace client
