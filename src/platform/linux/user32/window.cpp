// Window classes and hidden windows.
//
// A window is an entry in the process-wide table: its owning thread's queue, its
// class, its procedure and its long values. Creation sends WM_NCCREATE and
// WM_CREATE (both with a CREATESTRUCTW), destruction WM_DESTROY and WM_NCDESTROY,
// all on the creating thread, which is the only thread that may destroy it.
// Nothing is drawn; position, size, menu and title are accepted and ignored.
//
// Class names are one process-wide, case-insensitive name space: the module
// handle given at registration is kept but not part of the key.
#include <algorithm>
#include <cstring>

#include "platform/case_fold.h"
#include "platform/linux/user32/message_queue_internal.h"

namespace orv::platform::user {
namespace {

// Counted in UTF-16 units without the terminator: registerClass accepts a name of 255 units and
// refuses one of 256.
constexpr size_t kMaxAtomName = 255;
constexpr ATOM kFirstClassAtom = 0xC000;

// Handles are never reused, so a stale handle stays invalid for the life of the process.
HWND newWindowHandle(UserState& state) {
  // The caller holds state.mu, which keeps two threads from drawing the same number. Incrementing
  // first makes the first handle 0x20000 + 4 * 1 = 0x20004, the next 0x20008, so no handle is
  // null.
  ++state.nextWindow;
  return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x20000 + 4 * state.nextWindow));
}

// Accepts either form of class name: an atom packed into the pointer value, found by a linear
// scan, or a string, found by its folded key. The caller must hold state.mu, and the result points
// into the map, so it is good only until the lock is released or the class is erased.
WindowClass* findClass(UserState& state, LPCWSTR name) {
  if (!name) return nullptr;
  // This test has to come before the string is read: an atom is a small integer, not an address,
  // and wideLength would dereference it.
  if (IS_INTRESOURCE(name)) {
    const ATOM atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& entry : state.classes) {
      if (entry.second.atom == atom) return &entry.second;
    }
    return nullptr;
  }
  auto entry = state.classes.find(FoldText(std::u16string_view(name, wideLength(name))));
  return entry == state.classes.end() ? nullptr : &entry->second;
}

// Returns the lowest atom no registered class holds, so the atom of an unregistered class can be
// given out again: with 0xC000 and 0xC002 taken, the result is 0xC001. Zero means that all 0x4000
// values are in use. The caller holds state.mu until the atom is stored, or two classes could get
// the same one.
ATOM freeClassAtom(const UserState& state) {
  // The counter is wider than an ATOM on purpose: a 16-bit counter would wrap from 0xFFFF to 0 and
  // the loop would not end.
  for (unsigned atom = kFirstClassAtom; atom <= 0xFFFF; ++atom) {
    bool used = false;
    for (const auto& entry : state.classes) used = used || entry.second.atom == atom;
    if (!used) return static_cast<ATOM>(atom);
  }
  return 0;
}

// Common path of both registration functions. It checks the arguments and folds the name before
// taking the lock, then tests for a duplicate, picks an atom and inserts under one hold of
// state.mu, so that two threads registering the same name cannot both succeed. The name is copied,
// so the caller's string need not outlive the call.
ATOM registerClass(const WNDCLASSEXW& wc) {
  // A negative cbWndExtra must be stopped here, because insertWindow casts it to size_t and would
  // ask for an enormous buffer.
  if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || wc.cbWndExtra < 0 || wc.cbClsExtra < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const size_t length = wideLength(wc.lpszClassName);
  if (length == 0 || length > kMaxAtomName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string key = FoldText(std::u16string_view(wc.lpszClassName, length));
  UserState& state = userState();
  std::lock_guard<std::mutex> lock(state.mu);
  if (state.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  const ATOM atom = freeClassAtom(state);
  if (!atom) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  WindowClass& cls = state.classes[std::move(key)];
  cls.atom = atom;
  cls.name.assign(wc.lpszClassName, length);
  cls.style = wc.style;
  cls.proc = wc.lpfnWndProc;
  cls.wndExtra = wc.cbWndExtra;
  cls.instance = wc.hInstance;
  return atom;
}

// Balances the increment in CreateWindowExW; called with state.mu held whenever a window leaves
// the table. Atoms are unique among registered classes, so at most one count changes.
void releaseClassUse(UserState& state, ATOM atom) {
  for (auto& entry : state.classes) {
    if (entry.second.atom == atom && entry.second.windowCount > 0) --entry.second.windowCount;
  }
}

// Removes the entry after its procedure has seen the last message.
void eraseWindow(HWND hwnd) {
  UserState& state = userState();
  std::lock_guard<std::mutex> lock(state.mu);
  auto entry = state.windows.find(hwnd);
  // The entry may already be gone, for example when a procedure destroys its window during
  // WM_NCCREATE and then returns FALSE. Leaving here keeps the class count from being lowered
  // twice for one window.
  if (entry == state.windows.end()) return;
  releaseClassUse(state, entry->second.classAtom);
  state.windows.erase(entry);
}

// Builds the record and adds it under a fresh handle, with state.mu held by the caller. The
// procedure is copied from the class, so replacing it later for one window leaves the class and
// its other windows alone. The class's window count is left to the caller.
HWND insertWindow(UserState& state, std::shared_ptr<ThreadQueue> queue, const WindowClass& cls, DWORD exStyle,
                  DWORD style, HWND parent, HMENU menu, HINSTANCE instance) {
  WindowRecord record;
  record.queue = std::move(queue);
  record.classAtom = cls.atom;
  record.proc = cls.proc;
  record.instance = instance;
  record.parent = parent;
  record.style = style;
  record.exStyle = exStyle;
  // The menu argument carries the child identifier for a WS_CHILD window; for other windows it is
  // a real menu, which is ignored, and the id starts at 0.
  record.id = (style & WS_CHILD) ? reinterpret_cast<LONG_PTR>(menu) : 0;
  record.extra.assign(static_cast<size_t>(cls.wndExtra), 0);
  const HWND hwnd = newWindowHandle(state);
  state.windows.emplace(hwnd, std::move(record));
  return hwnd;
}

// Copies out the LONG_PTR at a byte offset into the extra bytes, and fails unless the whole value
// fits. With 16 extra bytes and an 8-byte LONG_PTR, offsets 0 to 8 are accepted and 9 is not.
// memcpy is used because the offset need not be aligned.
bool readExtra(const WindowRecord& window, int index, LONG_PTR* value) {
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > window.extra.size()) return false;
  std::memcpy(value, window.extra.data() + index, sizeof(LONG_PTR));
  return true;
}

// Finds the long value at `index`, or null when the index names none.
LONG_PTR* longValue(WindowRecord& window, int index) {
  switch (index) {
    case GWLP_USERDATA:
      return &window.userData;
    case GWLP_ID:
      return &window.id;
    default:
      return nullptr;
  }
}

}  // namespace

// The pointer leads into the table and must not be kept past the release of state.mu, since the
// owning thread may erase the entry right after.
WindowRecord* findWindow(UserState& state, HWND hwnd) {
  auto entry = state.windows.find(hwnd);
  return entry == state.windows.end() ? nullptr : &entry->second;
}

WindowRecord* findWindowOrFail(UserState& state, HWND hwnd) {
  WindowRecord* window = findWindow(state, hwnd);
  if (!window) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return window;
}

LRESULT invokeWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
  // A class can be registered with a null procedure. Its windows then answer 0 to WM_NCCREATE,
  // which CreateWindowExW takes as a refusal.
  if (!proc) return 0;
  try {
    return proc(hwnd, message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

// The procedure must not be null. DispatchMessageW keeps to this by coming here only for a
// WM_TIMER whose lParam is non-zero.
void invokeTimerProc(TIMERPROC proc, HWND hwnd, UINT_PTR id) noexcept {
  try {
    proc(hwnd, WM_TIMER, id, GetTickCount());
  } catch (...) {
  }
}

// Looks up the procedure under the lock but calls it after release, because procedures call back
// into functions that take the same non-recursive mutex. The lookup is repeated for each message,
// so a procedure replaced during WM_NCCREATE already receives WM_CREATE.
LRESULT callWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = nullptr;
  {
    UserState& state = userState();
    std::lock_guard<std::mutex> lock(state.mu);
    WindowRecord* window = findWindow(state, hwnd);
    if (!window) return 0;
    proc = window->proc;
  }
  return invokeWindowProc(proc, hwnd, message, wParam, lParam);
}

// Each removed window also gives up its use of its class; otherwise the class could not be
// unregistered after the thread has gone. erase returns the next entry, which keeps the loop valid
// while it removes.
void forgetWindowsOf(UserState& state, const ThreadQueue* queue) {
  for (auto entry = state.windows.begin(); entry != state.windows.end();) {
    if (entry->second.queue.get() == queue) {
      releaseClassUse(state, entry->second.classAtom);
      entry = state.windows.erase(entry);
    } else {
      ++entry;
    }
  }
}

}  // namespace orv::platform::user

using namespace orv::platform::user;

ORV_PLATFORM_API ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpWndClass) {
  return noThrow<ATOM>(0, [&]() -> ATOM {
    if (!lpWndClass || lpWndClass->cbSize != sizeof(WNDCLASSEXW)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    return registerClass(*lpWndClass);
  });
}

ORV_PLATFORM_API ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass) {
  return noThrow<ATOM>(0, [&]() -> ATOM {
    if (!lpWndClass) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    // Zeroing first leaves hIconSm, which WNDCLASSW lacks, null.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = lpWndClass->style;
    wc.lpfnWndProc = lpWndClass->lpfnWndProc;
    wc.cbClsExtra = lpWndClass->cbClsExtra;
    wc.cbWndExtra = lpWndClass->cbWndExtra;
    wc.hInstance = lpWndClass->hInstance;
    wc.hIcon = lpWndClass->hIcon;
    wc.hCursor = lpWndClass->hCursor;
    wc.hbrBackground = lpWndClass->hbrBackground;
    wc.lpszMenuName = lpWndClass->lpszMenuName;
    wc.lpszClassName = lpWndClass->lpszClassName;
    return registerClass(wc);
  });
}

ORV_PLATFORM_API BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE /*hInstance*/) {
  return noThrow<BOOL>(FALSE, [&]() -> BOOL {
    UserState& state = userState();
    std::lock_guard<std::mutex> lock(state.mu);
    WindowClass* cls = findClass(state, lpClassName);
    if (!cls) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return FALSE;
    }
    // Live windows refer to their class by atom. Refusing here keeps that atom from passing to
    // another class while a window still counts against it.
    if (cls->windowCount > 0) {
      SetLastError(ERROR_CLASS_HAS_WINDOWS);
      return FALSE;
    }
    // The key is rebuilt from the stored name, since lpClassName may be an atom. It is the same
    // folding registerClass used, so it finds the same entry; cls dangles afterwards.
    state.classes.erase(orv::FoldText(cls->name));
    return TRUE;
  });
}

// Inserts the window first and then calls its procedure with no lock held, so the handle already
// works inside WM_NCCREATE and WM_CREATE. The procedure can therefore also destroy the window
// before this function returns.
ORV_PLATFORM_API HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName,
                                             DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                             HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                             LPVOID lpParam) {
  return noThrow<HWND>(nullptr, [&]() -> HWND {
    HWND hwnd = nullptr;
    auto queue = currentQueue();  // outside the lock: a first use registers the queue
    {
      UserState& state = userState();
      std::lock_guard<std::mutex> lock(state.mu);
      WindowClass* cls = findClass(state, lpClassName);
      if (!cls) {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
      }
      // HWND_MESSAGE is a marker rather than a window in the table, so it must skip the lookup.
      // The parent may belong to another thread.
      if (hWndParent && hWndParent != HWND_MESSAGE && !findWindow(state, hWndParent)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      hwnd = insertWindow(state, std::move(queue), *cls, dwExStyle, dwStyle, hWndParent, hMenu, hInstance);
      // Counted after the insertion, so that an allocation failure in insertWindow does not leave
      // a use that nothing would release.
      ++cls->windowCount;
    }

    // Lives on this stack frame: a procedure may use the pointer during the two creation messages
    // but must copy what it wants to keep.
    CREATESTRUCTW cs{};
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.cy = nHeight;
    cs.cx = nWidth;
    cs.y = Y;
    cs.x = X;
    cs.style = static_cast<LONG>(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
    const LPARAM createParam = reinterpret_cast<LPARAM>(&cs);

    // A procedure refuses creation with FALSE to WM_NCCREATE or -1 to WM_CREATE.
    if (!callWindowProc(hwnd, WM_NCCREATE, 0, createParam)) {
      // WM_CREATE was not sent, so there is no matching WM_DESTROY. The entry goes last because
      // callWindowProc finds the procedure through it.
      callWindowProc(hwnd, WM_NCDESTROY, 0, 0);
      eraseWindow(hwnd);
      return nullptr;
    }
    // If the window was destroyed during WM_NCCREATE, the lookup fails and yields 0, not -1, and
    // the IsWindow test below reports the failure. An exception in the procedure also yields 0, so
    // here it counts as acceptance, whereas in WM_NCCREATE it counts as refusal.
    if (callWindowProc(hwnd, WM_CREATE, 0, createParam) == -1) {
      DestroyWindow(hwnd);
      return nullptr;
    }
    return IsWindow(hwnd) ? hwnd : nullptr;  // the procedure may have destroyed it already
  });
}

// Marks the window and drops its pending messages and timers under the locks, then releases them
// to call the procedure. The record stays in the table until both destruction messages have run,
// so the handle still answers inside them.
ORV_PLATFORM_API BOOL WINAPI DestroyWindow(HWND hWnd) {
  return noThrow<BOOL>(FALSE, [&]() -> BOOL {
    std::vector<HWND> children;
    auto queue = currentQueue();
    {
      UserState& state = userState();
      std::lock_guard<std::mutex> lock(state.mu);
      WindowRecord* window = findWindowOrFail(state, hWnd);
      if (!window) return FALSE;
      // The owner is checked before anything changes, so a refused call from another thread leaves
      // the window as it was.
      if (window->queue != queue) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
      if (window->destroying) return TRUE;  // called again from its own WM_DESTROY
      window->destroying = true;
      {
        // From here on nothing new is posted to it; what is queued for it is dropped.
        std::lock_guard<std::mutex> queueLock(window->queue->mu);
        auto& posted = window->queue->posted;
        posted.erase(
            std::remove_if(posted.begin(), posted.end(), [hWnd](const MSG& m) { return m.hwnd == hWnd; }),
            posted.end());
        dropWindowTimers(*window->queue, hWnd);
      }
      // Children on this thread go with it; those of other threads stay, with a stale parent.
      for (auto& entry : state.windows) {
        if (entry.second.parent == hWnd && !entry.second.destroying && entry.second.queue == window->queue)
          children.push_back(entry.first);
      }
    }
    callWindowProc(hWnd, WM_DESTROY, 0, 0);
    // The handles were collected beforehand because the table can change while procedures run. A
    // child that the parent's WM_DESTROY handler already destroyed just fails its lookup, and
    // since handles are not reused the call cannot hit a newer window.
    for (HWND child : children) DestroyWindow(child);
    callWindowProc(hWnd, WM_NCDESTROY, 0, 0);
    eraseWindow(hWnd);
    return TRUE;
  });
}

ORV_PLATFORM_API LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM /*wParam*/, LPARAM /*lParam*/) {
  switch (Msg) {
    case WM_NCCREATE:
      // CreateWindowExW abandons the window on 0, so a procedure that passes WM_NCCREATE on to
      // this default needs TRUE for creation to go ahead.
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    default:
      return 0;
  }
}

ORV_PLATFORM_API BOOL WINAPI IsWindow(HWND hWnd) {
  UserState& state = userState();
  std::lock_guard<std::mutex> lock(state.mu);
  return findWindow(state, hWnd) ? TRUE : FALSE;
}

ORV_PLATFORM_API DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  UserState& state = userState();
  std::lock_guard<std::mutex> lock(state.mu);
  WindowRecord* window = findWindowOrFail(state, hWnd);
  if (!window) return 0;
  // Every window in the table belongs to this process, so its own id is the answer.
  if (lpdwProcessId) *lpdwProcessId = GetCurrentProcessId();
  return window->queue->threadId;
}

ORV_PLATFORM_API LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
  UserState& state = userState();
  std::lock_guard<std::mutex> lock(state.mu);
  WindowRecord* window = findWindowOrFail(state, hWnd);
  if (!window) return 0;
  LONG_PTR value = 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(window->instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(window->parent);
    case GWL_STYLE:
      // Going through LONG keeps the sign: with a 32-bit LONG and a 64-bit LONG_PTR, style
      // 0x80000000 comes back as 0xFFFFFFFF80000000.
      return static_cast<LONG_PTR>(static_cast<LONG>(window->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(window->exStyle));
    default:
      // The named indexes are negative and the extra bytes start at offset 0, so the two lookups
      // cannot overlap. A stored 0 is returned without touching the last error, which is what
      // tells it from a failure.
      if (LONG_PTR* slot = longValue(*window, nIndex)) return *slot;
      if (readExtra(*window, nIndex, &value)) return value;
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

ORV_PLATFORM_API LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  UserState& state = userState();
  std::lock_guard<std::mutex> lock(state.mu);
  WindowRecord* window = findWindowOrFail(state, hWnd);
  if (!window) return 0;
  LONG_PTR previous = 0;
  if (nIndex == GWLP_WNDPROC) {
    previous = reinterpret_cast<LONG_PTR>(window->proc);
    // Takes effect from the next lookup; a call already under way, or one whose procedure has
    // already been copied out of the record, still runs the old procedure.
    window->proc = reinterpret_cast<WNDPROC>(dwNewLong);
    return previous;
  }
  if (LONG_PTR* slot = longValue(*window, nIndex)) {
    previous = *slot;
    *slot = dwNewLong;
    return previous;
  }
  // This read both fetches the old value and proves that the offset is in range for the write
  // below.
  if (readExtra(*window, nIndex, &previous)) {
    std::memcpy(window->extra.data() + nIndex, &dwNewLong, sizeof(LONG_PTR));
    return previous;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}
