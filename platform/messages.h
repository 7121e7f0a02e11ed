// Window messages: a queue per thread, windows with a window procedure, and
// the calls that post, peek, translate and dispatch.
#pragma once

#include "platform_api.h"
#include "wintypes.h"

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_USER = 0x0400;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};

// A window that receives messages through its procedure; its messages go to
// the queue of the thread that created it.
PLATFORM_API HWND CreateMessageWindow(WNDPROC procedure, void* userData = nullptr);
PLATFORM_API BOOL DestroyWindow(HWND window);
PLATFORM_API void* GetWindowUserData(HWND window);

// Posts to the window's thread, or to the calling thread when window is none.
PLATFORM_API BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Looks for a message for window (none: any) in the range first..last (both
// 0: any); PM_REMOVE takes it off the queue.
PLATFORM_API BOOL PeekMessageW(MSG* msg, HWND window, UINT first, UINT last, UINT removeFlags);
// No keyboard here, so nothing is translated; returns FALSE.
PLATFORM_API BOOL TranslateMessage(const MSG* msg);
// Calls the window procedure of the message's window; 0 for a thread message.
PLATFORM_API LRESULT DispatchMessageW(const MSG* msg);
