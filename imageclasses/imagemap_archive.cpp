// CImageMap: the archive record. Width, height, the owner image (as an
// object: for a map of the archived image, a reference back to it), the
// name, the kind, the label bytes top row first, then the type table as
// 40-byte records (30 bytes of UTF-16 name, red, green, blue, 3 reserved
// bytes, a 4-byte visible flag).
#include <cwchar>

#include "internal/archive_io.h"
#include "internal/zeroed_bytes.h"
#include "image.h"
#include "imagemap.h"

namespace {
constexpr int kNameUnits = 15;

void storeType(CArchive& ar, const CImageMap::tagPixelType& type) {
    std::vector<uint16_t> units = WideToUtf16(type.szName, std::wcslen(type.szName));
    if (units.size() > CImageMap::kMaxTypeName) units.resize(CImageMap::kMaxTypeName);
    if (!units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();  // half a pair
    units.resize(kNameUnits, 0);
    archive_io::WriteUtf16(ar, units);
    ar << type.byRed << type.byGreen << type.byBlue << BYTE(0) << BYTE(0) << BYTE(0) << type.bVisible;
}

void loadType(CArchive& ar, CImageMap::tagPixelType& type) {
    std::vector<uint16_t> units = archive_io::ReadUtf16(ar, kNameUnits);
    size_t length = 0;
    while (length < units.size() && units[length]) ++length;
    const std::wstring name = Utf16ToWide(units.data(), length);
    size_t i = 0;
    for (; i < name.size() && i < static_cast<size_t>(CImageMap::kMaxTypeName); ++i) type.szName[i] = name[i];
    for (; i < kNameUnits; ++i) type.szName[i] = 0;
    BYTE reserved;
    ar >> type.byRed >> type.byGreen >> type.byBlue >> reserved >> reserved >> reserved >> type.bVisible;
}
}  // namespace

void CImageMap::Serialize(CArchive& ar) {
    if (ar.IsStoring()) {
        ar << m_nWidth << m_nHeight;
        ar << static_cast<const CObject*>(m_pImage);
        ar << m_strName << m_byKind;
        const size_t count = static_cast<size_t>(m_nWidth > 0 ? m_nWidth : 0) * static_cast<size_t>(m_nHeight > 0 ? m_nHeight : 0);
        if (count) ar.Write(m_pLabels, static_cast<UINT>(count));
        for (int i = 0; i < GetPTCount(); ++i) storeType(ar, m_pPixelTypes[i]);
        return;
    }

    FreeMem();
    int width = 0, height = 0;
    ar >> width >> height;
    if (width < 0 || height < 0) AfxThrowArchiveException(CArchiveException::genericException);
    CImage* owner = nullptr;
    ar >> owner;
    // The owner is referred to, not owned: only one read before (the image
    // being loaded) or none can be taken.
    if (owner && ar.LastObjectWasNew()) {
        delete owner;
        AfxThrowArchiveException(CArchiveException::badIndex);
    }
    m_pImage = owner;
    ar >> m_strName >> m_byKind;
    // The labels must be in the file; so must one byte per row, even when
    // the rows are empty, before the row table is made.
    archive_io::CheckCount(ar, static_cast<long long>(width) * height, 1);
    archive_io::CheckCount(ar, height, 1);
    AllocateLabelArrays(width, height);
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (count) zeroed_bytes::ReadOntoZero(m_pLabels, count, [&ar](BYTE* block, size_t n) { ar.Read(block, static_cast<UINT>(n)); });
    const int types = GetPTCount();
    archive_io::CheckCount(ar, types, 40);
    AllocateTypeTable(m_byKind);
    for (int i = 0; i < types; ++i) loadType(ar, m_pPixelTypes[i]);
}
