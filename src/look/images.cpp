// The key bar's pictures: loading at creation, recolouring to the system's
// button colours, the palette for 8-bit displays, the marker and mask
// device contexts, and their release.
#include "../core/keybar_int.h"
#include "gdi_raii.h"
#include "packed_image.h"

COLORREF g_clrFace;
COLORREF g_clrShadow;

// The greys every button resource carries where the system colours belong.
constexpr COLORREF kResourceFace = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kResourceShadow = RGB(0x80, 0x80, 0x80);

constexpr int kPaletteEntries = 16;

// Resource ids, by size class: [0] normal, [1] small.
constexpr WORD kFirstButtonId[2] = {210, 222};
constexpr WORD kEditBaseId[2] = {214, 226};
constexpr WORD kOneRowBaseId = 240;
constexpr WORD kThumbId[2] = {203, 237};
constexpr WORD kKeySelId[2] = {207, 220};
constexpr WORD kKeyId[2] = {208, 221};
constexpr WORD kMaskOutId[2] = {205, 235};
constexpr WORD kMaskInId[2] = {206, 236};

// Offsets from the edit base of buttons 4 to 8; open end skips the reverse image.
constexpr int kEditOffsets[5] = {0, 1, 2, 3, 4};
constexpr int kEditOffsetsOpenEnd[4] = {0, 1, 3, 4};

static SIZE_T RowBytes(const BITMAPINFOHEADER *bi)
{
    return ((static_cast<SIZE_T>(bi->biWidth) * bi->biBitCount + 31) / 32) * 4;
}

static SIZE_T PackedSize(const BITMAPINFOHEADER *bi)
{
    return bi->biSize + 4 * static_cast<SIZE_T>(ColourCount(bi)) + RowBytes(bi) * bi->biHeight;
}

static PACKEDIMAGE LoadPackedImage(WORD id)
{
    HRSRC res = FindResourceA(g_hInst, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
    if (!res)
        return nullptr;
    HGLOBAL data = LoadResource(g_hInst, res);
    if (!data)
        return nullptr;
    PACKEDIMAGE image = nullptr;
    const auto *src = static_cast<const BITMAPINFOHEADER *>(LockResource(data));
    DWORD available = SizeofResource(g_hInst, res);
    // Only a bottom-up image whose rows all lie inside the resource is copied.
    if (src && available >= sizeof(BITMAPINFOHEADER) && src->biSize >= sizeof(BITMAPINFOHEADER) && src->biWidth > 0 &&
        src->biHeight > 0 && PackedSize(src) <= available) {
        SIZE_T size = PackedSize(src);
        image = static_cast<PACKEDIMAGE>(BlockAlloc(size));
        if (image)
            CopyMemory(image, src, size);
    }
    FreeResource(data);
    return image;
}

static bool SameRgb(const RGBQUAD &q, COLORREF c)
{
    return q.rgbRed == GetRValue(c) && q.rgbGreen == GetGValue(c) && q.rgbBlue == GetBValue(c);
}

static void SetRgb(RGBQUAD &q, COLORREF c)
{
    q.rgbRed = GetRValue(c);
    q.rgbGreen = GetGValue(c);
    q.rgbBlue = GetBValue(c);
}

// Each entry is judged by the colour it had before this pass: a face entry
// that takes a face colour equal to the old shadow stays a face entry.
static void RecolourImage(PACKEDIMAGE image, COLORREF faceOld, COLORREF shadowOld)
{
    int n = ColourCount(image);
    if (n == 0)
        return;
    RGBQUAD *table = ColourTable(image);
    for (int i = 0; i < n; i++) {
        if (SameRgb(table[i], faceOld))
            SetRgb(table[i], g_clrFace);
        else if (SameRgb(table[i], shadowOld))
            SetRgb(table[i], g_clrShadow);
    }
}

static void ReadSystemColours()
{
    g_clrFace = GetSysColor(COLOR_BTNFACE);
    g_clrShadow = GetSysColor(COLOR_BTNSHADOW);
}

static BOOL LoadButton(KEYBARSTATE *st, int index, WORD id)
{
    st->btnDib[index] = LoadPackedImage(id);
    if (!st->btnDib[index])
        return FALSE;
    RecolourImage(st->btnDib[index], st->clrFaceOld, st->clrShadowOld);
    return TRUE;
}

static BOOL LoadImages(KEYBARSTATE *st, BOOL small, BOOL openEnd)
{
    st->clrFaceOld = kResourceFace;
    st->clrShadowOld = kResourceShadow;
    ReadSystemColours();

    int set = small ? 1 : 0;
    for (int i = 0; i < 4; i++) {
        if (!LoadButton(st, i, static_cast<WORD>(kFirstButtonId[set] + i)))
            return FALSE;
    }
    WORD base = st->oneRow ? kOneRowBaseId : kEditBaseId[set];
    const int *offsets = openEnd ? kEditOffsetsOpenEnd : kEditOffsets;
    int edits = openEnd ? 4 : 5;
    for (int k = 0; k < edits; k++) {
        if (!LoadButton(st, 4 + k, static_cast<WORD>(base + offsets[k])))
            return FALSE;
    }
    st->clrFaceOld = g_clrFace;
    st->clrShadowOld = g_clrShadow;

    st->thumbDib = LoadPackedImage(kThumbId[set]);
    return st->thumbDib != nullptr;
}

// From button 0's colour table as recoloured now; it is never rebuilt.
static BOOL MakePalette(KEYBARSTATE *st)
{
    PACKEDIMAGE image = st->btnDib[BTN_PREVFRAME];
    if (!image)
        return FALSE;
    auto *lp = static_cast<LOGPALETTE *>(BlockAlloc(sizeof(LOGPALETTE) + (kPaletteEntries - 1) * sizeof(PALETTEENTRY)));
    if (!lp)
        return FALSE;
    lp->palVersion = 0x300;
    lp->palNumEntries = kPaletteEntries;
    int n = ColourCount(image);
    const RGBQUAD *table = ColourTable(image);
    for (int i = 0; i < kPaletteEntries && i < n; i++) {
        lp->palPalEntry[i].peRed = table[i].rgbRed;
        lp->palPalEntry[i].peGreen = table[i].rgbGreen;
        lp->palPalEntry[i].peBlue = table[i].rgbBlue;
        lp->palPalEntry[i].peFlags = 0;
    }
    st->hPalette = CreatePalette(lp);
    BlockFree(lp);
    return st->hPalette != nullptr;
}

static BOOL LoadMarker(HINSTANCE module, HDC hdc, WORD id, MEMBITMAP *m)
{
    return LoadMemoryBitmap(m, hdc, LoadBitmapA(module, MAKEINTRESOURCEA(id)));
}

static BOOL LoadMarkers(HINSTANCE module, HDC hdc, KEYBARSTATE *st, BOOL small)
{
    int set = small ? 1 : 0;
    return LoadMarker(module, hdc, kKeySelId[set], &st->keySel) && LoadMarker(module, hdc, kKeyId[set], &st->key) &&
           LoadMarker(module, hdc, kMaskOutId[set], &st->maskOut) &&
           LoadMarker(module, hdc, kMaskInId[set], &st->maskIn);
}

// The marker and mask pixels, read once so that the strip is composed
// without a transfer per marker. They are read through the picture's own DC
// as the marker draw would read them: a monochrome mask turns black and
// white by the default colours of the DC it is copied into. Off a
// true-colour display the strip is drawn marker by marker instead.
static void ReadMarkerPixels(KEYBARSTATE *st)
{
    PICTURE &p = st->picture;
    MARKERPIXELS &m = st->markerPixels;
    int h = MarkerHeight(st);
    if (!p.pixels || p.width < kMarkerWidth || p.height < h)
        return;
    constexpr int kKey = 0, kKeySel = 1, kOut = 2, kIn = 3;
    HDC from[4] = {st->key.dc, st->keySel.dc, st->maskOut.dc, st->maskIn.dc};
    DWORD pix[4][kMarkerWidth * kMarkerWidth];
    for (int k = 0; k < 4; k++) {
        BitBlt(p.mem.dc, 0, 0, kMarkerWidth, h, from[k], 0, 0, SRCCOPY);
        GdiFlush();
        for (int r = 0; r < h; r++)
            for (int c = 0; c < kMarkerWidth; c++)
                pix[k][r * kMarkerWidth + c] = p.pixels[r * p.width + c];
    }
    RECT corner = {0, 0, kMarkerWidth, h};
    FillRect(p.mem.dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    constexpr DWORD kColour = 0xFFFFFF;
    m.hide = TRUE;
    m.binary = TRUE;
    for (int r = 0; r < h; r++) {
        m.cover[r] = 0;
        for (int c = 0; c < kMarkerWidth; c++) {
            int i = r * kMarkerWidth + c;
            DWORD in = pix[kIn][i] & kColour;
            m.marker[0][i] = pix[kKey][i] & pix[kOut][i];
            m.marker[1][i] = pix[kKeySel][i] & pix[kOut][i];
            m.maskIn[i] = pix[kIn][i];
            if (pix[kIn][i] & pix[kOut][i])
                m.hide = FALSE;
            if (in == 0)
                m.cover[r] = static_cast<WORD>(m.cover[r] | (1u << c));
            else if (in != kColour || (m.marker[0][i] & kColour) || (m.marker[1][i] & kColour))
                m.binary = FALSE;
        }
    }
    m.ready = TRUE;
}

// The sheet's pixels are those a draw of each image into the picture would
// give. Off true colour there is none, and images are drawn from their packed form.
BOOL LoadImageSheet(KEYBARSTATE *st)
{
    IMAGESHEET &sh = st->sheet;
    if (st->displayBits < 24)
        return TRUE;
    if (!st->picture.mem.dc)
        return FALSE;
    PACKEDIMAGE images[kButtonCount + 1];
    LONG w = 0, h = 0;
    for (int i = 0; i <= kButtonCount; i++) {
        images[i] = i < kButtonCount ? st->btnDib[i] : st->thumbDib;
        sh.left[i] = w;
        if (images[i]) {
            w += images[i]->biWidth;
            if (images[i]->biHeight > h)
                h = images[i]->biHeight;
        }
    }
    if (!sh.mem.dc) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = w > 0 ? w : 1;
        bi.bmiHeader.biHeight = -(h > 0 ? h : 1);
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        HBITMAP bmp = CreateDIBSection(st->picture.mem.dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!LoadMemoryBitmap(&sh.mem, st->picture.mem.dc, bmp) || !bits) {
            ReleaseImageSheet(st);
            return FALSE;
        }
        sh.pixels = static_cast<DWORD *>(bits);
        sh.width = bi.bmiHeader.biWidth;
        sh.height = -bi.bmiHeader.biHeight;
    }
    for (int i = 0; i <= kButtonCount; i++) {
        PACKEDIMAGE image = images[i];
        if (image)
            StretchDIBits(sh.mem.dc, sh.left[i], 0, image->biWidth, image->biHeight, 0, 0, image->biWidth,
                          image->biHeight, ImagePixels(image), reinterpret_cast<const BITMAPINFO *>(image),
                          DIB_RGB_COLORS, SRCCOPY);
    }
    GdiFlush();
    return TRUE;
}

void ReleaseImageSheet(KEYBARSTATE *st)
{
    ReleaseMemoryBitmap(&st->sheet.mem);
    st->sheet.pixels = nullptr;
    st->sheet.width = st->sheet.height = 0;
}

// A failure leaves what was made in the record; the destroy sequence frees it.
BOOL CreateAppearance(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    RECT client;
    GetClientRect(hwnd, &client);
    st->isSmall = client.bottom < 43;
    st->displayBits = GetDeviceCaps(hdc, PLANES) * GetDeviceCaps(hdc, BITSPIXEL);
    if (!LoadImages(st, st->isSmall, st->openEnd))
        return FALSE;
    if (!MakePalette(st))
        return FALSE;
    if (!LoadMarkers(g_hInst, hdc, st, st->isSmall))
        return FALSE;
    LayoutButtons(hwnd, st->btnRect, st->openEnd, st);
    LayoutSlider(hwnd, st);
    if (!LoadPicture(hwnd, hdc, st))
        return FALSE;
    ReadMarkerPixels(st);
    return LoadImageSheet(st);
}

// Each key bar compares against the colours its own images carry, so every
// key bar follows the change, whichever handles it first.
void KeyBarColourChange(HWND hwnd, KEYBARSTATE *st)
{
    ReadSystemColours();
    for (PACKEDIMAGE image : st->btnDib)
        RecolourImage(image, st->clrFaceOld, st->clrShadowOld);
    st->clrFaceOld = g_clrFace;
    st->clrShadowOld = g_clrShadow;
    if (!LoadImageSheet(st))
        ReleaseImageSheet(st);
    // The images changed under whatever the picture shows of them.
    for (LONG &band : st->picture.shownBand)
        band = 0;
    for (LONG &band : st->picture.paintBand)
        band = 0;
    PictureDraw draw(hwnd, st);
    if (draw.dc())
        DrawButtons(draw.dc(), st);
}

void ReleaseImages(KEYBARSTATE *st)
{
    ReleaseImageSheet(st);
    ReleasePicture(st);
    st->markerPixels.ready = FALSE;
    ReleaseMemoryBitmap(&st->keySel);
    ReleaseMemoryBitmap(&st->key);
    if (st->hPalette) {
        DeleteObject(st->hPalette);
        st->hPalette = nullptr;
    }
    ReleaseMemoryBitmap(&st->maskOut);
    ReleaseMemoryBitmap(&st->maskIn);
    for (PACKEDIMAGE &image : st->btnDib) {
        BlockFree(image);
        image = nullptr;
    }
    BlockFree(st->thumbDib);
    st->thumbDib = nullptr;
}
