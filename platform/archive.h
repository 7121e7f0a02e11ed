// CArchive: values, raw blocks, wide strings and framed objects over a file
// object, in the framework's persistent object format.
//
// Values are little-endian and unpadded (BYTE 1, WORD 2, int/long/DWORD/float
// 4, double 8, RECT 16 bytes); a long is stored in 4 bytes. Objects are framed
// with 16-bit tags: 0 null, 0xFFFF new class record, 0x8000|i class i, any
// other i below 0x7FFF object i, 0x7FFF a 32-bit tag that follows. Classes and
// objects share one numbering that starts at 1.
//
// Loading never trusts the file: truncated data raises CArchiveException with
// endOfFile, unknown classes badClass, refused schemas badSchema and tags out
// of range badIndex.
#pragma once

#include <unordered_map>
#include <vector>

#include "cstring.h"
#include "object.h"
#include "platform_api.h"
#include "wintypes.h"

class CFile;

class PLATFORM_API CArchive {
public:
    enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2 };

    CArchive(CFile* file, UINT mode, int bufferSize = 4096, void* buffer = nullptr);
    // Flushes a storing archive that was not closed.
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_nMode & load) != 0; }
    BOOL IsStoring() const { return (m_nMode & load) == 0; }
    CFile* GetFile() const { return m_pFile; }
    void Flush();
    void Close();
    void Abort();

    // Raw blocks. Read raises endOfFile when fewer than count bytes remain.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);
    // Bytes left to read in the archive: what a count read from the file can
    // at most describe.
    ULONGLONG GetBytesRemaining() const;

    CArchive& operator<<(BYTE v);
    CArchive& operator<<(WORD v);
    CArchive& operator<<(int v);
    CArchive& operator<<(long v);  // stored in 4 bytes
    CArchive& operator<<(DWORD v);
    CArchive& operator<<(float v);
    CArchive& operator<<(double v);
    CArchive& operator<<(const RECT& v);
    CArchive& operator<<(const CString& v);

    CArchive& operator>>(BYTE& v);
    CArchive& operator>>(WORD& v);
    CArchive& operator>>(int& v);
    CArchive& operator>>(long& v);  // read from 4 bytes, sign-extended
    CArchive& operator>>(DWORD& v);
    CArchive& operator>>(float& v);
    CArchive& operator>>(double& v);
    CArchive& operator>>(RECT& v);
    CArchive& operator>>(CString& v);

    // Object framing.
    void WriteObject(const CObject* object);
    // Reads an object of class expected (or derived from it; none accepts
    // any class): a new one, created from its class record and numbered
    // before it reads itself, or one read before. Returns none for a null
    // tag. A new object that fails to read is deleted before the exception
    // leaves.
    CObject* ReadObject(const CRuntimeClass* expected);
    void WriteClass(const CRuntimeClass* cls);
    CRuntimeClass* ReadClass(const CRuntimeClass* expected = nullptr, UINT* schema = nullptr, DWORD* objectTag = nullptr);

    // The schema of the object being read, handed out once; (UINT)-1 after
    // that and outside ReadObject.
    UINT GetObjectSchema();
    void SetObjectSchema(UINT schema) { m_nObjectSchema = schema; }
    // True when the last ReadObject created a new object (not a reference to
    // one read before and not a null pointer).
    BOOL LastObjectWasNew() const { return m_bLastObjectNew; }

private:
    struct LoadEntry {
        CRuntimeClass* cls;  // set for a class record
        CObject* object;     // set for an object
        UINT schema;
    };

    void fill(UINT needed);
    void writeTag(DWORD index, bool isClass);
    template <typename T>
    void writeLE(T value, int bytes);
    template <typename T>
    T readLE(int bytes);

    CFile* m_pFile;
    UINT m_nMode;
    std::vector<BYTE> m_buffer;
    size_t m_bufferPos = 0;   // next byte to read, loading
    size_t m_bufferEnd = 0;   // bytes held, loading or storing
    UINT m_nObjectSchema = static_cast<UINT>(-1);
    BOOL m_bLastObjectNew = FALSE;
    int m_nDepth = 0;
    DWORD m_nMapCount = 1;
    std::unordered_map<const void*, DWORD> m_storeMap;
    std::vector<LoadEntry> m_loadArray;
};

PLATFORM_API CArchive& operator<<(CArchive& ar, const CObject* object);
PLATFORM_API CArchive& operator>>(CArchive& ar, CObject*& object);
