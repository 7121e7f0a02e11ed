// CImageMap: creation, predefined maps, pixel types, labels, colours, backup.
#include "imagemap.h"

#include <cstring>
#include <cwchar>

#include "image.h"
#include "internal/image_limits.h"
#include "internal/zeroed_bytes.h"

// Holds one label byte per pixel, reached through row pointers, and a table of pixel types that
// gives labels a name, a colour and a visibility. The map's kind decides how a byte is read: as a
// type index (256 types) or as a set of eight flag bits (8 types). Creation allocates the label
// arrays first and the type table second; type access by name goes through GetPTIndex, and checked
// access by index through TypeAt. A map can own one backup of itself, whose label arrays are
// exchanged with its own on restore.
IMPLEMENT_SERIAL(CImageMap, CObject, VERSIONABLE_SCHEMA | 1)

namespace {
// This name is what marks a type as unused: GetNextFreeLabel and AllocateLabels search for it, so
// renaming a type to it releases the type.
const wchar_t kFree[] = L"*Free*";
const wchar_t kAllocated[] = L"*Allocated*";

struct PredefinedType {
    const wchar_t* name;
    BYTE red, green, blue;
    int visible;
};

// Index 0 in a flags map is bit 0, so background pixels carry the value 1.
const PredefinedType kStandard[] = {{L"Background", 0, 0, 192, 1}};

// The position in this table is the label value stored in the pixels, e.g. Foreground is 0 and
// Text is 8; inserting or reordering entries changes the meaning of existing label bytes.
const PredefinedType kKorvale[] = {
    {L"Foreground", 0, 0, 0, 0},     {L"Paper", 192, 64, 64, 1},        {L"Corner", 255, 255, 0, 1},
    {L"Punchhole", 128, 255, 128, 1}, {L"Stain", 255, 128, 0, 1},         {L"Outer Edge", 0, 128, 0, 1},
    {L"Grown Paper", 192, 128, 64, 1}, {L"Line Segment", 0, 0, 128, 1},  {L"Text", 0, 192, 0, 1},
    {L"Photo", 0, 0, 255, 1},         {L"Signature", 128, 0, 128, 1},    {L"Stamp", 128, 0, 0, 1},
    {L"Annotation", 192, 0, 0, 1},    {L"Graphics", 0, 0, 255, 1}};

// A map without a kind has no types, so its table stays null and loops bounded by this count never
// touch it.
int typeCount(BYTE kind) { return kind == MAP_KIND_FLAGS ? 8 : kind == MAP_KIND_LABELS ? 256 : 0; }

// Label rows are width bytes long.
bool sizeFits(int width, int height) { return image_limits::Fits(width, height, width); }

// Both sides are widened before the multiplication so that the product is not formed in int; an
// empty or negative side gives 0.
size_t labelCount(int width, int height) {
    return width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
}
}  // namespace

CImageMap::CImageMap()
    : m_pLabels(nullptr),
      m_ppLines(nullptr),
      m_nWidth(0),
      m_nHeight(0),
      m_pImage(nullptr),
      m_pBackup(nullptr),
      m_pPixelTypes(nullptr),
      m_byKind(MAP_KIND_NONE) {}

CImageMap::~CImageMap() { FreeMem(); }

void CImageMap::FreeLabelArrays() {
    delete[] m_pLabels;
    m_pLabels = nullptr;
    delete[] m_ppLines;
    m_ppLines = nullptr;
}

void CImageMap::FreeMem() {
    DiscardBackup();
    FreeLabelArrays();
    delete[] m_pPixelTypes;
    m_pPixelTypes = nullptr;
}

void CImageMap::SetupLineArray(BYTE** lines, BYTE* buffer, int height, int stride) {
    for (int y = 0; y < height; ++y) lines[y] = buffer + static_cast<ptrdiff_t>(y) * stride;
}

// Overwrites both pointers without freeing them, so earlier arrays must be released first, as
// ReSample does.
void CImageMap::AllocateLabelArrays(int width, int height) {
    m_nWidth = width;
    m_nHeight = height;
    const size_t count = labelCount(width, height);
    m_pLabels = zeroed_bytes::New(count);
    m_ppLines = new BYTE*[height > 0 ? static_cast<size_t>(height) : 0];
    SetupLineArray(m_ppLines, m_pLabels, height, width);
}

// Replaces the pointer without freeing the old table. The new entries are value-initialised: empty
// names, black, invisible. An empty name is not the free mark, so AllocateLabels does not find
// such entries.
void CImageMap::AllocateTypeTable(BYTE kind) {
    m_byKind = kind;
    const int count = typeCount(kind);
    m_pPixelTypes = count ? new tagPixelType[static_cast<size_t>(count)]() : nullptr;
}

int CImageMap::Create(int width, int height, const wchar_t* name, BYTE kind) {
    if (!sizeFits(width, height)) return 0;
    AllocateLabelArrays(width, height);
    m_strName = name;
    AllocateTypeTable(kind);
    return 1;
}

// The size is tested here as well as in the called overload so that a refused size leaves m_pImage
// unchanged.
int CImageMap::Create(CImage* image, const wchar_t* name, BYTE kind) {
    if (!sizeFits(image->GetWidth(), image->GetHeight())) return 0;
    m_pImage = image;
    return Create(image->GetWidth(), image->GetHeight(), name, kind);
}

int CImageMap::Create(int width, int height, BYTE predefinedId) {
    if (!sizeFits(width, height)) return 0;
    AllocateLabelArrays(width, height);
    SetToPreDefinedMap(predefinedId);
    return 1;
}

int CImageMap::Create(CImage* image, BYTE predefinedId) {
    if (!sizeFits(image->GetWidth(), image->GetHeight())) return 0;
    m_pImage = image;
    return Create(image->GetWidth(), image->GetHeight(), predefinedId);
}

// Copies labels, name, kind and types, but not the source's backup. Without an image given, the
// duplicate refers to the source's image.
int CImageMap::CreateDuplicate(CImageMap* source, CImage* image) {
    m_pImage = image ? image : source->m_pImage;
    AllocateLabelArrays(source->m_nWidth, source->m_nHeight);
    const size_t count = labelCount(m_nWidth, m_nHeight);
    if (count) zeroed_bytes::CopyOntoZero(m_pLabels, source->m_pLabels, count);
    m_strName = source->m_strName;
    AllocateTypeTable(source->m_byKind);
    // The kind must be set by now, since GetPTCount derives the number of entries to copy from it.
    if (m_pPixelTypes)
        std::memcpy(static_cast<void*>(m_pPixelTypes), source->m_pPixelTypes,
                    sizeof(tagPixelType) * static_cast<size_t>(GetPTCount()));
    return 1;
}

void CImageMap::SetToPreDefinedMap(BYTE predefinedId) {
    const PredefinedType* named;
    size_t namedCount;
    if (predefinedId == PREDEFINED_STANDARD) {
        m_strName = L"Standard";
        named = kStandard;
        namedCount = sizeof(kStandard) / sizeof(kStandard[0]);
    } else if (predefinedId == PREDEFINED_KORVALE) {
        m_strName = L"Korvale";
        named = kKorvale;
        namedCount = sizeof(kKorvale) / sizeof(kKorvale[0]);
    } else {
        // An unknown id leaves the name, kind and types as they were.
        return;
    }
    delete[] m_pPixelTypes;
    AllocateTypeTable(predefinedId == PREDEFINED_STANDARD ? MAP_KIND_FLAGS : MAP_KIND_LABELS);
    // Entries beyond the named ones are marked free: the standard map gets 1 named and 7 free
    // types, the other 14 named and 242 free.
    for (int i = 0; i < GetPTCount(); ++i) {
        const size_t k = static_cast<size_t>(i);
        if (k < namedCount)
            SetPixelType(i, named[k].name, named[k].red, named[k].green, named[k].blue, named[k].visible);
        else
            SetPixelType(i, kFree, 0, 0, 0, 0);
    }
}

int CImageMap::IsPreDefinedMap(BYTE predefinedId) const {
    if (predefinedId == PREDEFINED_STANDARD) return m_strName.Compare(L"Standard") == 0;
    if (predefinedId == PREDEFINED_KORVALE) return m_strName.Compare(L"Korvale") == 0;
    return 0;
}

// --- Pixel types ---

int CImageMap::GetPTCount() const { return typeCount(m_byKind); }

CImageMap::tagPixelType* CImageMap::TypeAt(int index) const {
    if (!m_pPixelTypes || index < 0 || index >= GetPTCount()) return nullptr;
    return &m_pPixelTypes[index];
}

// Cuts the name after kMaxTypeName characters and zeroes the rest, terminator included, so target
// needs room for kMaxTypeName + 1. A null name gives an empty one. A name that was cut is no
// longer found by its full spelling.
void CImageMap::CopyTypeName(wchar_t* target, const wchar_t* name) {
    int i = 0;
    for (; name && i < kMaxTypeName && name[i]; ++i) target[i] = name[i];
    for (; i <= kMaxTypeName; ++i) target[i] = 0;
}

int CImageMap::SetPixelType(int index, const wchar_t* name, BYTE red, BYTE green, BYTE blue, int visible) {
    tagPixelType* t = TypeAt(index);
    if (!t) return 0;
    CopyTypeName(t->szName, name);
    t->byRed = red;
    t->byGreen = green;
    t->byBlue = blue;
    t->bVisible = visible;
    return 1;
}

// The comparison is case-sensitive and the first match wins, so of several types sharing a name
// only the lowest index is reachable by name.
int CImageMap::GetPTIndex(const wchar_t* name) const {
    if (!name) return -1;
    for (int i = 0; i < GetPTCount(); ++i)
        if (std::wcscmp(m_pPixelTypes[i].szName, name) == 0) return i;
    return -1;
}

// Turns a name into the byte to store or test: index 3 gives 8 in a flags map and 3 in a labels
// map. An unknown name gives 0, which in a labels map is also the label of type 0; GetPTIndex
// tells the two apart.
BYTE CImageMap::GetPTByteLabel(const wchar_t* name) const {
    const int index = GetPTIndex(name);
    if (index < 0) return 0;
    return m_byKind == MAP_KIND_FLAGS ? static_cast<BYTE>(1 << index) : static_cast<BYTE>(index);
}

const wchar_t* CImageMap::GetPTName(int index) const {
    const tagPixelType* t = TypeAt(index);
    return t ? t->szName : nullptr;
}

namespace {
// The type a label byte names: its index (labels) or the lowest set bit (flags).
int typeOfLabel(BYTE kind, BYTE label) {
    if (kind == MAP_KIND_LABELS) return label;
    // With several bits set the lowest decides, e.g. 12 (bits 2 and 3) names type 2.
    if (kind == MAP_KIND_FLAGS && label)
        for (int i = 0; i < 8; ++i)
            if (label & (1 << i)) return i;
    // TypeAt rejects -1, so callers get a null name or change nothing.
    return -1;
}
}  // namespace

// The argument's type selects the overload: in a flags map an int 4 means type 4, while a BYTE 4
// means bit 2 and so type 2.
const wchar_t* CImageMap::GetPTName(BYTE label) const { return GetPTName(typeOfLabel(m_byKind, label)); }

void CImageMap::SetPTName(int index, const wchar_t* name) {
    if (tagPixelType* t = TypeAt(index)) CopyTypeName(t->szName, name);
}

void CImageMap::SetPTName(BYTE label, const wchar_t* name) { SetPTName(typeOfLabel(m_byKind, label), name); }

BYTE CImageMap::GetPTRed(int index) const {
    const tagPixelType* t = TypeAt(index);
    return t ? t->byRed : 0;
}
BYTE CImageMap::GetPTGreen(int index) const {
    const tagPixelType* t = TypeAt(index);
    return t ? t->byGreen : 0;
}
BYTE CImageMap::GetPTBlue(int index) const {
    const tagPixelType* t = TypeAt(index);
    return t ? t->byBlue : 0;
}
// An unknown name becomes index -1, for which the index overloads read 0 and write nothing.
BYTE CImageMap::GetPTRed(const wchar_t* name) const { return GetPTRed(GetPTIndex(name)); }
BYTE CImageMap::GetPTGreen(const wchar_t* name) const { return GetPTGreen(GetPTIndex(name)); }
BYTE CImageMap::GetPTBlue(const wchar_t* name) const { return GetPTBlue(GetPTIndex(name)); }

void CImageMap::SetPTRed(int index, BYTE value) {
    if (tagPixelType* t = TypeAt(index)) t->byRed = value;
}
void CImageMap::SetPTGreen(int index, BYTE value) {
    if (tagPixelType* t = TypeAt(index)) t->byGreen = value;
}
void CImageMap::SetPTBlue(int index, BYTE value) {
    if (tagPixelType* t = TypeAt(index)) t->byBlue = value;
}
void CImageMap::SetPTRed(const wchar_t* name, BYTE value) { SetPTRed(GetPTIndex(name), value); }
void CImageMap::SetPTGreen(const wchar_t* name, BYTE value) { SetPTGreen(GetPTIndex(name), value); }
void CImageMap::SetPTBlue(const wchar_t* name, BYTE value) { SetPTBlue(GetPTIndex(name), value); }

void CImageMap::SetPTColour(int index, BYTE red, BYTE green, BYTE blue) {
    if (tagPixelType* t = TypeAt(index)) {
        t->byRed = red;
        t->byGreen = green;
        t->byBlue = blue;
    }
}
void CImageMap::SetPTColour(const wchar_t* name, BYTE red, BYTE green, BYTE blue) {
    SetPTColour(GetPTIndex(name), red, green, blue);
}

int CImageMap::GetPTVisible(int index) const {
    const tagPixelType* t = TypeAt(index);
    return t ? t->bVisible : 0;
}
int CImageMap::GetPTVisible(const wchar_t* name) const { return GetPTVisible(GetPTIndex(name)); }
void CImageMap::SetPTVisible(int index, int visible) {
    if (tagPixelType* t = TypeAt(index)) t->bVisible = visible;
}
void CImageMap::SetPTVisible(const wchar_t* name, int visible) { SetPTVisible(GetPTIndex(name), visible); }

int CImageMap::GetNextFreeLabel() const { return GetPTIndex(kFree); }

// Claims count free types, all or none: names are changed only once enough have been found. With 3
// wanted and 2 free it returns 0 and renames nothing, though indices[0] and indices[1] have been
// written.
int CImageMap::AllocateLabels(int count, int* indices, const wchar_t* name) {
    int found = 0;
    for (int i = 0; i < GetPTCount() && found < count; ++i)
        if (std::wcscmp(m_pPixelTypes[i].szName, kFree) == 0) indices[found++] = i;
    if (found < count) return 0;
    // Only the name changes; colour and visibility stay for the caller to set. All claimed types
    // get the same name, so they must be told apart by the returned indices.
    for (int k = 0; k < count; ++k) CopyTypeName(m_pPixelTypes[indices[k]].szName, name ? name : kAllocated);
    return 1;
}

// --- Labels ---

BYTE CImageMap::GetMapByte(int x, int y) const {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return 0;
    return PrivateGetMapByte(x, y);
}

void CImageMap::SetMapByte(int x, int y, BYTE label) {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return;
    PrivateSetMapByte(x, y, label);
}

void CImageMap::MapByteAddAttribute(int x, int y, BYTE bits) {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return;
    PrivateMapByteAddAttribute(x, y, bits);
}

void CImageMap::MapByteRemoveAttribute(int x, int y, BYTE bits) {
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) return;
    PrivateMapByteRemoveAttribute(x, y, bits);
}

// Takes a raw label byte, not a type index; in a flags map it replaces all bits of each pixel.
void CImageMap::ClearMap(BYTE label) {
    const size_t count = labelCount(m_nWidth, m_nHeight);
    if (count) zeroed_bytes::Fill(m_pLabels, label, count);
}

// The coordinates are not checked here, unlike in GetMapByte; CImage::IsBackground tests them
// before calling.
int CImageMap::IsPixelType(int x, int y, BYTE label) const {
    const BYTE byte = PrivateGetMapByte(x, y);
    if (m_byKind == MAP_KIND_LABELS) return byte == label;
    // One shared bit is enough, and label 0 therefore matches no pixel.
    if (m_byKind == MAP_KIND_FLAGS) return (byte & label) != 0;
    return 0;
}

int CImageMap::IsPixelType(int x, int y, const wchar_t* name) const { return IsPixelType(x, y, GetPTByteLabel(name)); }

// --- Colours ---

int CImageMap::GetMapColour(BYTE label, BYTE* red, BYTE* green, BYTE* blue) const {
    int index = -1;
    if (m_byKind == MAP_KIND_LABELS) {
        // A BYTE cannot exceed the 256 entries of a labels table, so no range check is needed.
        if (m_pPixelTypes[label].bVisible) index = label;
    } else if (m_byKind == MAP_KIND_FLAGS) {
        // Finds the lowest set bit whose type is visible, passing over invisible ones: label 3
        // with type 0 hidden and type 1 visible takes the colour of type 1.
        for (int i = 0; i < 8 && index < 0; ++i)
            if ((label & (1 << i)) && m_pPixelTypes[i].bVisible) index = i;
    }
    // Nothing is written to the colour outputs when no visible type applies, so callers must test
    // the result first.
    if (index < 0) return 0;
    *red = m_pPixelTypes[index].byRed;
    *green = m_pPixelTypes[index].byGreen;
    *blue = m_pPixelTypes[index].byBlue;
    return 1;
}

int CImageMap::GetMapColour(int x, int y, BYTE* red, BYTE* green, BYTE* blue) const {
    return GetMapColour(PrivateGetMapByte(x, y), red, green, blue);
}

// --- Backup ---

CImageMap* CImageMap::CreateBackup() {
    // Only one backup exists at a time; a pointer returned by an earlier call is invalid from here
    // on.
    DiscardBackup();
    auto* backup = new CImageMap;
    backup->CreateDuplicate(this, m_pImage);
    m_pBackup = backup;
    return backup;
}

// Exchanges the arrays instead of copying, so the backup then holds the labels just replaced and a
// second call brings them back. Name and types are not restored. The sizes need no exchange
// because ReSample, which changes them, discards the backup. The map still owns the returned
// object.
CImageMap* CImageMap::RestoreBackup() {
    if (!m_pBackup) return nullptr;
    std::swap(m_pLabels, m_pBackup->m_pLabels);
    std::swap(m_ppLines, m_pBackup->m_ppLines);
    return m_pBackup;
}

void CImageMap::DiscardBackup() {
    delete m_pBackup;
    m_pBackup = nullptr;
}

// Changes the size without carrying labels over: the old arrays are gone before the new ones are
// made. Name, kind and types remain. The backup has to go too, since its rows have the old width
// and height.
int CImageMap::ReSample(int width, int height) {
    DiscardBackup();
    FreeLabelArrays();
    AllocateLabelArrays(width, height);
    return 1;
}
