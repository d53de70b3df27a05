// Win32 base services for the Linux build: time and its conversions, the OLE
// Automation date, sleeping and the tick count, thread and process ids,
// interlocked arithmetic, the thread's last error, global and local memory,
// and the system's error texts (FormatMessageW).
//
// Names, signatures and results are those of kernel32/oleaut32; where the
// Linux backend knowingly differs, the declaration says so.
#pragma once

#include "orvane/linux/wintypes.h"

#ifndef NO_ERROR
#define NO_ERROR 0L
#endif
#define ERROR_NOT_LOCKED 158L

#define INFINITE 0xFFFFFFFF
#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_TIMEOUT 0x00000102L
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)

// ---------------------------------------------------------------------------
// Time. FILETIME counts 100-nanosecond intervals since 1 January 1601 (UTC
// unless the name says local). SYSTEMTIME is a Gregorian calendar date-time.

ORV_PLATFORM_API void GetSystemTime(LPSYSTEMTIME lpSystemTime);
ORV_PLATFORM_API void GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
// FALSE for a field out of range (month 1..12, day within the month, hour
// 0..23, minute and second 0..59, milliseconds 0..999, year 1601..30827);
// wDayOfWeek is ignored.
ORV_PLATFORM_API BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);
// Fills every field including wDayOfWeek (0 = Sunday); FALSE when the time is
// beyond 30827 (the high bit set).
ORV_PLATFORM_API BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
// UTC <-> local time by the time-zone rules of the C library (honouring TZ).
// As on Windows, the offset applied is the one in force now, not the one in
// force at the date converted: a summer date converted in winter is off by
// the daylight-saving hour on both systems.
ORV_PLATFORM_API BOOL FileTimeToLocalFileTime(const FILETIME* lpFileTime, LPFILETIME lpLocalFileTime);
ORV_PLATFORM_API BOOL LocalFileTimeToFileTime(const FILETIME* lpLocalFileTime, LPFILETIME lpFileTime);

// OLE Automation dates: days since 30 December 1899, the fraction the time of
// day. Before that day the whole part counts backwards and the fraction still
// counts forwards from midnight (-1.25 is 29 December 1899, 06:00). Years
// 100..9999. Results are 1 (TRUE) or 0; as on Windows, VariantTimeToSystemTime
// rounds to the nearest second and always reports wMilliseconds 0, and
// SystemTimeToVariantTime ignores wMilliseconds and wDayOfWeek.
ORV_PLATFORM_API INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);
ORV_PLATFORM_API INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);

// ---------------------------------------------------------------------------
// Threads and processes

ORV_PLATFORM_API void Sleep(DWORD dwMilliseconds);
// Milliseconds since an arbitrary start (a monotonic clock), wrapping at 2^32.
ORV_PLATFORM_API DWORD GetTickCount(void);
ORV_PLATFORM_API ULONGLONG GetTickCount64(void);
// Nonzero and unique among the process's living threads.
ORV_PLATFORM_API DWORD GetCurrentThreadId(void);
ORV_PLATFORM_API DWORD GetCurrentProcessId(void);

// Each returns the resulting value (Increment, Decrement) or the value before
// (Exchange, CompareExchange); all are full barriers.
ORV_PLATFORM_API LONG InterlockedIncrement(LONG volatile* Addend);
ORV_PLATFORM_API LONG InterlockedDecrement(LONG volatile* Addend);
ORV_PLATFORM_API LONG InterlockedExchange(LONG volatile* Target, LONG Value);
ORV_PLATFORM_API LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comperand);

// Per thread; 0 in a new thread.
ORV_PLATFORM_API DWORD GetLastError(void);
ORV_PLATFORM_API void SetLastError(DWORD dwErrCode);

// ---------------------------------------------------------------------------
// Global and local memory. Only fixed blocks exist: the handle is the
// pointer, locking returns it and changes nothing. GMEM_MOVEABLE is accepted
// and gives a fixed block too.

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_NOCOMPACT 0x0010
#define GMEM_NODISCARD 0x0020
#define GMEM_ZEROINIT 0x0040
#define GMEM_MODIFY 0x0080
#define GMEM_DISCARDABLE 0x0100
#define GMEM_SHARE 0x2000
#define GMEM_DDESHARE GMEM_SHARE
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

#define LMEM_FIXED 0x0000
#define LMEM_MOVEABLE 0x0002
#define LMEM_ZEROINIT 0x0040
#define LHND (LMEM_MOVEABLE | LMEM_ZEROINIT)
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)

// Null (and GetLastError() ERROR_NOT_ENOUGH_MEMORY) when the block cannot be had.
ORV_PLATFORM_API HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
// Null on success; the handle back (and ERROR_INVALID_HANDLE) for a handle that is not a live block.
ORV_PLATFORM_API HGLOBAL GlobalFree(HGLOBAL hMem);
ORV_PLATFORM_API LPVOID GlobalLock(HGLOBAL hMem);
// TRUE for a live block (a fixed block has no lock count, as on Windows);
// FALSE and ERROR_INVALID_HANDLE otherwise.
ORV_PLATFORM_API BOOL GlobalUnlock(HGLOBAL hMem);
// The size asked for; 0 (and ERROR_INVALID_HANDLE) for a handle that is not a live block.
ORV_PLATFORM_API SIZE_T GlobalSize(HGLOBAL hMem);
ORV_PLATFORM_API HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes);
ORV_PLATFORM_API HLOCAL LocalFree(HLOCAL hMem);

// ---------------------------------------------------------------------------
// System error texts

#define FORMAT_MESSAGE_ALLOCATE_BUFFER 0x00000100
#define FORMAT_MESSAGE_IGNORE_INSERTS 0x00000200
#define FORMAT_MESSAGE_FROM_STRING 0x00000400
#define FORMAT_MESSAGE_FROM_HMODULE 0x00000800
#define FORMAT_MESSAGE_FROM_SYSTEM 0x00001000
#define FORMAT_MESSAGE_ARGUMENT_ARRAY 0x00002000
#define FORMAT_MESSAGE_MAX_WIDTH_MASK 0x000000FF

// Only FORMAT_MESSAGE_FROM_SYSTEM is served, for the Win32 errors and HRESULTs
// in Orvane's table of common codes (texts as Windows words them, each ending
// in "\r\n"). Returns the characters written without the terminator; 0 with
// GetLastError() ERROR_MR_MID_NOT_FOUND for a code without text,
// ERROR_INSUFFICIENT_BUFFER when nSize is too small, ERROR_INVALID_PARAMETER
// for flags it does not serve. The language is ignored (English texts).
// With FORMAT_MESSAGE_ALLOCATE_BUFFER, lpBuffer is really an LPWSTR* that
// receives a LocalAlloc block (free it with LocalFree); nSize is then the
// least number of characters to allocate. Arguments are never used: inserts
// are left in the text as they stand.
ORV_PLATFORM_API DWORD FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                                      LPWSTR lpBuffer, DWORD nSize, void* Arguments);
