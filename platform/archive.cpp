/*
 * Moves values, raw blocks, strings and linked objects between memory and a CFile through one
 * buffer, in a byte order that does not depend on the host. The value operators end in Write and
 * Read, which bypass the buffer for large blocks. WriteObject and WriteClass number objects and
 * classes as they first appear; ReadObject and ReadClass must give out the same numbers in the
 * same order, or later references hit the wrong entry. A storing archive holds bytes back, so call
 * Close to learn of a failed write. The file object is borrowed and must stay alive until Close,
 * Abort or destruction.
 */
#include "archive.h"

#include <cstring>

#include "codepage.h"
#include "exceptions.h"
#include "file.h"

namespace {
constexpr WORD wNullTag = 0x0000;
constexpr WORD wNewClassTag = 0xFFFF;
constexpr WORD wClassTag = 0x8000;
constexpr DWORD dwBigClassTag = 0x80000000;
constexpr WORD wBigObjectTag = 0x7FFF;
constexpr DWORD kMaxMapCount = 0x3FFFFFFE;
// Objects nest through their Serialize calls; a file that nests deeper than
// any real one is refused before it exhausts the stack.
constexpr int kMaxNesting = 512;
}  // namespace

// The archive has its own buffer and ignores the last argument.
CArchive::CArchive(CFile* file, UINT mode, int bufferSize, void*) : m_pFile(file), m_nMode(mode) {
    m_buffer.resize(static_cast<size_t>(bufferSize > 0 ? bufferSize : 4096));
    // Slot 0 stands for the null object, so real entries start at 1, as m_nMapCount does when
    // storing.
    if (IsLoading()) m_loadArray.push_back(LoadEntry{nullptr, nullptr, 0});
}

CArchive::~CArchive() {
    if (m_pFile && IsStoring() && !(m_nMode & bNoFlushOnDelete)) {
        try {
            Flush();
        } catch (...) {  // a destructor must not throw; Close reports failures
        }
    }
}

void CArchive::Flush() {
    if (!m_pFile) return;
    if (IsStoring() && m_bufferEnd) {
        m_pFile->Write(m_buffer.data(), static_cast<UINT>(m_bufferEnd));
        // Reset only after Write returns: if it throws, the bytes are still held for another
        // attempt.
        m_bufferEnd = 0;
    }
}

// Detaches from the file without closing it. If Flush throws, m_pFile stays set and the destructor
// tries once more.
void CArchive::Close() {
    Flush();
    m_pFile = nullptr;
}

// Drops the bytes still buffered, since neither Flush nor the destructor writes without a file.
void CArchive::Abort() { m_pFile = nullptr; }

// Makes at least needed unread bytes available in one piece from m_bufferPos. The amount must not
// exceed the buffer size; Read keeps to this by taking larger blocks straight from the file.
void CArchive::fill(UINT needed) {
    if (m_bufferEnd - m_bufferPos >= needed) return;
    // Moving the unread rest to the front frees the whole tail for the next read.
    if (m_bufferPos) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_bufferPos, m_bufferEnd - m_bufferPos);
        m_bufferEnd -= m_bufferPos;
        m_bufferPos = 0;
    }
    // Loops because a read may deliver fewer bytes than asked for; only zero counts as the end of
    // the file.
    while (m_bufferEnd < needed) {
        const UINT n = m_pFile ? m_pFile->Read(m_buffer.data() + m_bufferEnd, static_cast<UINT>(m_buffer.size() - m_bufferEnd)) : 0;
        if (n == 0) AfxThrowArchiveException(CArchiveException::endOfFile, m_pFile ? m_pFile->GetFilePath().GetString() : nullptr);
        m_bufferEnd += n;
    }
}

// Takes what is buffered first, then the rest from the file. With 10 bytes buffered, a 4096-byte
// buffer and a count of 5000, 10 are copied and the other 4990 are read directly.
UINT CArchive::Read(void* buffer, UINT count) {
    if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly);
    auto* out = static_cast<BYTE*>(buffer);
    const size_t buffered = m_bufferEnd - m_bufferPos;
    const size_t first = count < buffered ? count : buffered;
    if (first) std::memcpy(out, m_buffer.data() + m_bufferPos, first);
    m_bufferPos += first;
    size_t done = first;
    if (done < count) {
        const UINT rest = static_cast<UINT>(count - done);
        // The buffer is empty by now, so the file position is exactly the next byte of the archive
        // and a direct read cannot skip anything.
        if (rest >= m_buffer.size()) {
            // Large blocks go straight from the file.
            const UINT n = m_pFile ? m_pFile->Read(out + done, rest) : 0;
            if (n != rest) AfxThrowArchiveException(CArchiveException::endOfFile, m_pFile ? m_pFile->GetFilePath().GetString() : nullptr);
        } else {
            fill(rest);
            std::memcpy(out + done, m_buffer.data() + m_bufferPos, rest);
            m_bufferPos += rest;
        }
    }
    return count;
}

void CArchive::Write(const void* buffer, UINT count) {
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly);
    // Without a file (after Close or Abort) Flush cannot empty the buffer.
    if (!m_pFile) AfxThrowArchiveException(CArchiveException::genericException);
    const auto* in = static_cast<const BYTE*>(buffer);
    if (m_bufferEnd + count > m_buffer.size()) {
        // Earlier bytes must reach the file before this block does, or a direct write would
        // overtake them. With 4000 of 4096 bytes held, a block of 200 flushes first and then
        // starts the empty buffer.
        Flush();
        if (count >= m_buffer.size()) {
            if (m_pFile) m_pFile->Write(in, count);
            return;
        }
    }
    std::memcpy(m_buffer.data() + m_bufferEnd, in, count);
    m_bufferEnd += count;
}

ULONGLONG CArchive::GetBytesRemaining() const {
    if (!IsLoading() || !m_pFile) return 0;
    const ULONGLONG length = m_pFile->GetLength();
    const ULONGLONG position = m_pFile->GetPosition();
    // The file position runs ahead of the reader by the bytes still buffered. With length 10000,
    // position 4096 and 96 bytes unread, 96 + 5904 = 6000 remain.
    return (m_bufferEnd - m_bufferPos) + (length > position ? length - position : 0);
}

// Sends the lowest byte first by shifting, so the WORD 0x1234 becomes 34 12 on any host. The local
// array limits bytes to 8.
template <typename T>
void CArchive::writeLE(T value, int bytes) {
    BYTE b[8];
    for (int i = 0; i < bytes; ++i) b[i] = static_cast<BYTE>(static_cast<uint64_t>(value) >> (8 * i));
    Write(b, static_cast<UINT>(bytes));
}

template <typename T>
T CArchive::readLE(int bytes) {
    BYTE b[8];
    Read(b, static_cast<UINT>(bytes));
    // Collected in 64 bits, so that the shift by 56 for the last byte of a double is defined.
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint64_t>(b[i]) << (8 * i);
    return static_cast<T>(v);
}

CArchive& CArchive::operator<<(BYTE v) { writeLE(v, 1); return *this; }
CArchive& CArchive::operator<<(WORD v) { writeLE(v, 2); return *this; }
CArchive& CArchive::operator<<(int v) { writeLE(static_cast<uint32_t>(v), 4); return *this; }
CArchive& CArchive::operator<<(long v) { writeLE(static_cast<uint32_t>(v), 4); return *this; }
CArchive& CArchive::operator<<(DWORD v) { writeLE(v, 4); return *this; }
CArchive& CArchive::operator<<(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    writeLE(bits, 4);
    return *this;
}
CArchive& CArchive::operator<<(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    writeLE(bits, 8);
    return *this;
}
CArchive& CArchive::operator<<(const RECT& v) { return *this << static_cast<int>(v.left) << static_cast<int>(v.top) << static_cast<int>(v.right) << static_cast<int>(v.bottom); }

CArchive& CArchive::operator>>(BYTE& v) { v = readLE<BYTE>(1); return *this; }
CArchive& CArchive::operator>>(WORD& v) { v = readLE<WORD>(2); return *this; }
CArchive& CArchive::operator>>(int& v) { v = static_cast<int32_t>(readLE<uint32_t>(4)); return *this; }
CArchive& CArchive::operator>>(long& v) { v = static_cast<int32_t>(readLE<uint32_t>(4)); return *this; }
CArchive& CArchive::operator>>(DWORD& v) { v = readLE<uint32_t>(4); return *this; }
CArchive& CArchive::operator>>(float& v) {
    const uint32_t bits = readLE<uint32_t>(4);
    std::memcpy(&v, &bits, 4);
    return *this;
}
CArchive& CArchive::operator>>(double& v) {
    const uint64_t bits = readLE<uint64_t>(8);
    std::memcpy(&v, &bits, 8);
    return *this;
}
CArchive& CArchive::operator>>(RECT& v) {
    int l, t, r, b;
    *this >> l >> t >> r >> b;
    // Assigned after the four reads, so a truncated file leaves the caller's rectangle unchanged.
    v = RECT{l, t, r, b};
    return *this;
}

// Wide string: 0xFF, the Unicode marker 0xFFFE, then the length in characters
// (BYTE below 255, else 0xFF and a WORD below 0xFFFE, else 0xFFFF and a
// DWORD), then UTF-16 code units.
CArchive& CArchive::operator<<(const CString& v) {
    const std::vector<uint16_t> units = WideToUtf16(v.GetString(), static_cast<size_t>(v.GetLength()));
    // Counts UTF-16 units, not wchar_t: a character above 0xFFFF counts twice.
    const size_t length = units.size();
    *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFE);
    // The limits keep 0xFF and 0xFFFE free as escape and marker. A length of 300 is written as FF
    // FE FF for the marker, then FF 2C 01.
    if (length < 255) {
        *this << static_cast<BYTE>(length);
    } else if (length < 0xFFFE) {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(length);
    } else {
        *this << static_cast<BYTE>(0xFF) << static_cast<WORD>(0xFFFF) << static_cast<DWORD>(length);
    }
    for (uint16_t u : units) *this << u;
    return *this;
}

CArchive& CArchive::operator>>(CString& v) {
    // The length prefix, possibly preceded by the Unicode marker; without the
    // marker the characters are 8-bit.
    bool unicode = false;
    DWORD length = 0;
    for (;;) {
        BYTE b;
        *this >> b;
        if (b < 0xFF) {
            length = b;
            break;
        }
        WORD w;
        *this >> w;
        if (w == 0xFFFE) {
            // A second marker is refused, which also limits the loop to two passes.
            if (unicode) AfxThrowArchiveException(CArchiveException::genericException);
            unicode = true;
            continue;
        }
        if (w == 0xFFFF) {
            *this >> length;
        } else {
            length = w;
        }
        break;
    }
    // Widened before multiplying, since a DWORD length times 2 could overflow 32 bits.
    const ULONGLONG bytes = static_cast<ULONGLONG>(length) * (unicode ? 2 : 1);
    // Checked before allocating, so a damaged length cannot ask for gigabytes that the file does
    // not hold.
    if (bytes > GetBytesRemaining()) AfxThrowArchiveException(CArchiveException::endOfFile);
    if (unicode) {
        std::vector<uint16_t> units(length);
        for (DWORD i = 0; i < length; ++i) *this >> units[i];
        v = CString(Utf16ToWide(units.data(), units.size()));
    } else {
        std::string text(length, '\0');
        if (length) Read(text.data(), length);
        std::wstring wide;
        wide.reserve(length);
        // Each 8-bit character becomes the code point of the same value, so 0xE9 turns into
        // U+00E9; no code page is applied.
        for (unsigned char c : text) wide += static_cast<wchar_t>(c);
        v = CString(std::move(wide));
    }
    return *this;
}

// Class 5 becomes 0x8005 and object 5 becomes 0x0005. From 0x7FFF on, the short form would collide
// with the escape tag, so the index follows in 32 bits.
void CArchive::writeTag(DWORD index, bool isClass) {
    if (index < wBigObjectTag) {
        *this << static_cast<WORD>(isClass ? (wClassTag | index) : index);
    } else {
        *this << wBigObjectTag << static_cast<DWORD>(isClass ? (dwBigClassTag | index) : index);
    }
}

// The first use writes the full class record and takes a number; later uses write just a tag with
// that number.
void CArchive::WriteClass(const CRuntimeClass* cls) {
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly);
    if (!cls || cls->m_wSchema == 0xFFFF) AfxThrowArchiveException(CArchiveException::badClass);
    auto it = m_storeMap.find(cls);
    if (it != m_storeMap.end()) {
        writeTag(it->second, true);
        return;
    }
    *this << wNewClassTag;
    cls->Store(*this);
    if (m_nMapCount >= kMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
    m_storeMap[cls] = m_nMapCount++;
}

void CArchive::WriteObject(const CObject* object) {
    if (!IsStoring()) AfxThrowArchiveException(CArchiveException::readOnly);
    if (!object) {
        *this << wNullTag;
        return;
    }
    // Objects are recognised by address. They must stay alive while the archive is storing, or a
    // new object at a reused address would be written as a reference to the old one.
    auto it = m_storeMap.find(object);
    if (it != m_storeMap.end()) {
        writeTag(it->second, false);
        return;
    }
    WriteClass(object->GetRuntimeClass());
    if (m_nMapCount >= kMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
    // Numbered after its class and before Serialize, so an object that leads back to itself is
    // stored as a reference instead of recursing. The first object gets 2, its class 1, and a
    // second one of that class 3.
    m_storeMap[object] = m_nMapCount++;
    // Serialize is not const in the framework: storing does not change the object.
    const_cast<CObject*>(object)->Serialize(*this);
}

// Reads one tag. For a class it returns the class and its schema from the file; for an object
// reference it returns nullptr and passes the index out through objectTag.
CRuntimeClass* CArchive::ReadClass(const CRuntimeClass* expected, UINT* schema, DWORD* objectTag) {
    if (!IsLoading()) AfxThrowArchiveException(CArchiveException::writeOnly);
    if (expected && expected->m_wSchema == 0xFFFF) AfxThrowArchiveException(CArchiveException::badClass);
    WORD tag;
    *this >> tag;
    DWORD obTag;
    if (tag == wBigObjectTag) {
        *this >> obTag;
    } else {
        // Moves the class bit from bit 15 to bit 31, so short and long tags look alike below:
        // 0x8003 becomes 0x80000003.
        obTag = (static_cast<DWORD>(tag & wClassTag) << 16) | (tag & ~wClassTag);
    }
    if (!(obTag & dwBigClassTag)) {
        if (!objectTag) AfxThrowArchiveException(CArchiveException::badIndex);
        *objectTag = obTag;
        return nullptr;
    }
    CRuntimeClass* cls = nullptr;
    UINT fileSchema = 0;
    // Compares the raw tag, because 0xFFFF widens to 0x80007FFF, the same value as a long tag for
    // class 0x7FFF.
    if (tag == wNewClassTag) {
        cls = CRuntimeClass::Load(*this, &fileSchema);
        if (!cls || cls->m_wSchema == 0xFFFF) AfxThrowArchiveException(CArchiveException::badClass);
        // A versionable class accepts any stored schema and can adapt through GetObjectSchema;
        // other classes need an exact match.
        if ((cls->m_wSchema & ~VERSIONABLE_SCHEMA) != fileSchema && !(cls->m_wSchema & VERSIONABLE_SCHEMA))
            AfxThrowArchiveException(CArchiveException::badSchema);
        if (m_loadArray.size() >= kMaxMapCount) AfxThrowArchiveException(CArchiveException::badIndex);
        m_loadArray.push_back(LoadEntry{cls, nullptr, fileSchema});
    } else {
        const DWORD index = obTag & ~dwBigClassTag;
        // Classes and objects share the array, so an index may be in range and still name an
        // object.
        if (index == 0 || index >= m_loadArray.size() || !m_loadArray[index].cls)
            AfxThrowArchiveException(CArchiveException::badIndex);
        cls = m_loadArray[index].cls;
        fileSchema = m_loadArray[index].schema;
    }
    if (expected && !cls->IsDerivedFrom(expected)) AfxThrowArchiveException(CArchiveException::badClass);
    if (schema) *schema = fileSchema;
    return cls;
}

CObject* CArchive::ReadObject(const CRuntimeClass* expected) {
    m_bLastObjectNew = FALSE;
    UINT schema = 0;
    DWORD obTag = 0;
    CRuntimeClass* cls = ReadClass(expected, &schema, &obTag);
    if (!cls) {
        // Index 0 passes and yields the null object from slot 0. A class entry, or an object that
        // failed to load, has no object and is refused.
        if (obTag >= m_loadArray.size() || (obTag != 0 && !m_loadArray[obTag].object))
            AfxThrowArchiveException(CArchiveException::badIndex);
        CObject* object = m_loadArray[obTag].object;
        if (object && expected && !object->IsKindOf(expected)) AfxThrowArchiveException(CArchiveException::badClass);
        return object;
    }
    CObject* object = cls->CreateObject();
    if (!object) AfxThrowArchiveException(CArchiveException::badClass);
    // Kept as an index, because nested reads append to m_loadArray and may move its elements.
    const size_t slot = m_loadArray.size();
    // Entered before Serialize, so references from inside the object back to itself resolve, and
    // the number matches the one WriteObject gave.
    m_loadArray.push_back(LoadEntry{nullptr, object, 0});
    // Nested objects set their own schema, so the outer one is put back on both ways out.
    const UINT savedSchema = m_nObjectSchema;
    m_nObjectSchema = schema;
    try {
        // Counted inside the try, so the decrement in the handler balances it even when this limit
        // is what throws.
        if (++m_nDepth > kMaxNesting) AfxThrowArchiveException(CArchiveException::genericException);
        object->Serialize(*this);
    } catch (...) {
        --m_nDepth;
        // Cleared before the delete, so a later reference raises badIndex instead of returning a
        // dangling pointer.
        m_loadArray[slot].object = nullptr;
        m_nObjectSchema = savedSchema;
        delete object;
        throw;
    }
    --m_nDepth;
    m_nObjectSchema = savedSchema;
    m_bLastObjectNew = TRUE;
    return object;
}

UINT CArchive::GetObjectSchema() {
    const UINT schema = m_nObjectSchema;
    m_nObjectSchema = static_cast<UINT>(-1);
    return schema;
}

CArchive& operator<<(CArchive& ar, const CObject* object) {
    ar.WriteObject(object);
    return ar;
}

// Accepts any class; a caller that needs a certain one should pass it to ReadObject instead.
CArchive& operator>>(CArchive& ar, CObject*& object) {
    object = ar.ReadObject(nullptr);
    return ar;
}
