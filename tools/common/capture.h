// Reads an area of a device context as top-down 32-bit pixels (0x00RRGGBB),
// through a DIB section. Header only; shared by the tests, the picture tool
// and the demo.
#pragma once

#include <windows.h>

#include <vector>

namespace kbcap {

// Empty when the area is empty or the copy fails.
inline std::vector<DWORD> ReadPixels(HDC src, int x, int y, int w, int h)
{
    std::vector<DWORD> pixels;
    if (w <= 0 || h <= 0)
        return pixels;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;  // top-down rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HBITMAP dib = CreateDIBSection(src, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC mem = CreateCompatibleDC(src);
    if (dib && mem && bits) {
        HGDIOBJ old = SelectObject(mem, dib);
        if (BitBlt(mem, 0, 0, w, h, src, x, y, SRCCOPY)) {
            GdiFlush();
            const DWORD *p = static_cast<const DWORD *>(bits);
            pixels.assign(p, p + static_cast<size_t>(w) * h);
        }
        SelectObject(mem, old);
    }
    if (mem)
        DeleteDC(mem);
    if (dib)
        DeleteObject(dib);
    return pixels;
}

// The client area of a window.
inline std::vector<DWORD> ReadClient(HWND hwnd, int *w = nullptr, int *h = nullptr)
{
    RECT rc;
    GetClientRect(hwnd, &rc);
    HDC hdc = GetDC(hwnd);
    std::vector<DWORD> pixels = ReadPixels(hdc, 0, 0, rc.right, rc.bottom);
    ReleaseDC(hwnd, hdc);
    if (w)
        *w = rc.right;
    if (h)
        *h = rc.bottom;
    return pixels;
}

}  // namespace kbcap
