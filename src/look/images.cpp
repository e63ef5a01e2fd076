// The key bar's pictures: loading at creation, recolouring to the system's
// button colours, the palette for 8-bit displays, the marker and mask
// device contexts, and their release.
#include "../core/keybar_int.h"
#include "gdi_raii.h"
#include "packed_image.h"
#include "../core/window_dc.h"

COLORREF g_clrFace;
COLORREF g_clrShadow;

// The greys every button resource carries where the system colours belong.
constexpr COLORREF kResourceFace = RGB(0xC0, 0xC0, 0xC0);
constexpr COLORREF kResourceShadow = RGB(0x80, 0x80, 0x80);

constexpr int kPaletteEntries = 16;

constexpr UINT kBaseDpi = 96;
// The scales above 1, in quarters, largest first: 3, 2, 1.5 and 1.25.
constexpr int kScaleQuarters[] = {12, 8, 6, 5};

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

// The resource's bytes, checked to be a bottom-up image whose rows all lie
// inside it; entries: the colour-table entries it carries.
static const BITMAPINFOHEADER *FindImage(WORD id, HGLOBAL *data, int (*entries)(const BITMAPINFOHEADER *))
{
    *data = nullptr;
    HRSRC res = FindResourceA(g_hInst, MAKEINTRESOURCEA(id), reinterpret_cast<LPCSTR>(RT_BITMAP));
    if (!res)
        return nullptr;
    *data = LoadResource(g_hInst, res);
    if (!*data)
        return nullptr;
    const auto *src = static_cast<const BITMAPINFOHEADER *>(LockResource(*data));
    DWORD available = SizeofResource(g_hInst, res);
    if (src && available >= sizeof(BITMAPINFOHEADER) && src->biSize >= sizeof(BITMAPINFOHEADER) && src->biWidth > 0 &&
        src->biHeight > 0 &&
        src->biSize + 4 * static_cast<SIZE_T>(entries(src)) + RowBytes(src) * src->biHeight <= available)
        return src;
    return nullptr;
}

static PACKEDIMAGE LoadPackedImage(WORD id)
{
    HGLOBAL data;
    const BITMAPINFOHEADER *src = FindImage(id, &data, ColourCount);
    PACKEDIMAGE image = nullptr;
    if (src) {
        SIZE_T size = PackedSize(src);
        image = static_cast<PACKEDIMAGE>(BlockAlloc(size));
        if (image)
            CopyMemory(image, src, size);
    }
    if (data)
        FreeResource(data);
    return image;
}

// ---- scaled pictures ----------------------------------------------------------
// Above 96 DPI each picture is made once from its 96-DPI image: every pixel
// of the larger one takes the colour of the source pixel under its centre.
// At whole scales that repeats each pixel; at 1.25 and 1.5 some rows and
// columns are repeated and others not. No two colours are ever mixed, so
// every edge stays sharp, the colour table stays (recolouring still works on
// it), and a picture symmetric about an odd middle row or column stays so.
static LONG SourceIndex(LONG j, LONG from, LONG to)
{
    return ((2 * j + 1) * from) / (2 * to);
}

// Entries of any table up to 8 bits a pixel, the masks' 2 as well.
static int TableEntries(const BITMAPINFOHEADER *bi)
{
    if (bi->biBitCount > 8)
        return 0;
    return bi->biClrUsed ? static_cast<int>(bi->biClrUsed) : 1 << bi->biBitCount;
}

static int GetIndex(const BYTE *row, int bits, LONG x)
{
    switch (bits) {
    case 1:
        return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    default:
        return row[x];
    }
}

static void PutIndex(BYTE *row, int bits, LONG x, int v)
{
    switch (bits) {
    case 1:
        row[x >> 3] = static_cast<BYTE>(row[x >> 3] | (v << (7 - (x & 7))));
        break;
    case 4:
        row[x >> 1] = static_cast<BYTE>(row[x >> 1] | (v << ((x & 1) ? 0 : 4)));
        break;
    default:
        row[x] = static_cast<BYTE>(v);
        break;
    }
}

// A stacked image of `states` bands made w wide and each band bandH high,
// with `entries` colours: header, table and rows in one new block.
static BITMAPINFOHEADER *ScaleImage(const BITMAPINFOHEADER *src, int entries, int states, LONG w, LONG bandH)
{
    int bits = src->biBitCount;
    if ((bits != 1 && bits != 4 && bits != 8) || states <= 0 || w <= 0 || bandH <= 0)
        return nullptr;
    LONG srcBand = src->biHeight / states;
    if (srcBand <= 0)
        return nullptr;
    BITMAPINFOHEADER head = *src;
    head.biWidth = w;
    head.biHeight = bandH * states;
    head.biSizeImage = 0;
    SIZE_T table = 4 * static_cast<SIZE_T>(entries);
    SIZE_T size = src->biSize + table + RowBytes(&head) * head.biHeight;
    auto *image = static_cast<BITMAPINFOHEADER *>(BlockAlloc(size));
    if (!image)
        return nullptr;
    CopyMemory(image, src, src->biSize + table);
    *image = head;
    const BYTE *from = reinterpret_cast<const BYTE *>(src) + src->biSize + table;
    BYTE *to = reinterpret_cast<BYTE *>(image) + src->biSize + table;
    // Rows are counted from the top of each band, as the picture shows them.
    for (LONG y = 0; y < head.biHeight; y++) {
        LONG band = y / bandH, sy = band * srcBand + SourceIndex(y % bandH, srcBand, bandH);
        const BYTE *srow = from + RowBytes(src) * (src->biHeight - 1 - sy);
        BYTE *drow = to + RowBytes(&head) * (head.biHeight - 1 - y);
        for (LONG x = 0; x < w; x++)
            PutIndex(drow, bits, x, GetIndex(srow, bits, SourceIndex(x, src->biWidth, w)));
    }
    return image;
}

// A button or thumb image at the key bar's scale; at scale 1 the resource as it is.
static PACKEDIMAGE LoadScaledImage(const KEYBARSTATE *st, WORD id, int states)
{
    PACKEDIMAGE image = LoadPackedImage(id);
    if (!image || ScaleQuarters(st) == kUnitScale)
        return image;
    PACKEDIMAGE scaled =
        ScaleImage(image, ColourCount(image), states, Scaled(st, image->biWidth), Scaled(st, image->biHeight / states));
    BlockFree(image);
    return scaled;
}

// A marker or mask bitmap at the key bar's scale, of the display's format as
// LoadBitmap makes it (monochrome for a two-colour image).
static HBITMAP LoadScaledBitmap(const KEYBARSTATE *st, HDC hdc, WORD id)
{
    HGLOBAL data;
    const BITMAPINFOHEADER *src = FindImage(id, &data, TableEntries);
    BITMAPINFOHEADER *image = src ? ScaleImage(src, TableEntries(src), 1, MarkerWidth(st), MarkerHeight(st)) : nullptr;
    if (data)
        FreeResource(data);
    if (!image)
        return nullptr;
    LONG w = image->biWidth, h = image->biHeight;
    HBITMAP bmp = image->biBitCount == 1 ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(hdc, w, h);
    const BYTE *pixels = reinterpret_cast<const BYTE *>(image) + image->biSize + 4 * TableEntries(image);
    if (bmp && !SetDIBits(hdc, bmp, 0, h, pixels, reinterpret_cast<const BITMAPINFO *>(image), DIB_RGB_COLORS)) {
        DeleteObject(bmp);
        bmp = nullptr;
    }
    BlockFree(image);
    return bmp;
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
    st->btnDib[index] = LoadScaledImage(st, id, 3);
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

    st->thumbDib = LoadScaledImage(st, kThumbId[set], 2);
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

static BOOL LoadMarker(const KEYBARSTATE *st, HINSTANCE module, HDC hdc, WORD id, MEMBITMAP *m)
{
    HBITMAP bmp =
        ScaleQuarters(st) == kUnitScale ? LoadBitmapA(module, MAKEINTRESOURCEA(id)) : LoadScaledBitmap(st, hdc, id);
    return LoadMemoryBitmap(m, hdc, bmp);
}

static BOOL LoadMarkers(HINSTANCE module, HDC hdc, KEYBARSTATE *st, BOOL small)
{
    int set = small ? 1 : 0;
    return LoadMarker(st, module, hdc, kKeySelId[set], &st->keySel) &&
           LoadMarker(st, module, hdc, kKeyId[set], &st->key) &&
           LoadMarker(st, module, hdc, kMaskOutId[set], &st->maskOut) &&
           LoadMarker(st, module, hdc, kMaskInId[set], &st->maskIn);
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
    int w = MarkerWidth(st), h = MarkerHeight(st);
    if (!p.pixels || p.width < w || p.height < h || w > kMaxMarkerWidth || h > kMaxMarkerWidth)
        return;
    constexpr int kKey = 0, kKeySel = 1, kOut = 2, kIn = 3;
    HDC from[4] = {st->key.dc, st->keySel.dc, st->maskOut.dc, st->maskIn.dc};
    NotePictureGdi(st);
    DWORD pix[4][kMaxMarkerWidth * kMaxMarkerWidth];
    for (int k = 0; k < 4; k++) {
        BitBlt(p.mem.dc, 0, 0, w, h, from[k], 0, 0, SRCCOPY);
        GdiFlush();
        for (int r = 0; r < h; r++)
            for (int c = 0; c < w; c++)
                pix[k][r * w + c] = p.pixels[r * p.width + c];
    }
    RECT corner = {0, 0, w, h};
    FillRect(p.mem.dc, &corner, GetSysColorBrush(COLOR_BTNFACE));
    NotePictureGdi(st);
    constexpr DWORD kColour = 0xFFFFFF;
    m.width = w;
    m.hide = TRUE;
    m.binary = TRUE;
    for (int r = 0; r < h; r++) {
        m.cover[r] = 0;
        for (int c = 0; c < w; c++) {
            int i = r * w + c;
            DWORD in = pix[kIn][i] & kColour;
            m.marker[0][i] = pix[kKey][i] & pix[kOut][i];
            m.marker[1][i] = pix[kKeySel][i] & pix[kOut][i];
            m.maskIn[i] = pix[kIn][i];
            if (pix[kIn][i] & pix[kOut][i])
                m.hide = FALSE;
            if (in == 0)
                m.cover[r] |= 1ull << c;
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

// ---- the scale ----------------------------------------------------------------
// The window's DPI: 96 for a thread that is not DPI aware, which the system
// scales as a whole; else the window's own where the system has it, else the
// screen's.
static UINT WindowDpi(HWND hwnd, HDC hdc)
{
    HMODULE user = GetModuleHandleA("user32.dll");
    using ContextFn = HANDLE(WINAPI *)();
    using EqualFn = BOOL(WINAPI *)(HANDLE, HANDLE);
    using DpiFn = UINT(WINAPI *)(HWND);
    auto find = [&](const char *name) {
        return user ? reinterpret_cast<void (*)()>(GetProcAddress(user, name)) : nullptr;
    };
    auto context = reinterpret_cast<ContextFn>(find("GetThreadDpiAwarenessContext"));
    auto equal = reinterpret_cast<EqualFn>(find("AreDpiAwarenessContextsEqual"));
    const HANDLE unaware = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-1));  // DPI_AWARENESS_CONTEXT_UNAWARE
    if (context && equal && equal(context(), unaware))
        return kBaseDpi;
    auto forWindow = reinterpret_cast<DpiFn>(find("GetDpiForWindow"));
    UINT dpi = forWindow ? forWindow(hwnd) : 0;
    if (dpi == 0)
        dpi = static_cast<UINT>(GetDeviceCaps(hdc, LOGPIXELSY));
    return dpi > 0 ? dpi : kBaseDpi;
}

// The smallest client height a scale's layout fits in: the frame of the
// small class inside the window.
static int FittingHeight(int quarters, BOOL oneRow)
{
    int a = ScaleBy(quarters, 12);
    if (oneRow)
        return 2 * a > ScaleBy(quarters, 22) ? 2 * a : ScaleBy(quarters, 22);
    return 3 * a + ScaleBy(quarters, 1);
}

// The largest scale not above dpi / 96 whose layout fits the height; scale 1 always.
static int ChooseScale(UINT dpi, LONG height, BOOL oneRow)
{
    for (int quarters : kScaleQuarters) {
        if (static_cast<UINT>(quarters) * kBaseDpi <= kUnitScale * dpi && height >= FittingHeight(quarters, oneRow))
            return quarters;
    }
    return kUnitScale;
}

// Everything but the palette, which the first images give once.
static BOOL BuildLook(HWND hwnd, HDC hdc, KEYBARSTATE *st, BOOL withPalette)
{
    RECT client;
    GetClientRect(hwnd, &client);
    st->dpi = WindowDpi(hwnd, hdc);
    st->scaleQuarters = ChooseScale(st->dpi, client.bottom, st->oneRow);
    st->isSmall = client.bottom < NormalClassHeight(st);
    st->displayBits = GetDeviceCaps(hdc, PLANES) * GetDeviceCaps(hdc, BITSPIXEL);
    if (!LoadImages(st, st->isSmall, st->openEnd))
        return FALSE;
    if (withPalette && !MakePalette(st))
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

// A failure leaves what was made in the record; the destroy sequence frees it.
BOOL CreateAppearance(HWND hwnd, HDC hdc, KEYBARSTATE *st)
{
    return BuildLook(hwnd, hdc, st, TRUE);
}

// A window moved to a screen of another DPI: the pictures and the layout are
// made again for its size now, into a copy of the record, so that a failure
// leaves the key bar as it was. Keys, frame, button states and the menu stay.
void KeyBarDpiChanged(HWND hwnd, KEYBARSTATE *st)
{
    KeyBarCancelMode(hwnd, FALSE);
    if (st->reentry.depth > 1) {
        OutputDebugStringA("tovexgx: a change of DPI inside another message of the key bar is ignored\n");
        return;
    }
    auto *fresh = static_cast<KEYBARSTATE *>(BlockAlloc(sizeof(KEYBARSTATE)));
    if (!fresh) {
        OutputDebugStringA("tovexgx: no memory for the pictures of a new DPI; the key bar keeps its scale\n");
        return;
    }
    *fresh = *st;
    for (PACKEDIMAGE &image : fresh->btnDib)
        image = nullptr;
    fresh->thumbDib = nullptr;
    fresh->keySel = fresh->key = fresh->maskOut = fresh->maskIn = MEMBITMAP{};
    fresh->markerPixels = MARKERPIXELS{};
    fresh->picture = PICTURE{};
    fresh->sheet = IMAGESHEET{};
    BOOL ok = FALSE;
    {
        WindowDC dc(hwnd);
        ok = dc && BuildLook(hwnd, dc.get(), fresh, FALSE);
    }
    HPALETTE palette = st->hPalette;
    KEYBARSTATE *gone = ok ? st : fresh;
    gone->hPalette = nullptr;
    ReleaseImages(gone);
    if (!ok) {
        st->hPalette = palette;
        BlockFree(fresh);
        OutputDebugStringA("tovexgx: the pictures of a new DPI could not be made; the key bar keeps its scale\n");
        return;
    }
    *st = *fresh;
    st->hPalette = palette;
    BlockFree(fresh);
    ComputeScale(st);
    FillMarkerPositions(st);
    // Where the full paint puts the thumb, so that placing it changes no key.
    PACKEDIMAGE thumb = st->thumbDib;
    LONG x = st->rcTrack.left - ThumbOffset(st) + PixelOffset(st, st->curFrame);
    SetRect(&st->rcThumb, x, st->rcTrack.top, x + thumb->biWidth, st->rcTrack.top + thumb->biHeight / 2);
    PictureDraw draw(hwnd, st);
    if (draw.dc())
        PaintKeyBar(hwnd, draw.dc(), st);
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
