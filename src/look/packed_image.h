// A packed image: header, colour table and bottom-up pixel rows in one block.
#pragma once

#include <windows.h>

// Entries of the colour table; 0 for no image or a depth without a table here.
inline int ColourCount(const BITMAPINFOHEADER *bi)
{
    if (!bi)
        return 0;
    if (bi->biClrUsed && (bi->biBitCount == 4 || bi->biBitCount == 8))
        return static_cast<int>(bi->biClrUsed);
    if (bi->biBitCount == 4)
        return 16;
    if (bi->biBitCount == 8)
        return 256;
    return 0;
}

inline RGBQUAD *ColourTable(BITMAPINFOHEADER *bi)
{
    return reinterpret_cast<RGBQUAD *>(reinterpret_cast<BYTE *>(bi) + bi->biSize);
}

inline const BYTE *ImagePixels(const BITMAPINFOHEADER *bi)
{
    return reinterpret_cast<const BYTE *>(bi) + bi->biSize + 4 * ColourCount(bi);
}
