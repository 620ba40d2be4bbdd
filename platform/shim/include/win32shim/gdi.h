// GDI32 subset: bitmap headers and DIB layouts, device contexts, bitmaps and DIB sections,
// object handles, DIB bits queries. Layouts are those of Win32 (BITMAPINFOHEADER 40 bytes,
// BITMAPV4HEADER 108, BITMAPCOREHEADER 12).
#pragma once
#include "win32shim/types.h"

extern "C" {

// Compression codes of a DIB header.
#define BI_RGB 0L
#define BI_RLE8 1L
#define BI_RLE4 2L
#define BI_BITFIELDS 3L
#define BI_JPEG 4L
#define BI_PNG 5L

// Colour-table kinds of DIB calls.
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1

typedef struct tagRGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
} RGBQUAD, *LPRGBQUAD;

typedef struct tagRGBTRIPLE {
  BYTE rgbtBlue;
  BYTE rgbtGreen;
  BYTE rgbtRed;
} RGBTRIPLE, *LPRGBTRIPLE;

typedef struct tagBITMAPCOREHEADER {
  DWORD bcSize;
  WORD bcWidth;
  WORD bcHeight;
  WORD bcPlanes;
  WORD bcBitCount;
} BITMAPCOREHEADER, *LPBITMAPCOREHEADER;

typedef struct tagBITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
} BITMAPINFOHEADER, *LPBITMAPINFOHEADER;

typedef LONG FXPT2DOT30;
typedef struct tagCIEXYZ {
  FXPT2DOT30 ciexyzX;
  FXPT2DOT30 ciexyzY;
  FXPT2DOT30 ciexyzZ;
} CIEXYZ;
typedef struct tagCIEXYZTRIPLE {
  CIEXYZ ciexyzRed;
  CIEXYZ ciexyzGreen;
  CIEXYZ ciexyzBlue;
} CIEXYZTRIPLE;

typedef struct {
  DWORD bV4Size;
  LONG bV4Width;
  LONG bV4Height;
  WORD bV4Planes;
  WORD bV4BitCount;
  DWORD bV4V4Compression;
  DWORD bV4SizeImage;
  LONG bV4XPelsPerMeter;
  LONG bV4YPelsPerMeter;
  DWORD bV4ClrUsed;
  DWORD bV4ClrImportant;
  DWORD bV4RedMask;
  DWORD bV4GreenMask;
  DWORD bV4BlueMask;
  DWORD bV4AlphaMask;
  DWORD bV4CSType;
  CIEXYZTRIPLE bV4Endpoints;
  DWORD bV4GammaRed;
  DWORD bV4GammaGreen;
  DWORD bV4GammaBlue;
} BITMAPV4HEADER, *LPBITMAPV4HEADER;

typedef struct tagBITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAPCOREINFO {
  BITMAPCOREHEADER bmciHeader;
  RGBTRIPLE bmciColors[1];
} BITMAPCOREINFO, *LPBITMAPCOREINFO;

// The file header in front of a DIB in a .bmp file: 14 bytes, 2-byte packing.
#pragma pack(push, 2)
typedef struct tagBITMAPFILEHEADER {
  WORD bfType;
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
} BITMAPFILEHEADER, *LPBITMAPFILEHEADER;
#pragma pack(pop)

typedef struct tagBITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
} BITMAP, *PBITMAP, *LPBITMAP;

typedef struct tagDIBSECTION {
  BITMAP dsBm;
  BITMAPINFOHEADER dsBmih;
  DWORD dsBitfields[3];
  HANDLE dshSection;
  DWORD dsOffset;
} DIBSECTION, *LPDIBSECTION;

// GetDeviceCaps indices.
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMCOLORS 24
#define RASTERCAPS 38
#define SIZEPALETTE 104
#define RC_PALETTE 0x0100

// Objects. Every handle is an entry of the shim's handle table; a handle that is not
// in it (never issued, or deleted) fails the call.
BOOL WINAPI DeleteObject(HGDIOBJ object);
int WINAPI GetObjectA(HANDLE object, int size, LPVOID buffer);
#define GetObject GetObjectA
int WINAPI GetDeviceCaps(HDC dc, int index);

// Bitmaps. CreateBitmap makes monochrome device bitmaps (1 plane, 1 bit per pixel;
// rows of the initial bits are padded to 16 bits). CreateDIBSection makes DIB
// sections of 1, 4, 8, 16, 24 and 32 bits per pixel with zeroed pixels.
HBITMAP WINAPI CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits);
HBITMAP WINAPI CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section,
                                DWORD offset);
int WINAPI GetDIBits(HDC dc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, LPBITMAPINFO info, UINT usage);

// Memory device contexts, brushes and pens. A new memory context holds the stock 1x1
// monochrome bitmap, the stock white brush and the stock black pen; SelectObject puts a
// bitmap, a brush or a pen in and returns the one it replaces (a bitmap selected
// elsewhere is refused). DeleteDC ends a memory context and releases what it holds.
HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ object);
HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
// Drawing is immediate: there is no batch to flush.
BOOL WINAPI GdiFlush();

// Stock objects: they need no deletion, and DeleteObject leaves them.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
HGDIOBJ WINAPI GetStockObject(int index);

// Polygon fill modes: ALTERNATE fills where a ray crosses the outline an odd number of
// times, WINDING where the outline winds around the point a non-zero number of times.
#define ALTERNATE 1
#define WINDING 2
int WINAPI SetPolyFillMode(HDC dc, int mode);
int WINAPI GetPolyFillMode(HDC dc);

// Mix modes: how the brush's pixel P combines with the destination's pixel D.
#define R2_BLACK 1        // 0
#define R2_NOTMERGEPEN 2  // ~(D | P)
#define R2_MASKNOTPEN 3   // D & ~P
#define R2_NOTCOPYPEN 4   // ~P
#define R2_MASKPENNOT 5   // P & ~D
#define R2_NOT 6          // ~D
#define R2_XORPEN 7       // D ^ P
#define R2_NOTMASKPEN 8   // ~(D & P)
#define R2_MASKPEN 9      // D & P
#define R2_NOTXORPEN 10   // ~(D ^ P)
#define R2_NOP 11         // D
#define R2_MERGENOTPEN 12 // D | ~P
#define R2_COPYPEN 13     // P
#define R2_MERGEPENNOT 14 // P | ~D
#define R2_MERGEPEN 15    // D | P
#define R2_WHITE 16       // 1
int WINAPI SetROP2(HDC dc, int mode);
int WINAPI GetROP2(HDC dc);

// Filled shapes, painted with the selected brush through the mix mode; the right and bottom
// edges of the rectangle are outside the shape. Outlines are not drawn: the shim has pens
// so that they can be selected, and draws every shape as with the null pen.
BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL WINAPI RoundRect(HDC dc, int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight);
BOOL WINAPI Polygon(HDC dc, const POINT* points, int count);
// FillRect (user.h) paints with the brush it is given, whatever the mix mode.

// Palettes: the selection of a logical palette into a device context.
HPALETTE WINAPI SelectPalette(HDC dc, HPALETTE palette, BOOL forceBackground);

}  // extern "C"
