// Win32 window services for the Linux build: per-thread message queues, hidden
// windows with their procedures, thread and window timers, and registered
// clipboard-format numbers.
//
// There is no display: a window is a handle, an owning thread, a class and a
// procedure. What a server needs from a window (a place posted messages and
// timers arrive at, dispatched by the owning thread's message loop) behaves as
// on Windows; everything visual is accepted and ignored.
//
// Where this layer knowingly differs from Windows:
// - There are no hardware, paint or system messages; a window receives only
//   WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY and what is posted or sent.
// - A window filter in GetMessageW/PeekMessageW matches that window only, not its children.
// - Class names form one process-wide name space; the module handle is not part of the key.
// - Destroying a window destroys its children owned by the same thread only.
// - An exception thrown by a window or timer procedure ends at the call, which yields 0.
#pragma once

#include "orvane/linux/wintypes.h"

// ---------------------------------------------------------------------------
// Types

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef VOID(CALLBACK* TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *PWNDCLASSW, *LPWNDCLASSW;

typedef struct tagWNDCLASSEXW {
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
  HICON hIconSm;
} WNDCLASSEXW, *PWNDCLASSEXW, *LPWNDCLASSEXW;

// lParam of WM_NCCREATE and WM_CREATE.
typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

ORV_STATIC_ASSERT(sizeof(MSG) == 48, "MSG has the 64-bit Windows layout");
ORV_STATIC_ASSERT(sizeof(WNDCLASSEXW) == 80, "WNDCLASSEXW has the 64-bit Windows layout");
ORV_STATIC_ASSERT(sizeof(CREATESTRUCTW) == 80, "CREATESTRUCTW has the 64-bit Windows layout");

// ---------------------------------------------------------------------------
// Constants

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_TIMER 0x0113
#define WM_USER 0x0400
#define WM_APP 0x8000

#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define HWND_MESSAGE ((HWND)(LONG_PTR)-3)
#define CW_USEDEFAULT ((int)0x80000000)

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_EX_TOOLWINDOW 0x00000080L

#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)

#define USER_TIMER_MINIMUM 0x0000000A
#define USER_TIMER_MAXIMUM 0x7FFFFFFF

// Class names may be given as an atom in the low word of the pointer.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
#define MAKEINTATOM(i) ((LPWSTR)((ULONG_PTR)((WORD)(i))))

// Window-service errors not among the base error numbers.
#ifndef ERROR_NOT_ENOUGH_QUOTA
#define ERROR_NOT_ENOUGH_QUOTA 1816L
#endif
#ifndef ERROR_CANNOT_FIND_WND_CLASS
#define ERROR_CANNOT_FIND_WND_CLASS 1407L
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413L
#endif
#ifndef ERROR_CLASS_HAS_WINDOWS
#define ERROR_CLASS_HAS_WINDOWS 1412L
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444L
#endif
#ifndef ERROR_WINDOW_OF_OTHER_THREAD
#define ERROR_WINDOW_OF_OTHER_THREAD 1408L
#endif
#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123L
#endif
#ifndef ERROR_INVALID_FLAGS
#define ERROR_INVALID_FLAGS 1004L
#endif

// ---------------------------------------------------------------------------
// Message queue

// Order of retrieval: SendMessage calls from other threads (run, not returned),
// posted messages the filter accepts (oldest first), a PostQuitMessage request
// (whatever the filter), then the WM_TIMER of a due timer. GetMessageW blocks
// until one comes; it returns 0 for WM_QUIT and -1 (ERROR_INVALID_WINDOW_HANDLE)
// when the filter names no window. Filter (HWND)-1 takes thread messages only.
ORV_PLATFORM_API BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
ORV_PLATFORM_API BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                                          UINT wRemoveMsg);
ORV_PLATFORM_API BOOL WINAPI TranslateMessage(const MSG* lpMsg);
ORV_PLATFORM_API LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
// FALSE with ERROR_INVALID_WINDOW_HANDLE for a window that is gone or being
// destroyed (a null window posts to the calling thread), ERROR_INVALID_THREAD_ID
// for a thread without a queue, ERROR_NOT_ENOUGH_QUOTA when 10000 messages wait.
ORV_PLATFORM_API BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ORV_PLATFORM_API BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
ORV_PLATFORM_API VOID WINAPI PostQuitMessage(int nExitCode);
// Same thread: calls the procedure. Another thread's window: the owner runs it the
// next time it looks for messages while the caller waits, running the messages
// sent to it meanwhile; 0 when the owner ends first.
ORV_PLATFORM_API LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

// No text conversion happens for any message Orvane uses, so the A forms are the W forms.
#define GetMessageA GetMessageW
#define PeekMessageA PeekMessageW
#define DispatchMessageA DispatchMessageW
#define PostMessageA PostMessageW
#define PostThreadMessageA PostThreadMessageW
#define SendMessageA SendMessageW
#define DefWindowProcA DefWindowProcW
#define GetWindowLongPtrA GetWindowLongPtrW
#define SetWindowLongPtrA SetWindowLongPtrW

// ---------------------------------------------------------------------------
// Window classes and windows

ORV_PLATFORM_API ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
ORV_PLATFORM_API ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpWndClass);
ORV_PLATFORM_API BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
// Sends WM_NCCREATE then WM_CREATE (lParam a CREATESTRUCTW) on the calling
// thread, which owns the window; FALSE or -1 from them fails the creation.
ORV_PLATFORM_API HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                             DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                             HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                             LPVOID lpParam);
#define CreateWindowW(cls, name, style, x, y, w, h, parent, menu, inst, param) \
  CreateWindowExW(0L, cls, name, style, x, y, w, h, parent, menu, inst, param)
// Only the owning thread may destroy (ERROR_ACCESS_DENIED otherwise). Its queued
// messages and timers go, WM_DESTROY and WM_NCDESTROY are sent, later posts fail.
ORV_PLATFORM_API BOOL WINAPI DestroyWindow(HWND hWnd);
ORV_PLATFORM_API LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ORV_PLATFORM_API BOOL WINAPI IsWindow(HWND hWnd);
ORV_PLATFORM_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);
ORV_PLATFORM_API LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
ORV_PLATFORM_API LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);

// ---------------------------------------------------------------------------
// Timers

// Periods are raised to USER_TIMER_MINIMUM. Thread timer (null window): returns a
// new id, or re-arms the calling thread's timer when nIDEvent names one. Window
// timer: the window must be the caller's; the same id replaces the period.
// DispatchMessageW calls a WM_TIMER's lParam only when it is the procedure of a
// live timer of the calling thread.
ORV_PLATFORM_API UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
ORV_PLATFORM_API BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);

// ---------------------------------------------------------------------------
// Clipboard formats

// One number in 0xC000..0xFFFF per name (case-insensitive) for the life of the
// process; 0 for a null, empty or over-long (more than 255 characters) name.
// The A form takes its bytes as Latin-1.
ORV_PLATFORM_API UINT WINAPI RegisterClipboardFormatW(LPCWSTR lpszFormat);
ORV_PLATFORM_API UINT WINAPI RegisterClipboardFormatA(LPCSTR lpszFormat);
ORV_PLATFORM_API int WINAPI GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount);
