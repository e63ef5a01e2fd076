// The window's device context for one handler, released at the end of its
// scope whichever return ends it, also when a host destroyed the window from
// a notification meanwhile.
#pragma once

#include <windows.h>

class WindowDC {
public:
    explicit WindowDC(HWND hwnd) : hwnd_(hwnd), hdc_(GetDC(hwnd)) {}
    ~WindowDC()
    {
        if (hdc_)
            ReleaseDC(hwnd_, hdc_);
    }
    WindowDC(const WindowDC &) = delete;
    WindowDC &operator=(const WindowDC &) = delete;
    HDC get() const { return hdc_; }
    explicit operator bool() const { return hdc_ != nullptr; }

private:
    HWND hwnd_;
    HDC hdc_;
};
