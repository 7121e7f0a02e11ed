// CImage: the list of label maps, look-ups by name, identity and index, whole
// list exchange and copy, and per-pixel label queries.
#include "image.h"
#include "imagemap.h"

CImageMap* CImage::AppendMap(CImageMap* map) {
    // The list grows by exactly one entry per addition.
    auto** grown = new CImageMap*[static_cast<size_t>(m_nMapCount) + 1];
    for (int i = 0; i < m_nMapCount; ++i) grown[i] = m_ppMaps[i];
    grown[m_nMapCount] = map;
    delete[] m_ppMaps;
    m_ppMaps = grown;
    ++m_nMapCount;
    if (m_Update.wFlags & UPDATE_COLOURMAP) SetDirty();
    return map;
}

CImageMap* CImage::AddImageMap(const wchar_t* name, BYTE kind) {
    if (GetImageMap(name)) return nullptr;
    auto* map = new CImageMap;
    map->Create(this, name, kind);
    return AppendMap(map);
}

CImageMap* CImage::AddImageMap(BYTE predefinedId) {
    // Only the two predefined maps exist; other ids would make a nameless map of no kind.
    if (predefinedId != PREDEFINED_STANDARD && predefinedId != PREDEFINED_KORVALE) return nullptr;
    if (GetImageMap(predefinedId)) return nullptr;
    auto* map = new CImageMap;
    map->Create(this, predefinedId);
    return AppendMap(map);
}

int CImage::GetImageMapIndex(const wchar_t* name) {
    for (int i = 0; i < m_nMapCount; ++i)
        if (m_ppMaps[i]->GetName().CompareNoCase(name) == 0) return i;
    return -1;
}

int CImage::GetImageMapIndex(BYTE predefinedId) {
    for (int i = 0; i < m_nMapCount; ++i)
        if (m_ppMaps[i]->IsPreDefinedMap(predefinedId)) return i;
    return -1;
}

CImageMap* CImage::GetImageMap(const wchar_t* name) { return GetImageMap(GetImageMapIndex(name)); }

CImageMap* CImage::GetImageMap(BYTE predefinedId) { return GetImageMap(GetImageMapIndex(predefinedId)); }

CImageMap* CImage::GetImageMap(int index) {
    return index >= 0 && index < m_nMapCount ? m_ppMaps[index] : nullptr;
}

CImageMap* CImage::SafeGetImageMap(const wchar_t* name, BYTE kind) {
    CImageMap* map = GetImageMap(name);
    return map ? map : AddImageMap(name, kind);
}

CImageMap* CImage::SafeGetImageMap(BYTE predefinedId) {
    CImageMap* map = GetImageMap(predefinedId);
    return map ? map : AddImageMap(predefinedId);
}

int CImage::SwapMapArrays(CImage* other) {
    if (!other || other->m_nWidth != m_nWidth || other->m_nHeight != m_nHeight) return 0;
    std::swap(m_ppMaps, other->m_ppMaps);
    std::swap(m_nMapCount, other->m_nMapCount);
    for (CImage* image : {this, other}) {
        for (int i = 0; i < image->m_nMapCount; ++i) image->m_ppMaps[i]->SetImage(image);
        // Each image keeps its own current index, as long as it still names a map.
        if (image->m_nCurrentMap >= image->m_nMapCount || image->m_nCurrentMap < 0)
            image->m_nCurrentMap = image->m_nMapCount > 0 ? 0 : -1;
    }
    if (m_Update.wFlags & UPDATE_COLOURMAP) SetDirty();
    return 1;
}

int CImage::CopyMapArrays(CImage* other) {
    if (!other || other->m_nWidth != m_nWidth || other->m_nHeight != m_nHeight) return 0;
    if (other == this) return 1;  // its maps are already its own
    FreeMaps();
    DuplicateMapsOf(other);
    if (m_Update.wFlags & UPDATE_COLOURMAP) SetDirty();
    return 1;
}

// Without a current map (an archive may store the index -1) no pixel is
// background, and neither is one the map does not hold.
int CImage::IsBackground(int x, int y) {
    const CImageMap* map = GetImageMap(m_nCurrentMap);
    if (!map || x < 0 || y < 0 || x >= map->GetWidth() || y >= map->GetHeight()) return 0;
    return map->IsPixelType(x, y, L"Background");
}

int CImage::IsForeground(int x, int y) { return IsBackground(x, y) ? 0 : 1; }

void CImage::RecalculateNumberOfPixels() {
    m_nNumberOfPixels = 0;
    // Without a current map no pixel is background.
    const CImageMap* map = GetImageMap(m_nCurrentMap);
    if (!map) {
        m_nNumberOfPixels = static_cast<long>(m_nWidth) * m_nHeight;
        return;
    }
    const BYTE background = map->GetPTByteLabel(L"Background");
    for (int y = 0; y < m_nHeight; ++y) {
        const BYTE* row = map->m_ppLines[y];
        for (int x = 0; x < m_nWidth; ++x)
            if (!(row[x] & background)) ++m_nNumberOfPixels;
    }
}

void CImage::ApplyMorphologicalFilterToMap(int map, BYTE operation, int size, BYTE label, BYTE keep) {
    if (map == -1) {
        map = m_nCurrentMap;
        if (CImageMap* current = GetImageMap(map)) label = current->GetPTByteLabel(L"Background");
    }
    CImageMap* target = GetImageMap(map);
    if (!target) return;
    target->ApplyMorphologicalFilterToMap(operation, size, label, keep);
    SetDirty();
}

BYTE CImage::MapGetByte(CImageMap* map, int x, int y) { return map->PrivateGetMapByte(x, y); }
void CImage::MapSetByte(CImageMap* map, int x, int y, BYTE value) { map->PrivateSetMapByte(x, y, value); }
BYTE* CImage::MapGetLine(CImageMap* map, int y) { return map->m_ppLines[y]; }
void CImage::MapByteAddAttribute(CImageMap* map, int x, int y, BYTE bits) { map->PrivateMapByteAddAttribute(x, y, bits); }
void CImage::MapByteRemoveAttribute(CImageMap* map, int x, int y, BYTE bits) {
    map->PrivateMapByteRemoveAttribute(x, y, bits);
}
