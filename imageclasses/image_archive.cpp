// CImage: the common part of the image archive record. The pixel classes
// call it first and then store or load their pixel tail.
//
// Record: by-reference flag, reserved WORD, bits per pixel, bytes per line,
// height, width, pixel count, resolution [2], [0], [1], type flags, the
// 12-byte display record, the name (UTF-16 length and units), the
// components, the map count, the current map index and the maps.
#include <cstring>

#include "internal/archive_io.h"
#include "comp.h"
#include "image.h"
#include "imagemap.h"
#include "internal/image_limits.h"

using archive_io::CheckCount;
using archive_io::ReadOwnedObject;

namespace {
constexpr ULONGLONG kSmallestObject = 2;  // an object takes at least its tag
}

void CImage::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_bArraysByReference << m_wReserved << m_nBitsPerPixel << m_nBytesPerLine << m_nHeight << m_nWidth
           << m_nNumberOfPixels << m_anResolution[2] << m_anResolution[0] << m_anResolution[1] << m_dwType;
        ar << m_Update.wFlags << static_cast<WORD>(0) << m_Update.fMagnification << m_Update.crColour;
        const std::vector<uint16_t> name =
            m_pszName ? WideToUtf16(m_pszName, std::wcslen(m_pszName)) : std::vector<uint16_t>();
        ar << static_cast<int>(name.size());
        archive_io::WriteUtf16(ar, name);
        ar << m_nComponentCount;
        for (int i = 0; i < m_nComponentCount; ++i) ar << m_ppComponents[i];
        ar << m_nMapCount << m_nCurrentMap;
        for (int i = 0; i < m_nMapCount; ++i) ar << m_ppMaps[i];
        return;
    }

    if (archive_io::SchemaUnavailable(ar)) return;
    FreeMem();
    m_bHasBackup = 0;

    ar >> m_bArraysByReference >> m_wReserved >> m_nBitsPerPixel >> m_nBytesPerLine >> m_nHeight >> m_nWidth >>
        m_nNumberOfPixels >> m_anResolution[2] >> m_anResolution[0] >> m_anResolution[1] >> m_dwType;
    ar >> m_Update.wFlags >> m_Update.wReserved >> m_Update.fMagnification >> m_Update.crColour;
    // The geometry sizes the pixel arrays, maps and work arrays of every
    // later operation, also of an image that borrowed its arrays and stored
    // none, so it is held to the bounds that Create applies. Nothing here
    // depends on what follows in the file, so a record that loads stores
    // one that loads again.
    if (!image_limits::Fits(m_nWidth, m_nHeight, m_nBytesPerLine))
        AfxThrowArchiveException(CArchiveException::genericException);

    int nameLength = 0;
    ar >> nameLength;
    CheckCount(ar, nameLength, 2);
    if (nameLength > 0) {
        const std::vector<uint16_t> units = archive_io::ReadUtf16(ar, static_cast<size_t>(nameLength));
        const std::wstring name = Utf16ToWide(units.data(), units.size());
        m_pszName = new wchar_t[name.size() + 1];
        std::wmemcpy(m_pszName, name.c_str(), name.size() + 1);
    }

    int componentCount = 0;
    ar >> componentCount;
    CheckCount(ar, componentCount, kSmallestObject);
    if (componentCount > 0) {
        // Entries start empty, so an exception part-way leaves a list that
        // frees cleanly.
        m_ppComponents = new CComp*[static_cast<size_t>(componentCount)]();
        m_nComponentCount = componentCount;
        for (int i = 0; i < componentCount; ++i) m_ppComponents[i] = ReadOwnedObject<CComp>(ar);
    }

    int mapCount = 0, currentMap = -1;
    ar >> mapCount >> currentMap;
    CheckCount(ar, mapCount, kSmallestObject);
    if (currentMap < -1 || currentMap >= mapCount) AfxThrowArchiveException(CArchiveException::badIndex);
    m_ppMaps = new CImageMap*[static_cast<size_t>(mapCount)]();
    m_nMapCount = mapCount;
    m_nCurrentMap = currentMap;
    for (int i = 0; i < mapCount; ++i) {
        CImageMap* map = ReadOwnedObject<CImageMap>(ar);
        m_ppMaps[i] = map;
        // The pixel loops read maps at image positions without checks: a map
        // of another size is damage.
        if (map->GetWidth() != m_nWidth || map->GetHeight() != m_nHeight)
            AfxThrowArchiveException(CArchiveException::genericException);
    }
}
