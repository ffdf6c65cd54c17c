// Win32Present.cpp - frames into the kept DIB (in the order a 32-bit DIB
// wants, B, G, R, x), painted through WM_PAINT at once.
#include "platform/module/win32/Win32Present.h"

#include "platform/module/ModuleSupport.h"

namespace nme::win32 {

void paintFrame(const Window& w, HDC dc) {
    RECT client;
    GetClientRect(w.hwnd, &client);
    HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    if (w.frameWidth < client.right) {
        RECT right{w.frameWidth, 0, client.right, client.bottom};
        FillRect(dc, &right, black);
    }
    if (w.frameHeight < client.bottom) {
        RECT below{0, w.frameHeight, w.frameWidth < client.right ? w.frameWidth : client.right, client.bottom};
        FillRect(dc, &below, black);
    }
    if (w.bgra.empty()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w.frameWidth;
    info.bmiHeader.biHeight = -w.frameHeight;  // negative: rows from the top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    if (!SetDIBitsToDevice(dc, 0, 0, DWORD(w.frameWidth), DWORD(w.frameHeight), 0, 0, 0, UINT(w.frameHeight),
                           w.bgra.data(), &info, DIB_RGB_COLORS))
        notice("nme: could not show the frame: " + lastErrorText());
}

namespace {

// `count` pixels of the frame, in the order a 32-bit DIB wants.
void convertPixels(const uint8_t* rgba, uint32_t* out, int32_t count) {
    for (int32_t i = 0; i < count; ++i, rgba += 4) out[i] = uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

// Painted through WM_PAINT, at once: drawing into a window DC outside it
// need not reach the screen before the next paint. The paint covers what
// was invalidated, which the system clips it to.
void paintNow(Window& w) {
    w.presenting = true;
    UpdateWindow(w.hwnd);
    w.presenting = false;
}

}  // namespace

void presentFrame(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride) {
    Window& w = theWindow();
    if (!w.hwnd || !rgba || width <= 0 || height <= 0 || stride / 4 < width) return;
    w.bgra.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y)
        convertPixels(rgba + size_t(y) * size_t(stride), &w.bgra[size_t(y) * size_t(width)], width);
    w.frameWidth = width;
    w.frameHeight = height;
    InvalidateRect(w.hwnd, nullptr, FALSE);
    paintNow(w);
}

// Only the rectangles are converted into the kept frame and painted again;
// a frame of another size than the kept one is shown whole.
void presentFrameRects(const uint8_t* rgba, int32_t width, int32_t height, int32_t stride, const NmeRect* rects,
                       int32_t count) {
    Window& w = theWindow();
    if (!w.hwnd || !rgba || width <= 0 || height <= 0 || stride / 4 < width || !rects || count <= 0) return;
    if (width != w.frameWidth || height != w.frameHeight || w.bgra.empty()) {
        presentFrame(rgba, width, height, stride);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        NmeRect r;
        if (!nme::module::clipToFrame(rects[i], width, height, r)) continue;
        for (int32_t y = r.y; y < r.y + r.height; ++y)
            convertPixels(rgba + size_t(y) * size_t(stride) + size_t(r.x) * 4,
                          &w.bgra[size_t(y) * size_t(width) + size_t(r.x)], r.width);
        RECT changed{LONG(r.x), LONG(r.y), LONG(r.x + r.width), LONG(r.y + r.height)};
        InvalidateRect(w.hwnd, &changed, FALSE);
    }
    paintNow(w);
}

}  // namespace nme::win32
