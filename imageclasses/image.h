// CImage: the common base of the four pixel classes (bi-level, grey-scale,
// palette, true-colour), which derive from it virtually.
//
// It holds everything that does not depend on how pixels are stored:
// geometry, bits per pixel and row stride, resolution, name, type flags, the
// dirty flag and display state, the list of label maps, the list of
// components, drawing colours and the abort flag. Its 64 virtual operations
// are the pixel classes' interface; the base implements what is independent
// of the pixel format and leaves pixel operations as stubs that do nothing
// and return 0.
//
// Sources: image.cpp (life cycle, name, type, rows, backups, keep-alive and
// the base stubs), image_maps.cpp (the label-map list and per-pixel label
// queries), image_display.cpp (display settings, the display bitmap and its
// rebuild, colour-map painting, thumbnail, component drawing and overlays).
#pragma once

#include "afx.h"
#include "pelmora_api.h"

struct tiff;
typedef struct tiff TIFF;

class CComp;
class CImageMap;
namespace run_linking {
struct RunGroups;
}

// Update flags of the display settings.
constexpr WORD UPDATE_NORMAL = 0x01;
constexpr WORD UPDATE_DIMMED = 0x02;
constexpr WORD UPDATE_THUMBNAIL = 0x04;
constexpr WORD UPDATE_SHOWCOMPONENTS = 0x08;
constexpr WORD UPDATE_OVERLAY = 0x10;
constexpr WORD UPDATE_SHOWBW = 0x20;
constexpr WORD UPDATE_COLOURMAP = 0x40;

// Type flags: the base sets IMAGE_TYPE_BASE; each pixel class replaces it by its own.
constexpr DWORD IMAGE_TYPE_BASE = 0x01;
constexpr DWORD IMAGE_TYPE_BILEVEL = 0x02;
constexpr DWORD IMAGE_TYPE_LOCOLOR = 0x04;
constexpr DWORD IMAGE_TYPE_HICOLOR = 0x08;
constexpr DWORD IMAGE_TYPE_GREYSCALE = 0x10;

class PELMORA_API CImage : public CObject {
    DECLARE_SERIAL(CImage)

public:
    // Display settings: one 12-byte record, copied and archived whole.
    struct tagImageUpdate {
        WORD wFlags;
        WORD wReserved;
        float fMagnification;
        DWORD crColour;
    };

    // A convolution filter: nKernel[column offset + 3][row offset + 3]; only
    // the central nSize x nSize cells count.
    struct tagFilterStruct {
        int nKernel[7][7];
        int nDivisor;
        int nSize;
    };

    CImage();
    ~CImage() override;
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // --- Virtual operations, in the order of the virtual table. ---

    // The common archive part; each pixel class calls it first.
    void Serialize(CArchive& ar) override;

    // Sets up the common part of a new image: geometry, resolution (1, 1, 1),
    // name, display header and map 0 "Standard" as the current map; marks the
    // image dirty. What the image held is released first (FreeMem). Returns 1;
    // 0, changing nothing, for a geometry beyond the library's bounds (a
    // negative size, a side above 2^20, or rows, buffer or map above INT_MAX
    // bytes at this class's row length).
    virtual int Create(int width, int height, DWORD colour, const wchar_t* name);
    // The common part of a copy of source: geometry, bits per pixel, name and
    // a duplicate of every label map with the source's current map index.
    // Type flags, display settings, colours, components and backup are not
    // copied; maps the image held are released. The image itself as source
    // changes nothing. Returns 1; 0, changing nothing, for a source of none.
    virtual int CreateDuplicate(CImage* source, int byReference);
    // As CreateDuplicate, but keeps this class's bits per pixel and never
    // borrows. Returns 1; 0, changing nothing, for a source of none.
    virtual int CreateFromImage(CImage* source, BYTE channels);
    // Frees what only the display needs and shrinks the map list to the
    // current map, reset to "Standard" with its labels kept. Pixels, backup,
    // name and components stay.
    virtual void FreeMemory();
    virtual int ExportTIFF(const wchar_t* path);
    virtual int CreateFromTIFF(TIFF* file, const wchar_t* name);

protected:
    // Empties the common part: components, name, maps, display header.
    // Marks dirty. Safe to call twice.
    virtual void FreeMem();

public:
    virtual void InvertMap();
    // Base: completes an all-zero rectangle to the whole image.
    virtual void HistogramEqualization(RECT& area);
    virtual void Threshold(int threshold, CRect& area, CImage* target);
    virtual void Threshold_Niblack(int halfWindow, CRect& area, CImage* target, BYTE flags);
    virtual void Threshold_WeszkaRosenfeld(CRect& area, CImage* target);
    virtual void Rotate(CRect area, double angle, DWORD fill, int clip);
    virtual void Rotate(double angle, DWORD fill, int keepSize);
    virtual void Tilt(double angle, BYTE mode);
    virtual void Crop(int x, int y, int width, int height);
    virtual void EdgePreservingSmoothing();
    virtual DWORD GetAverageColour(int map, BYTE label);
    virtual void ClearSimilar(BYTE red, BYTE green, BYTE blue, int tolerance);
    virtual void Clear(int red, int green, int blue);
    virtual int BBAnalysis(RECT** rectangles, int* count, CRect area, int eight);
    virtual void GetNegative();
    // Base: drops the components, blanks every map at the new size, sets the
    // resolution (dpi, dpi, 0) and marks dirty; the pixels and the image's own
    // size are the pixel class's part. Returns 1; 0, changing nothing, for a
    // size beyond the bounds of Create.
    virtual int ReSample(int width, int height, int dpi);
    // Replaces the pixel count by the number of pixels that are not
    // "Background" in the current map.
    virtual void RecalculateNumberOfPixels();
    // One histogram of 256 signed 32-bit counters (LONG) per set bit of
    // channels. Base: normalises the rectangle in place and returns 1.
    virtual int GetHistograms(LONG** histograms, DWORD channels, RECT& area, BYTE mode, int map, BYTE type);
    virtual int HistogramTransformation(int* table, DWORD channels);
    virtual void GetProjection(int x, int y, int width, int height, long* rows, long* columns, BYTE flags);
    virtual void ColorReduction();
    virtual void ApplyRankOrderFilter(BYTE type, int size, BYTE channel);
    virtual void ApplyFilter(tagFilterStruct* filter);
    virtual void EdgeDetector(int directions);
    virtual void ApplyAdvancedTreshold(int* parameters);
    virtual void CCAnalysisFromMap(int map, BYTE label, WORD componentType, int invert, int eight);
    virtual int CCAnalysis(int eight);
    // Draws the components whose type lacks bit 0x0010 into bitmap, or into
    // the display bitmap when none is given: at 1 bit per pixel the outline
    // of each bounding rectangle (whose right and bottom are inclusive, so
    // the outline stops one pixel short of them); at 24 and 32 bits their
    // pixels, in a colour sequence or, with UPDATE_SHOWBW, black for type
    // bit 0x0002, white for 0x0004, green otherwise. Other depths and
    // bitmaps without a system object stay as they are; pixels outside the
    // bitmap are skipped.
    virtual void ShowPhysicalStructure(CBitmap* bitmap);
    virtual void DrawComponents(DWORD colour);
    virtual void ColorCC(int eight);
    virtual void ExColorCC(int unused, double threshold);
    virtual int DiscardBackup();
    virtual void RestoreBackup();
    virtual int CreateBackup();
    virtual void FillBitmapInfo();

private:
    // Rebuilds the display bitmap in the screen's format from the display
    // bits, paints the colour maps and redraws the thumbnail as the update
    // flags ask, then clears the dirty flag. When the bitmap cannot be
    // created the image stays dirty.
    virtual void RequestUpdate();

public:
    // Paints the visible labels of map (an index into the map list, nothing
    // outside it) over the display bitmap; only at 24 and 32 bits per pixel,
    // other depths write a trace line and change nothing. A map of another
    // size than the bitmap paints where both overlap.
    virtual void UpdateColourMap(int map);
    // Redraws the 100 x 100 thumbnail: blue inside a black frame, with the
    // display bitmap stretched into it, centred, its longer side 100 pixels
    // (99 for some sizes). An image without area leaves it blue.
    virtual void UpdateThumbnail();
    virtual BYTE* UpdateNormal();
    virtual BYTE* UpdateDimmed();
    // Bit 0x0001: the name and a blank; bit 0x0002: the type word
    // ("HiColor ", "LoColor ", "BiLevel " or "Unknown ").
    virtual CString GetTitle(WORD parts);
    // Base: the by-reference flag follows whether a reference is given.
    virtual void SetReferenceImage(CImage* reference);
    virtual BYTE GetRed(int x, int y);
    virtual BYTE GetGreen(int x, int y);
    virtual BYTE GetBlue(int x, int y);
    virtual void SetRed(int x, int y, BYTE value);
    virtual void SetGreen(int x, int y, BYTE value);
    virtual void SetBlue(int x, int y, BYTE value);
    virtual DWORD GetRGBColor(int x, int y);
    virtual void SetRGBColor(int x, int y, DWORD colour);

protected:
    // Row length in bytes, a multiple of 4. Computed in 64 bits: a row too
    // long for an int (from a bit depth no pixel class has) gives INT_MAX.
    virtual int GetBytesPerLine(int width);
    // Row table of a bottom-up buffer: lines[0] is the top row, the last one
    // the start of the buffer.
    virtual void SetupLineArray(BYTE** lines, BYTE* buffer, int height, int bytesPerLine);

    // --- End of the virtual table. ---

public:
    // Name, resolution, geometry and type.
    void SetName(const wchar_t* name);
    const wchar_t* GetName() const { return m_pszName; }
    void SetDPI(int dpi);
    void SetDPI(int a, int b, int c);
    int GetDPI() const { return m_anResolution[0]; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    long GetNumberOfPixels() const { return m_nNumberOfPixels; }
    DWORD GetType() const { return m_dwType; }
    DWORD AddType(DWORD flags);
    DWORD RemoveType(DWORD flags);
    int IsType(DWORD flags) const { return IsType(m_dwType, flags); }
    static int IsType(DWORD type, DWORD flags) { return (type & flags) == flags ? 1 : 0; }
    int GetArraysByReference() const { return m_bArraysByReference; }
    void SetDirty() { m_bDirty = 1; }

    // Display settings. None of them rebuilds anything; the setters of the
    // update record mark the image dirty, the drawing colours and limits
    // do not.
    WORD GetUpdateFlags() const { return m_Update.wFlags; }
    void SetUpdateFlags(WORD flags);
    // 8 (32 for GetShowBW) when the flag is set, else 0.
    int GetShowComponents() const { return m_Update.wFlags & UPDATE_SHOWCOMPONENTS; }
    void SetShowComponents(int show);
    int GetShowBW() const { return m_Update.wFlags & UPDATE_SHOWBW; }
    void SetShowBW(int show);
    // Stored for the application; nothing here scales by it.
    float GetMagnification() const { return m_Update.fMagnification; }
    void SetMagnification(float value);
    // Copy the whole record out or in; nothing for none.
    void GetImageUpdate(tagImageUpdate* out) const;
    void SetImageUpdate(const tagImageUpdate* in);
    void DrawSetForeColor(DWORD colour) { m_crFore = colour; }
    void DrawSetBackColor(DWORD colour) { m_crBack = colour; }
    void DrawSetLimits(CRect& rect) { m_rcLimits = rect; }

    // Display bitmaps. The members handed out change with the next rebuild.
    // The thumbnail as it stands, not rebuilt.
    CBitmap* GetThumbnail() { return &m_bmThumbnail; }
    // The display bitmap, rebuilt first when the image is dirty; without a
    // system object when the rebuild failed.
    CBitmap* GetBitmap();
    // Replaces target by a copy of the display bitmap (rebuilt first when
    // dirty), then draws the components into it with UPDATE_SHOWCOMPONENTS
    // and asks for an overlay of component -1 (nothing) with UPDATE_OVERLAY.
    // Nothing for none; the display bitmap itself as target keeps its
    // pixels and takes the drawings.
    void GetBitmap(CBitmap* target);
    // UpdateColourMap of the first map of that name, without regard to case;
    // nothing when there is none.
    void UpdateColourMap(const wchar_t* name);
    // Blends the listed components (mode 0x01, red 0xC0, or 0xFF with 0x04)
    // and their vexed areas (mode 0x02, green 0xC0, or 0xFF with 0x08) half
    // and half into bitmap, or into the display bitmap when none is given:
    // each channel becomes (old + overlay) / 2. Indices outside the list are
    // skipped, and so are pixels outside the bitmap. Only at 24 and 32 bits
    // per pixel; other depths write a trace line and change nothing.
    void OverlayComponent(int* indices, int n, CBitmap* bitmap, BYTE mode);
    // The list form with one index; nothing for an index outside the list.
    void OverlayComponent(int index, CBitmap* bitmap, BYTE mode);

    // Label maps. Names compare without regard to case, predefined
    // identities exactly. Lookups give none or -1 for what does not exist;
    // adding a name or identity that exists, or a predefined id other than
    // 0 and 1, gives none.
    CImageMap* AddImageMap(const wchar_t* name, BYTE kind);
    CImageMap* AddImageMap(BYTE predefinedId);
    CImageMap* GetImageMap(const wchar_t* name);
    CImageMap* GetImageMap(BYTE predefinedId);
    CImageMap* GetImageMap(int index);
    int GetImageMapIndex(const wchar_t* name);
    int GetImageMapIndex(BYTE predefinedId);
    CImageMap* SafeGetImageMap(const wchar_t* name, BYTE kind);
    CImageMap* SafeGetImageMap(BYTE predefinedId);
    int GetImageMapCount() const { return m_nMapCount; }
    // Exchange or copy whole map lists with an image of the same size; 0
    // when other is none or of another size. A swap keeps each image's
    // current index while it names a map (else 0, or -1 without maps);
    // copying from the image itself changes nothing and gives 1.
    int SwapMapArrays(CImage* other);
    int CopyMapArrays(CImage* other);
    // Per-pixel tests through the current map's "Background" type. Without
    // a current map, and at a position the map does not hold, no pixel is
    // background.
    int IsBackground(int x, int y);
    int IsForeground(int x, int y);
    // Map -1: the current map with its "Background" label (label ignored).
    void ApplyMorphologicalFilterToMap(int map, BYTE operation, int size, BYTE label, BYTE keep);

    // Components. The image owns them; indices are positions in the list.
    // Every change of the list marks the image dirty when
    // UPDATE_SHOWCOMPONENTS is set; selection changes do not.
    CComp* CreateNewComponent();
    CComp* GetComponent(int index);
    int GetMaxComponent() const { return m_nComponentCount; }
    // Deletes one component, or the listed ones (the caller's array is
    // sorted in place); returns the new count.
    int RemoveComponent(int index);
    int RemoveComponent(int* indices, int n);
    // Adds the runs of b to a and removes b; the merged component's index,
    // or -1 (nothing changed) for an index outside the list or a == b.
    int CombineComponents(int a, int b);
    // Merges the listed components into the one at the lowest index (the
    // caller's array is sorted in place); n must be at least 1.
    int CombineComponents(int* indices, int n);
    void SelectComponent(int index, WORD mode);
    int IsComponentSelected(int index);
    int ComponentFromPoint(CPoint point);
    // The components that touch component (8-neighbourhood), in order of
    // discovery, as a new array the caller frees (none for a count of 0).
    // Only cells inside the image are looked at: a component wholly outside
    // it has no neighbours. 0 and nothing written without a component or a
    // component list.
    int GetNeighbours(CComp* component, int* count, int** indices);
    int GetNeighbours(CComp* component, int* count, CComp*** components);
    // CIELAB distance of two colours (channels 0 to 255).
    static double ComputeColourDistance(int r1, int g1, int b1, int r2, int g2, int b2);

protected:
    // Whether an image of width x height with rows of this class's length
    // (GetBytesPerLine at the bits per pixel set) fits the library's bounds,
    // which every creation and every reader applies.
    int GeometryFits(int width, int height);

    // Dispatches the pending window messages of this thread, then returns the
    // abort flag. Long operations call it once per row or column.
    int Progress_KeepAlive();

    void FreeComponents();
    // Replaces the component list by one component per active group of a
    // run linking, in group order, referring to this image; with a type the
    // components take it as their type word.
    void InstallRunGroups(run_linking::RunGroups& groups, const WORD* componentType);

    // Label bytes of a map, without position checks.
    BYTE MapGetByte(CImageMap* map, int x, int y);
    void MapSetByte(CImageMap* map, int x, int y, BYTE value);
    BYTE* MapGetLine(CImageMap* map, int y);
    void MapByteAddAttribute(CImageMap* map, int x, int y, BYTE bits);
    void MapByteRemoveAttribute(CImageMap* map, int x, int y, BYTE bits);

    // Addressing in a caller's array of top-down rows; no coordinate checks.
    int GetColorFromBitArray(BYTE* array, int x, int y, int bytesPerLine);
    void SetColorToBitArray(BYTE* array, int x, int y, int bytesPerLine, int value);
    int GetColorFromByteArray(BYTE* array, int x, int y, int bytesPerLine);
    void SetColorToByteArray(BYTE* array, int x, int y, int bytesPerLine, int value);
    BYTE GetRedColorFromArray(BYTE* array, int x, int y, int bytesPerLine, int bitsPerPixel);
    BYTE GetGreenColorFromArray(BYTE* array, int x, int y, int bytesPerLine, int bitsPerPixel);
    BYTE GetBlueColorFromArray(BYTE* array, int x, int y, int bytesPerLine, int bitsPerPixel);
    void SetRedColorToArray(BYTE* array, int x, int y, int bytesPerLine, int value, int bitsPerPixel);
    void SetGreenColorToArray(BYTE* array, int x, int y, int bytesPerLine, int value, int bitsPerPixel);
    void SetBlueColorToArray(BYTE* array, int x, int y, int bytesPerLine, int value, int bitsPerPixel);

    // Fields, in this order.
    int m_bArraysByReference;
    int m_nBitsPerPixel;
    int m_nBytesPerLine;
    int m_anResolution[3];
    WORD m_wReserved;
    wchar_t* m_pszName;
    int m_bHasBackup;
    int m_nWidth;
    int m_nHeight;
    long m_nNumberOfPixels;
    DWORD m_dwType;
    int m_bDirty;
    CBitmap m_bmThumbnail;
    CBitmap m_bmDisplay;
    tagImageUpdate m_Update;
    BITMAPINFO* m_pBitmapInfo;
    int m_nMapCount;
    int m_nCurrentMap;
    CImageMap** m_ppMaps;
    COLORREF m_crFore;
    COLORREF m_crBack;
    CRect m_rcLimits;
    CComp** m_ppComponents;
    int m_nComponentCount;
    int m_bAbort;

    friend class CImageMap;

private:
    void ReplaceComponentList(CComp** components, int count);
    void NoteComponentListChanged();
    void FreeMaps();
    void DuplicateMapsOf(CImage* source);
    CImageMap* AppendMap(CImageMap* map);
    void CopyCommonPart(CImage* source);
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CImage)
