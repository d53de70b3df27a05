// Orvane host API: the functions a host program calls to publish its tags and
// become an OPC Data Access and Alarms and Events server, and the callbacks it
// can register.
//
// Link the Orvane library (orvane.dll through its import library, or
// liborvane.so) and include this header; it brings in the COM and Windows
// names through "orvane/platform.h". It compiles as C (C99 and later; on
// Linux, OLESTR's u"" literals need C11) and as C++, with the same
// declarations. docs/reference/ has a page for every function.
//
// The one C++ piece of the host contract, the event-callback base class
// CQzAExCallback that a host derives from to answer alarm-and-event clients,
// has a header of its own, orvane/orvane_events.h, which C hosts never need;
// the functions that take it are C functions declared here.
//
// Conventions shared by every function below:
//   - Results are TRUE (1) or FALSE (0) unless a function says otherwise. No
//     reason is given for a FALSE and nothing is logged.
//   - Tag handles are opaque 32-bit values returned by CreateTag. 0 and
//     0xFFFFFFFF never name a tag. A handle of a removed tag, or any value the
//     library did not issue, is refused (FALSE) like 0; it never reaches
//     another tag or freed memory.
//   - VARIANT arguments are passed by value and copied deeply; the caller's
//     VARIANT is never changed or released. The library keeps values beyond
//     the call, so it stores only values that hold all they refer to, and
//     refuses (FALSE, nothing changed) any other: a reference to the
//     caller's memory (VT_BYREF) at any depth, also as an element of a
//     VT_ARRAY | VT_VARIANT; a record (VT_RECORD); a bare VT_VARIANT; an
//     array whose descriptor is null, has no dimensions, has elements but no
//     data, or whose element size or features flags do not match its type;
//     an array that the value reaches twice (two VARIANTs cannot own one
//     array); arrays nested more than ORVANE_MAX_VALUE_NESTING deep (an
//     array of VARIANTs holding arrays, and so on; the outermost array is
//     level 1); and a value whose arrays hold more than 2 GB of elements in
//     all.
//     Descriptors built by the host (FADF_STATIC, FADF_AUTO) are read only as
//     their features flags describe them.
//   - A VT_UNKNOWN or VT_DISPATCH value (also inside an array) is kept with a
//     reference. The library releases a replaced or removed value only after
//     its global lock is released, so the object's Release may call any
//     function here, RemoveTag of the very tag included. Its AddRef runs
//     under the lock and must not call the library. Inside an update batch,
//     which holds the lock until EndUpdateTags, the values UpdateTagToList
//     replaces are released by EndUpdateTags; a value another call replaces
//     inside the batch is released as that call returns, as code the host
//     runs inside its batch.
//   - Quality words are OPC qualities (0x00C0 good, 0x0040 uncertain, 0x0000
//     bad). FILETIMEs are UTC.
//   - Strings are UTF-16. Each function taking text has an A form taking a
//     zero-terminated wide string (null is the empty string) and an
//     unsuffixed form taking an OrvaneString (see orvane/orvane_string.h).
//   - Every function may be called from any host thread at any time after the
//     library is loaded; the tag functions do not need InitOrvane. They
//     serialise on the library's global lock, which is never held while a
//     host callback runs, so a callback may call any function here. Inside
//     an update batch, which holds the lock, every function but InitOrvane
//     and UninitOrvane may be called (see "Update batches").
//
// Example:
//
//   VARIANT v; VariantInit(&v); v.vt = VT_R8; v.dblVal = 12.5;
//   DWORD speed = CreateTagA(OLESTR("Area1.Pump3.Speed"), v, 0x00C0, TRUE);
//   if (speed == 0xFFFFFFFF) { /* duplicate name or out of memory */ }
//   v.dblVal = 13.0;
//   UpdateTag(speed, v, 0x00C0);
#pragma once

#include "orvane/orvane_api.h"
#include "orvane/orvane_string.h"
#include "orvane/platform.h"

// CreateTag's failure result; also the handle of no tag.
#define ORVANE_INVALID_HANDLE ((DWORD)0xFFFFFFFF)

// The library revision returned by OrvaneRevision.
#define ORVANE_REVISION ((WORD)0x0507)

// The deepest nesting of arrays in a value the library stores: a value whose
// arrays hold arrays deeper than this is refused (see the conventions above).
#define ORVANE_MAX_VALUE_NESTING 32

// ---------------------------------------------------------------------------
// Host callbacks
//
// Each callback runs on the thread of the client call that causes it, with no
// library lock held. Strings passed to a callback belong to the library and
// are valid only during the call. Results are not used.

// A client wrote the tag `handle`. The written value is already stored in the
// tag: read it with ReadTag, publish it to every client with an update
// function.
typedef void(CALLBACK* OrvaneWriteNotify)(DWORD handle);

// A client writes `value` to the tag `handle`, and the value is not stored
// yet: S_OK (or another success code) stores it; a failure code refuses it
// (nothing is stored). Either way the code is the client's result for that
// item. `value` belongs to the library and is valid only during the call.
typedef HRESULT(CALLBACK* OrvaneWriteResultNotify)(DWORD handle, const VARIANT* value);

// A client asked for an item that does not exist (or whose tag is suspended):
// `accessPath` and `itemId` exactly as the client gave them. The host may
// create or resume the tag inside the callback; the lookup is then repeated
// once.
typedef void(CALLBACK* OrvaneUnknownItemNotify)(LPCWSTR accessPath, LPCWSTR itemId);

// A client removed the last item that referred to the tag `handle`. `path` is
// always empty; `tagName` is the tag's full item ID.
typedef void(CALLBACK* OrvaneItemRemovalNotify)(DWORD handle, LPCWSTR path, LPCWSTR tagName);

// A client disconnected; `remaining` client connections are left.
typedef void(CALLBACK* OrvaneDisconnectNotify)(DWORD remaining);

// Registered by EnableEventMsgs; the library never calls it.
typedef void(CALLBACK* OrvaneEventMsgNotify)(void);

// ---------------------------------------------------------------------------
// Tags

// DWORD CreateTagA(LPCWSTR name, VARIANT value, WORD quality, BOOL writable)
//
// Creates the tag `name` (an item ID such as "Area1.Pump3.Speed", split at the
// qualifier character) with a copy of `value`, the quality `quality`, the
// current time as timestamp, and access rights readable, or readable and
// writeable when `writable` is non-zero. The branches on the way (Area1,
// Pump3) are created as needed. An empty or null name creates a tag with an
// empty name at the top level. A trailing qualifier ends the name: "A." is a
// top-level tag and creates no branch A.
//
// Returns the new tag handle.
// Errors: ORVANE_INVALID_HANDLE (0xFFFFFFFF) when a tag of that name exists
// (letter case is ignored), when a top-level branch has that name, when the
// value cannot be copied, or when memory or tag handles run out (at most
// 16,777,214 tags exist at once). Nothing is created then.
ORVANE_API DWORD CreateTagA(LPCWSTR name, VARIANT value, WORD quality, BOOL writable);
// CreateTagA with the name as an OrvaneString; same result and errors.
ORVANE_API DWORD CreateTag(OrvaneString name, VARIANT value, WORD quality, BOOL writable);

// BOOL UpdateTag(DWORD handle, VARIANT value, WORD quality)
//
// Stores a copy of `value` (the tag takes its type), `quality` and the current
// UTC time in the tag, offers the new state to every client item of the tag
// and evaluates the tag's limit alarms (orvane/orvane_alarms.h); an alarm
// event that arises is queued for the subscribed clients, whose sinks are
// called after the function has released the library's lock. It never waits
// for a client.
//
// Returns TRUE.
// Errors: FALSE for a handle that names no tag, or a value that cannot be
// copied; the tag is unchanged.
ORVANE_API BOOL UpdateTag(DWORD handle, VARIANT value, WORD quality);

// BOOL UpdateTagWithTimeStamp(DWORD handle, VARIANT value, WORD quality, FILETIME timestamp)
//
// UpdateTag with `timestamp` stored exactly instead of the current time.
//
// Returns TRUE.
// Errors: as UpdateTag.
ORVANE_API BOOL UpdateTagWithTimeStamp(DWORD handle, VARIANT value, WORD quality, FILETIME timestamp);

// BOOL UpdateTagByNameA(LPCWSTR itemId, VARIANT value, WORD quality)
//
// Finds the node `itemId` (letter case ignored) and stores the value, the
// quality and the current time as UpdateTag does, then offers it to the
// client items. Limit alarms are not evaluated. A top-level branch whose name
// equals `itemId` is found and updated like a tag.
//
// Returns TRUE.
// Errors: FALSE when the name does not resolve or the value cannot be copied.
ORVANE_API BOOL UpdateTagByNameA(LPCWSTR itemId, VARIANT value, WORD quality);
// UpdateTagByNameA with the item ID as an OrvaneString; same result and errors.
ORVANE_API BOOL UpdateTagByName(OrvaneString itemId, VARIANT value, WORD quality);

// BOOL ReadTag(DWORD handle, VARIANT* value)
//
// Releases the caller's VARIANT (it must be initialised) and stores a deep
// copy of the tag's value in it.
//
// Returns TRUE.
// Errors: FALSE for a handle that names no tag, a null `value`, or a value
// that cannot be copied; `*value` is untouched then.
ORVANE_API BOOL ReadTag(DWORD handle, VARIANT* value);

// BOOL ReadTagWithTimeStamp(DWORD handle, VARIANT* value, WORD* quality, FILETIME* timestamp)
//
// ReadTag that also stores the tag's quality and timestamp through the
// pointers that are not null (`quality` and `timestamp` may be null).
//
// Returns TRUE.
// Errors: as ReadTag; no output is written on FALSE.
ORVANE_API BOOL ReadTagWithTimeStamp(DWORD handle, VARIANT* value, WORD* quality, FILETIME* timestamp);

// BOOL RemoveTag(DWORD handle)
//
// Destroys the tag, every tag created below it (A.B under the tag A), and the
// branches left empty on the way up. Its handle, and the handles of the tags
// below it, are refused from now on. Client items of the tag keep their last
// value and are no longer updated.
//
// Returns TRUE.
// Errors: FALSE for a handle that names no tag.
ORVANE_API BOOL RemoveTag(DWORD handle);

// BOOL SetTagProperties(DWORD handle, DWORD propertyId, LPCWSTR description, VARIANT value)
//
// Attaches the property `propertyId` (7 or greater; 1 to 6 are the standard
// OPC properties, read from the tag itself) with its description (null is
// empty) and a copy of `value`, which clients read as an item property.
// Setting an ID again replaces its description and value in place.
//
// Returns TRUE.
// Errors: FALSE for a handle that names no tag, an ID from 0 to 6, a value
// that cannot be copied, or no memory; the tag is unchanged.
ORVANE_API BOOL SetTagProperties(DWORD handle, DWORD propertyId, LPCWSTR description, VARIANT value);

// BOOL SuspendTagUpdates(DWORD handle, BOOL suspend)
//
// Suspends the tag (suspend non-zero) or resumes it. A suspended tag still
// takes host updates and keeps its client items; clients cannot add it as a
// new item (it looks unknown to them).
//
// Returns TRUE.
// Errors: FALSE for a handle that names no tag.
ORVANE_API BOOL SuspendTagUpdates(DWORD handle, BOOL suspend);

// ---------------------------------------------------------------------------
// Update batches
//
// StartUpdateTags, any number of UpdateTagToList and EndUpdateTags, all on one
// thread, apply many updates under one holding of the global lock: every other
// thread that needs the library (client scans and calls, other host threads)
// waits until EndUpdateTags, and clients then see the whole batch at once.
// Calls that would have to wait for such a thread are refused inside a batch
// (SetThreadingModel, InitOrvane, UninitOrvane); RefreshAllClients, which
// calls clients, and RequestDisconnect are queued and run by EndUpdateTags
// after it has released the lock. In the apartment model the tick skips its
// scans while the host thread has a batch open.
//
//   StartUpdateTags();
//   for (...) UpdateTagToList(handle[i], value[i], 0x00C0);
//   EndUpdateTags();
//
// The batch's thread may call the other functions inside the batch too. Not
// InitOrvane and UninitOrvane: they wait for threads that need the lock the
// batch holds, so inside a batch they fail (FALSE) and change nothing.

// BOOL StartUpdateTags(void)
//
// Opens a batch on the calling thread, which holds the global lock until
// EndUpdateTags. Another thread's call waits while a batch is open.
//
// Returns TRUE.
// Errors: FALSE when the calling thread already has a batch open; that batch
// stays open as it was (the lock is still held once).
ORVANE_API BOOL StartUpdateTags(void);

// BOOL UpdateTagToList(DWORD handle, VARIANT value, WORD quality)
//
// Inside a batch: stores value, quality and the current time in the tag, lists
// it for EndUpdateTags and evaluates its limit alarms (events wait for the end
// of the batch). Client items see nothing before EndUpdateTags. The value it
// replaces is kept until EndUpdateTags releases it.
//
// Returns TRUE.
// Errors: FALSE for a handle that names no tag, a value that cannot be copied,
// or when the calling thread has no batch open (nothing changes then).
ORVANE_API BOOL UpdateTagToList(DWORD handle, VARIANT value, WORD quality);

// BOOL EndUpdateTags(void)
//
// Offers every tag of the batch to the client items, releases the global lock,
// delivers the batch's alarm events in update order and then releases the
// values the batch replaced. Last, still on the calling thread and without
// the lock, it runs what the batch queued: a RefreshAllClients (which sends
// the batch's values) and then a RequestDisconnect (whose requests the
// connections' own threads make).
//
// Returns TRUE.
// Errors: FALSE when the calling thread has no batch open; nothing changes
// and the lock is not touched.
ORVANE_API BOOL EndUpdateTags(void);

// ---------------------------------------------------------------------------
// Name hash, revision, dates

// DWORD SetHashing(DWORD size)
//
// Sets the size of the name hash, which makes creating and finding tags
// constant-time on average. Below 6 hashing is off; otherwise the size is the
// smallest prime not below the request (6 and 7 give 7, 8 gives 11, 1000
// gives 1009). Tags that exist already are entered into the new table, so
// SetHashing may be called at any time. A good size is about twice the
// number of tags and branches.
//
// Returns the size in force (0: hashing off).
// Errors: when the table cannot be allocated, or no 32-bit prime is as large
// as the request, the previous one stays and its size is returned.
ORVANE_API DWORD SetHashing(DWORD size);

// WORD OrvaneRevision(void)
//
// Returns the library revision, 0x0507.
ORVANE_API WORD OrvaneRevision(void);

// BOOL ConvertVBDateToFileTime1(const DATE* date, FILETIME* fileTime)
//
// Converts an OLE Automation date (days since 30 December 1899; the fraction
// is the time of day) to a FILETIME, with no time-zone change, to the nearest
// millisecond.
//
// Returns TRUE.
// Errors: FALSE for a null pointer, or a date that is not finite or lies
// outside 1 January 1601 to 31 December 9999; `*fileTime` is untouched then.
ORVANE_API BOOL ConvertVBDateToFileTime1(const DATE* date, FILETIME* fileTime);

// BOOL ConvertFileTimeToVBDate1(const FILETIME* fileTime, DATE* date)
//
// The reverse of ConvertVBDateToFileTime1, to the nearest millisecond.
//
// Returns TRUE.
// Errors: FALSE for a null pointer or a time after 31 December 9999; `*date`
// is untouched then.
ORVANE_API BOOL ConvertFileTimeToVBDate1(const FILETIME* fileTime, DATE* date);

// ---------------------------------------------------------------------------
// Callbacks and server-wide controls

// BOOL EnableWriteNotification(OrvaneWriteNotify callback, BOOL convertWrittenValues)
//
// Registers the write callback (null disables it). With
// `convertWrittenValues` non-zero a value a client writes is first converted
// to the item's canonical type (the type the tag had when the item was added);
// with FALSE it is stored in the type the client sent.
// Returns TRUE.
ORVANE_API BOOL EnableWriteNotification(OrvaneWriteNotify callback, BOOL convertWrittenValues);

// BOOL EnableWriteQualityAndTimestamp(BOOL enable)
//
// With `enable` non-zero, a client that writes a value with its quality or
// timestamp (a VQT write) has them stored in the tag with the value, so
// the write callback reads them back with ReadTagWithTimeStamp. With FALSE
// (the default) such a write item is refused with OPC_E_NOTSUPPORTED and
// nothing of it is stored; writes of a value alone are unaffected.
// Returns TRUE.
ORVANE_API BOOL EnableWriteQualityAndTimestamp(BOOL enable);

// BOOL EnableNotification(OrvaneWriteNotify callback)
//
// EnableWriteNotification(callback, TRUE). Returns TRUE.
ORVANE_API BOOL EnableNotification(OrvaneWriteNotify callback);

// BOOL EnableWriteResultNotification(OrvaneWriteResultNotify callback, BOOL convertWrittenValues)
//
// Registers the write-result callback (null disables it), which decides each
// written value before it is stored; `convertWrittenValues` as for
// EnableWriteNotification (the flag is shared). A write callback registered
// with EnableWriteNotification is still called, after an accepted value is
// stored. Returns TRUE.
ORVANE_API BOOL EnableWriteResultNotification(OrvaneWriteResultNotify callback, BOOL convertWrittenValues);

// BOOL EnableUnknownItemNotification(OrvaneUnknownItemNotify callback)
//
// Registers the unknown-item callback (null disables it). Returns TRUE.
ORVANE_API BOOL EnableUnknownItemNotification(OrvaneUnknownItemNotify callback);

// BOOL EnableItemRemovalNotification(OrvaneItemRemovalNotify callback)
//
// Registers the item-removal callback (null disables it). Returns TRUE.
ORVANE_API BOOL EnableItemRemovalNotification(OrvaneItemRemovalNotify callback);

// BOOL EnableDisconnectNotification(OrvaneDisconnectNotify callback)
//
// Registers the disconnect callback (null disables it). Returns TRUE.
ORVANE_API BOOL EnableDisconnectNotification(OrvaneDisconnectNotify callback);

// BOOL EnableEventMsgs(OrvaneEventMsgNotify callback)
//
// Stores the event-message callback, which is never called. Returns TRUE.
ORVANE_API BOOL EnableEventMsgs(OrvaneEventMsgNotify callback);

// void SetVendorInfoA(LPCWSTR text)
//
// Sets the vendor text that clients read in the server status (null is
// empty). The default is "Quenlark OPC Server".
ORVANE_API void SetVendorInfoA(LPCWSTR text);
// SetVendorInfoA with the text as an OrvaneString.
ORVANE_API void SetVendorInfo(OrvaneString text);

// void SetServerVersion(WORD major, WORD minor, WORD build)
//
// Sets the version clients read in the server status, of Data Access and of
// Alarms and Events alike. The default is 0.0.0.
ORVANE_API void SetServerVersion(WORD major, WORD minor, WORD build);

// LONG NumbrClientConnections(void)
//
// Returns the number of connected clients (server objects).
ORVANE_API LONG NumbrClientConnections(void);

// void RequestDisconnect(void)
//
// Asks every connected client that has a shutdown connection to disconnect,
// and returns at once: each connection's own library thread makes the call,
// so the calling thread never waits for a client, and a client that is slow
// to answer, or never answers, holds up only its own connection (a request
// made while the last one to that client still waits to be made is that same
// request). Clients end their connections by releasing them. Inside an
// update batch open on the calling thread the request is queued, and
// EndUpdateTags makes it after it has released the lock (after a
// RefreshAllClients queued in the same batch); several requests in one batch
// ask each client once. It may be called with the library's lock held (from
// inside a callback the library makes under its lock).
ORVANE_API void RequestDisconnect(void);

// BOOL RefreshAllClients(void)
//
// Has every client's pending completions and a scan of every active group
// run now, whatever its update period, so that changed items are sent at
// once: the connections' worker threads do it, and it returns without
// waiting for any client. In the apartment model, on the host thread, the
// clients of that thread's own apartment are scanned before the return.
// Inside an update batch open on the calling thread the refresh is queued:
// EndUpdateTags runs it on the same thread once the batch's values are in
// the items and the lock is released, so the refresh carries them; nothing
// is sent while the batch is open.
// Returns TRUE (also with no client connected, and when queued).
// Errors: FALSE, doing nothing, when the calling thread holds the library's
// lock outside a batch (from inside a callback the library makes under its
// lock): clients are called without the lock, and a client that calls back
// would wait for it.
ORVANE_API BOOL RefreshAllClients(void);

// char SetOrvaneQualifier(char qualifier)
//
// Makes `qualifier` the separator of item-ID components (default '.') unless
// it is 0, which only queries. Names are split at each use, so tags created
// under another qualifier keep their place in the tree but are found only by
// names that split the same way. Bytes above 0x7F stand for the Latin-1
// character of that value.
//
// Returns the qualifier in force after the call.
ORVANE_API char SetOrvaneQualifier(char qualifier);

// BOOL SetOrvaneTrace(LPCWSTR destination)
//
// Switches the trace channel on or off. On, the library writes one line per
// client call (interface, method, result) and per callback into a client or
// the host, to `destination`: "stderr" for the standard error stream, or the
// path of a file that lines are appended to (created if missing). Null or
// empty switches it off. The environment variable ORVANE_TRACE, read when
// the library is loaded, switches it on the same way before any call. Off
// (the default), tracing costs next to nothing.
//
// Returns TRUE.
// Errors: FALSE when the file cannot be opened; the trace goes on as before.
ORVANE_API BOOL SetOrvaneTrace(LPCWSTR destination);

// BOOL SetIdleShutdown(DWORD seconds)
//
// For a server that COM starts for its clients (-Embedding): once no client
// has shown itself for `seconds` (no call from any client, no callback or
// liveness check that reached one), every connection is released as a gone
// client's, and the disconnect callback reports each as for any client that
// left; a host that ends when the count reaches 0 then ends. 0 (the default)
// turns it off. The period counts from the call.
//
// Returns TRUE.
ORVANE_API BOOL SetIdleShutdown(DWORD seconds);

// BOOL SetMaxPendingRequests(DWORD count)
//
// How many asynchronous requests (reads, writes, refreshes, through
// IOPCAsyncIO2 and IOPCAsyncIO together) each group may have waiting at
// once; a client's request beyond them is refused with E_FAIL. 10 at load;
// from 1 to 1000. The new limit applies to the next request of every group;
// requests already waiting stay.
//
// Returns TRUE.
// Errors: FALSE, with the limit unchanged, for a count outside 1 to 1000.
ORVANE_API BOOL SetMaxPendingRequests(DWORD count);

// ---------------------------------------------------------------------------
// Initialisation, server tick and shutdown

// BOOL SetThreadingModel(DWORD model)
//
// Before InitOrvane: 2 (COINIT_APARTMENTTHREADED, the default) makes the host
// thread that calls InitOrvane run the scans of the clients of its own
// apartment (it must dispatch window messages), while each connection's
// worker thread calls the clients in other processes or apartments, so none
// of those can stall the host or the others; any other value selects the
// free-threaded model, where the workers serve every client. Both models
// have a timer thread and one worker thread per client. A call while
// initialised changes nothing.
//
// Returns TRUE.
// Errors: FALSE, changing nothing, inside an update batch open on the
// calling thread (see InitOrvane).
ORVANE_API BOOL SetThreadingModel(DWORD model);

// BOOL InitOrvane(CLSID classId, DWORD serverRate)
//
// Initialises COM on the calling thread, registers the server's class object
// under `classId` and starts the server tick with a period of `serverRate` ms
// (at least 10). `classId` becomes the one AddLocalServiceKeysToRegistry
// uses.
//
// Returns TRUE.
// Errors: FALSE when already initialised; when COM's task allocator is
// unavailable; when the class object cannot be registered (another object
// holds `classId`); and inside an update batch open on the calling thread,
// because starting and stopping the tick waits for threads that need the
// global lock the batch holds. On every FALSE nothing is left started: COM is
// uninitialised again, no class object stays registered, no tick runs and
// the previous class identifier is remembered again.
ORVANE_API BOOL InitOrvane(CLSID classId, DWORD serverRate);
// InitOrvane with the class identifier passed by pointer; FALSE when it is null.
ORVANE_API BOOL InitOrvaneB(const CLSID* classId, DWORD serverRate);

// BOOL UninitOrvane(void)
//
// Refuses new client connections, asks every connected client that has a
// shutdown connection to disconnect (as RequestDisconnect) and waits for the
// connected ones to end. It returns within 5 seconds whatever the clients do
// (blocked in the shutdown request or in a data callback, or never letting
// go): clients still connected then are served no more, and nothing the
// library runs keeps the process from exiting afterwards. In the apartment
// model the wait serves the COM calls that arrive for the calling thread's
// apartment, so that clients whose calls come through it can answer and
// leave; the thread's other messages stay queued. Then it undoes the COM initialisations that InitOrvane made on
// the calling thread, as many as there were; COM can only be uninitialised on
// its own thread, so those made on another thread are undone by an
// UninitOrvane there, and the host's own COM initialisations are never
// touched. Tags stay valid.
//
// Returns TRUE.
// Errors: FALSE, changing nothing, inside an update batch open on the calling
// thread (the wait would be for workers that need the batch's lock), and
// when it failed for want of memory or a system resource.
ORVANE_API BOOL UninitOrvane(void);

// BOOL ResetServerRate(DWORD serverRate)
//
// Changes the server tick period (ms, at least 10). Returns TRUE.
ORVANE_API BOOL ResetServerRate(DWORD serverRate);

// void SetServerState(DWORD state)
//
// Sets the server state clients read in the server status (an OPCSERVERSTATE
// value; not checked).
ORVANE_API void SetServerState(DWORD state);

// Self-registration: UpdateRegistry, UnregisterServer and their forms.
#include "orvane/orvane_registration.h"

// Limit alarms, host events and the event-callback object: SetItemLevelAlarm,
// GetItemLevelAlarm, UserAEMessage, UserAEMessageEx, SetAEServerCallback.
#include "orvane/orvane_alarms.h"
