// Scoped GDI objects for one drawing step. Declare the object before the
// selection that uses it: the selection is undone first, then the object
// is deleted, which is the only order GDI accepts.
#pragma once

#include <windows.h>

// A pen, brush or bitmap made for this step, deleted at its end.
template <typename Handle> class GdiObject {
public:
    explicit GdiObject(Handle h) : h_(h) {}
    ~GdiObject()
    {
        if (h_)
            DeleteObject(h_);
    }
    GdiObject(const GdiObject &) = delete;
    GdiObject &operator=(const GdiObject &) = delete;
    Handle get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    Handle h_;
};

using ScopedPen = GdiObject<HPEN>;
using ScopedBrush = GdiObject<HBRUSH>;
using ScopedBitmap = GdiObject<HBITMAP>;
using ScopedRegion = GdiObject<HRGN>;

// A memory device context made for this step.
class ScopedMemDC {
public:
    explicit ScopedMemDC(HDC compatibleWith) : h_(CreateCompatibleDC(compatibleWith)) {}
    ~ScopedMemDC()
    {
        if (h_)
            DeleteDC(h_);
    }
    ScopedMemDC(const ScopedMemDC &) = delete;
    ScopedMemDC &operator=(const ScopedMemDC &) = delete;
    HDC get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }

private:
    HDC h_;
};

// An object selected into a device context; the displaced one goes back at
// the end. Selecting nothing (a failed creation) selects nothing.
class Selection {
public:
    Selection(HDC hdc, HGDIOBJ obj) : hdc_(hdc), old_(obj ? SelectObject(hdc, obj) : nullptr) {}
    ~Selection()
    {
        if (old_)
            SelectObject(hdc_, old_);
    }
    Selection(const Selection &) = delete;
    Selection &operator=(const Selection &) = delete;

private:
    HDC hdc_;
    HGDIOBJ old_;
};

// A palette selected as a background palette and realised; the previous
// one goes back, also as a background palette.
class PaletteSelection {
public:
    PaletteSelection(HDC hdc, HPALETTE pal) : hdc_(hdc), old_(pal ? SelectPalette(hdc, pal, TRUE) : nullptr)
    {
        if (old_)
            RealizePalette(hdc);
    }
    ~PaletteSelection()
    {
        if (old_)
            SelectPalette(hdc_, old_, TRUE);
    }
    PaletteSelection(const PaletteSelection &) = delete;
    PaletteSelection &operator=(const PaletteSelection &) = delete;

private:
    HDC hdc_;
    HPALETTE old_;
};
