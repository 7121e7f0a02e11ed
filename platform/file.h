// File objects: CFile over a file on disk (wide path, converted to UTF-8) and
// CMemFile over a block of memory.
#pragma once

#include <cstdio>
#include <vector>

#include "cstring.h"
#include "platform_api.h"
#include "wintypes.h"

class CFileException;

class PLATFORM_API CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,
        typeBinary = 0x8000
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile();
    // Opens the file or raises CFileException.
    CFile(LPCWSTR fileName, UINT openFlags);
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE when the file cannot be opened; the cause goes into error when given.
    virtual BOOL Open(LPCWSTR fileName, UINT openFlags, CFileException* error = nullptr);
    virtual void Close();
    // Reads up to count bytes; returns how many were read (fewer at the end).
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual ULONGLONG Seek(LONGLONG offset, UINT from);
    virtual ULONGLONG GetPosition() const;
    virtual ULONGLONG GetLength() const;
    virtual void Flush();
    CString GetFilePath() const { return m_strFileName; }

protected:
    CString m_strFileName;

private:
    FILE* m_file = nullptr;
    // A file opened for reading only keeps its length once asked: finding
    // it moves the stream, which drops the data read ahead, and a loading
    // archive asks before every count it reads.
    bool m_readOnly = false;
    mutable LONGLONG m_knownLength = -1;
};

class PLATFORM_API CMemFile : public CFile {
public:
    CMemFile() = default;
    CMemFile(const BYTE* data, UINT size) : m_data(data, data + size) {}
    explicit CMemFile(std::vector<BYTE> data) : m_data(std::move(data)) {}

    BOOL Open(LPCWSTR, UINT, CFileException* = nullptr) override { return TRUE; }
    void Close() override {}
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;
    ULONGLONG Seek(LONGLONG offset, UINT from) override;
    ULONGLONG GetPosition() const override { return m_position; }
    ULONGLONG GetLength() const override { return m_data.size(); }
    void Flush() override {}

    const std::vector<BYTE>& Data() const { return m_data; }

private:
    std::vector<BYTE> m_data;
    size_t m_position = 0;
};
