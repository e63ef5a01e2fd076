// What every program that hosts key bars here needs besides keybar.hpp: a
// top-level window to be their parent, and dispatching what is queued.
// Header only; shared by the tests, the picture tool and the benchmark.
#pragma once

#include <windows.h>

namespace kbhost {

// Dispatches what is queued now, without waiting.
inline void Pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
}

// A visible top-level window of class `className` (registered with `proc`
// at the first call), brought to the foreground, with what its creation
// queued dispatched; nullptr on failure.
inline HWND CreateParent(const char *className, WNDPROC proc, const char *title, int w, int h)
{
    HINSTANCE module = GetModuleHandleA(nullptr);
    WNDCLASSA wc{};
    if (!GetClassInfoA(module, className, &wc)) {
        wc.lpfnWndProc = proc;
        wc.hInstance = module;
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = className;
        if (!RegisterClassA(&wc))
            return nullptr;
    }
    HWND hwnd = CreateWindowExA(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr,
                                module, nullptr);
    if (hwnd) {
        SetForegroundWindow(hwnd);
        Pump();
    }
    return hwnd;
}

}  // namespace kbhost
