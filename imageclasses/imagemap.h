// CImageMap: a per-pixel byte map of one image that assigns every pixel to
// pixel types, with its own table of types (name, colour, visible flag).
//
// A map of kind MAP_KIND_FLAGS has 8 types and each label byte is a set of
// bits (bit i: type i); a map of kind MAP_KIND_LABELS has 256 types and each
// byte is a type index. Rows are top-down and exactly width bytes long.
//
// Sources: imagemap.cpp (creation, predefined maps, pixel types, labels,
// colours, backup), imagemap_ops.cpp (morphological filter, projection).
// Also imagemap_geometry.cpp (rotation, shear, cropping).
#pragma once

#include "afx.h"
#include "pelmora_api.h"

class CImage;
class CGreyScaleImage;
class CHiColorImage;
namespace geometry {
struct MapTarget;
}

constexpr BYTE MAP_KIND_NONE = 0;
constexpr BYTE MAP_KIND_FLAGS = 1;
constexpr BYTE MAP_KIND_LABELS = 2;

constexpr BYTE PREDEFINED_STANDARD = 0;
constexpr BYTE PREDEFINED_KORVALE = 1;

// Morphological operations of ApplyMorphologicalFilterToMap.
constexpr BYTE MAP_EROSION = 1;
constexpr BYTE MAP_DILATION = 2;

class PELMORA_API CImageMap : public CObject {
    DECLARE_SERIAL(CImageMap)

public:
    // One pixel type. Stored in archives as a 40-byte record with the name
    // in UTF-16; in memory the name is wide text of at most 14 characters,
    // zero-filled after it.
    struct tagPixelType {
        wchar_t szName[15];
        BYTE byRed;
        BYTE byGreen;
        BYTE byBlue;
        BYTE byReserved[3];
        int bVisible;
    };
    static constexpr int kMaxTypeName = 14;

    CImageMap();
    ~CImageMap() override;
    CImageMap(const CImageMap&) = delete;
    CImageMap& operator=(const CImageMap&) = delete;

    void Serialize(CArchive& ar) override;

    // Creation. Each form fills a map that holds no arrays yet and returns 1,
    // or 0, changing nothing, for a size beyond the bounds of images (a
    // negative size, a side above 2^20 or more than INT_MAX labels). With a
    // name and a kind the type table is all zero (empty names, black,
    // invisible); with a predefined id it is that map's table.
    int Create(int width, int height, const wchar_t* name, BYTE kind);
    int Create(CImage* image, const wchar_t* name, BYTE kind);
    int Create(int width, int height, BYTE predefinedId);
    int Create(CImage* image, BYTE predefinedId);
    // A copy of source's size, labels, kind, name and types (not its backup),
    // owned by image, or by source's owner when image is none.
    int CreateDuplicate(CImageMap* source, CImage* image);
    // Name, kind and type table of predefined map 0 "Standard" or 1
    // "Korvale"; labels stay. Other ids change nothing.
    void SetToPreDefinedMap(BYTE predefinedId);
    // Exact name test for predefined map 0 or 1.
    int IsPreDefinedMap(BYTE predefinedId) const;

    CImage* GetImage() const { return m_pImage; }
    void SetImage(CImage* image) { m_pImage = image; }
    CString GetName() const { return m_strName; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    BYTE GetKind() const { return m_byKind; }
    void SetupLineArray(BYTE** lines, BYTE* buffer, int height, int stride);

    // Pixel types. Invalid indices and unknown names give 0, -1 or none.
    int GetPTCount() const;
    int SetPixelType(int index, const wchar_t* name, BYTE red, BYTE green, BYTE blue, int visible);
    int GetPTIndex(const wchar_t* name) const;
    BYTE GetPTByteLabel(const wchar_t* name) const;
    const wchar_t* GetPTName(int index) const;
    const wchar_t* GetPTName(BYTE label) const;
    void SetPTName(int index, const wchar_t* name);
    void SetPTName(BYTE label, const wchar_t* name);
    BYTE GetPTRed(int index) const;
    BYTE GetPTRed(const wchar_t* name) const;
    BYTE GetPTGreen(int index) const;
    BYTE GetPTGreen(const wchar_t* name) const;
    BYTE GetPTBlue(int index) const;
    BYTE GetPTBlue(const wchar_t* name) const;
    void SetPTRed(int index, BYTE value);
    void SetPTRed(const wchar_t* name, BYTE value);
    void SetPTGreen(int index, BYTE value);
    void SetPTGreen(const wchar_t* name, BYTE value);
    void SetPTBlue(int index, BYTE value);
    void SetPTBlue(const wchar_t* name, BYTE value);
    void SetPTColour(int index, BYTE red, BYTE green, BYTE blue);
    void SetPTColour(const wchar_t* name, BYTE red, BYTE green, BYTE blue);
    int GetPTVisible(int index) const;
    int GetPTVisible(const wchar_t* name) const;
    void SetPTVisible(int index, int visible);
    void SetPTVisible(const wchar_t* name, int visible);
    // The lowest "*Free*" type, -1 when there is none.
    int GetNextFreeLabel() const;
    // Claims the count lowest "*Free*" types, renamed to name (or
    // "*Allocated*"); 0 and no renaming when fewer are free (the indices
    // found are written all the same).
    int AllocateLabels(int count, int* indices, const wchar_t* name);

    // Labels; the guarded forms ignore positions outside the map.
    BYTE GetMapByte(int x, int y) const;
    void SetMapByte(int x, int y, BYTE label);
    void MapByteAddAttribute(int x, int y, BYTE bits);
    void MapByteRemoveAttribute(int x, int y, BYTE bits);
    void ClearMap(BYTE label);
    // Flags: a bit in common; labels: equal. The position is not checked.
    int IsPixelType(int x, int y, BYTE label) const;
    int IsPixelType(int x, int y, const wchar_t* name) const;

    // The paint colour of a label byte: 1 and the colour of the first
    // visible type it carries, else 0 and nothing stored.
    int GetMapColour(BYTE label, BYTE* red, BYTE* green, BYTE* blue) const;
    int GetMapColour(int x, int y, BYTE* red, BYTE* green, BYTE* blue) const;

    // Backup copy of the labels.
    CImageMap* CreateBackup();
    CImageMap* GetBackup() const { return m_pBackup; }
    // Exchanges labels with the backup and returns it; none without backup.
    CImageMap* RestoreBackup();
    void DiscardBackup();

    // Erosion (1) or dilation (2) of one label in a square window of size
    // 3, 5 or 7. Stops, with the labels put back, when the owner's keep-alive
    // reports the abort flag.
    void ApplyMorphologicalFilterToMap(BYTE operation, int size, BYTE label, BYTE keep);
    // Counts of label per row and column of a rectangle (mode 0x08 runs,
    // 0x04 pixels).
    void GetProjection(BYTE label, int x, int y, int width, int height, long* rowCounts, long* columnCounts,
                       int invert, BYTE mode);
    // A blank map of the new size: backup and every label go. Returns 1.
    int ReSample(int width, int height);
    // Geometry of the labels, as the image classes apply it to their maps.
    // The whole-map Rotate (radians, clockwise on the screen) turns the map
    // into a canvas that holds it, new cells fill, and never cuts back; an
    // angle that is 0.0 or reduces to 0, or is not finite, changes nothing.
    // The area form refills area (clamped to the map) with fill before the
    // rotated labels go in and keeps the backup. Tilt shears by tan(angle)
    // (mode 0x01 rows, 0x02 columns). Crop takes a rectangle that starts
    // and ends inside the map (else nothing changes). All but the area form
    // discard the backup.
    void Rotate(double angle, BYTE fill);
    void Rotate(CRect area, double angle, BYTE fill, int clip);
    void Tilt(double angle, BYTE mode, BYTE fill);
    void Crop(int x, int y, int width, int height);

private:
    friend class CImage;
    friend class CGreyScaleImage;
    friend class CHiColorImage;
    friend struct geometry::MapTarget;

    void FreeMem();
    void AllocateLabelArrays(int width, int height);
    void FreeLabelArrays();
    void AllocateTypeTable(BYTE kind);
    tagPixelType* TypeAt(int index) const;
    static void CopyTypeName(wchar_t* target, const wchar_t* name);

    BYTE PrivateGetMapByte(int x, int y) const { return m_ppLines[y][x]; }
    void PrivateSetMapByte(int x, int y, BYTE label) { m_ppLines[y][x] = label; }
    void PrivateMapByteAddAttribute(int x, int y, BYTE bits) { m_ppLines[y][x] |= bits; }
    void PrivateMapByteRemoveAttribute(int x, int y, BYTE bits) { m_ppLines[y][x] &= static_cast<BYTE>(~bits); }

    BYTE* m_pLabels;
    BYTE** m_ppLines;
    int m_nWidth;
    int m_nHeight;
    CImage* m_pImage;
    CString m_strName;
    CImageMap* m_pBackup;
    tagPixelType* m_pPixelTypes;
    BYTE m_byKind;
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CImageMap)
