// Pictures for the appearance tests: the control's bitmap resources read as
// stored in the DLL, and a window's client area read back from its device
// context.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "capture.h"

namespace kbtest {

// The control's DLL, loaded once for the program (a test that creates no
// window does not bind to it at start).
inline HMODULE KeyBarModule()
{
    static HMODULE module = LoadLibraryA("tovexgx.dll");
    return module;
}

// A bitmap resource exactly as the DLL holds it: header, table, rows.
struct ResourceImage {
    const BITMAPINFOHEADER *bi = nullptr;
    DWORD size = 0;

    bool Load(HMODULE module, int id)
    {
        bi = nullptr;
        size = 0;
        HRSRC res = FindResourceA(module, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
        if (!res)
            return false;
        HGLOBAL data = LoadResource(module, res);
        if (!data)
            return false;
        bi = static_cast<const BITMAPINFOHEADER *>(LockResource(data));
        size = SizeofResource(module, res);
        return bi != nullptr;
    }
    int Width() const { return bi->biWidth; }
    int Height() const { return bi->biHeight; }
    int Entries() const
    {
        if (bi->biClrUsed)
            return static_cast<int>(bi->biClrUsed);
        return 1 << bi->biBitCount;
    }
    int RowBytes() const { return ((bi->biWidth * bi->biBitCount + 31) / 32) * 4; }
    const RGBQUAD *Table() const
    {
        return reinterpret_cast<const RGBQUAD *>(reinterpret_cast<const BYTE *>(bi) + bi->biSize);
    }
    const BYTE *Rows() const { return reinterpret_cast<const BYTE *>(Table() + Entries()); }
    // y counts from the top of the picture; the rows are stored bottom-up.
    int IndexAt(int x, int y) const
    {
        const BYTE *row = Rows() + static_cast<size_t>(Height() - 1 - y) * RowBytes();
        int bpp = bi->biBitCount;
        int bit = x * bpp;
        int byte = row[bit / 8];
        int shift = 8 - bpp - bit % 8;
        return (byte >> shift) & ((1 << bpp) - 1);
    }
    COLORREF Entry(int i) const { return RGB(Table()[i].rgbRed, Table()[i].rgbGreen, Table()[i].rgbBlue); }
    COLORREF ColourAt(int x, int y) const { return Entry(IndexAt(x, y)); }
};

// A window's client area as its device context shows it now.
class Picture {
public:
    explicit Picture(HWND hwnd)
    {
        std::vector<DWORD> p = kbcap::ReadClient(hwnd, &w_, &h_);
        if (p.empty())
            w_ = h_ = 0;  // every pixel then reads as CLR_INVALID
        px_.resize(p.size());
        for (size_t i = 0; i < px_.size(); i++)
            px_[i] = RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF);
    }
    int width() const { return w_; }
    int height() const { return h_; }
    COLORREF At(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= w_ || y >= h_)
            return CLR_INVALID;
        return px_[static_cast<size_t>(y) * w_ + x];
    }

private:
    int w_ = 0, h_ = 0;
    std::vector<COLORREF> px_;
};

inline std::string Hex(COLORREF c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06lX",
                  static_cast<unsigned long>((GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c)));
    return buf;
}

}  // namespace kbtest
