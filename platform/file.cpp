/*
 * Implements file access twice behind one interface: CFile wraps a C stdio stream, and CMemFile
 * works on a byte vector with its own position. Failures of the C library become CFileException,
 * with errno translated by causeOf when opening. On a stream open for both reading and writing, C
 * requires a Seek between the two directions, or a Flush when going from writing to reading.
 */
#include "file.h"

#include <cerrno>
#include <climits>
#include <cstring>

#include "codepage.h"
#include "exceptions.h"

namespace {
int causeOf(int error) {
    switch (error) {
        case ENOENT:
            return CFileException::fileNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
            return CFileException::accessDenied;
        case ENAMETOOLONG:
        case ENOTDIR:
            return CFileException::badPath;
        case EMFILE:
        case ENFILE:
            return CFileException::tooManyOpenFiles;
        case ENOSPC:
            return CFileException::diskFull;
        default:
            return CFileException::genericException;
    }
}
}  // namespace

CFile::CFile() = default;

CFile::CFile(LPCWSTR fileName, UINT openFlags) {
    CFileException error(CFileException::none, 0, fileName);
    // Open fills the local error with the cause, which is then thrown as a copy. During
    // construction this call reaches CFile::Open even for a derived class.
    if (!Open(fileName, openFlags, &error)) throw error;
}

CFile::~CFile() {
    // A failed close is ignored here because a destructor must not throw; call Close first to
    // learn whether the last buffered bytes were written.
    if (m_file) std::fclose(m_file);
}

BOOL CFile::Open(LPCWSTR fileName, UINT openFlags, CFileException* error) {
    // Releases any file already open. This can raise an exception even when the caller passed an
    // error object.
    Close();
    m_strFileName = fileName;
    const UINT access = openFlags & 0x3;
    const char* mode = "rb";
    if (access == modeWrite || access == modeReadWrite) {
        // modeCreate counts only with write access: 0x1001 gives "wb", which empties or creates
        // the file, while 0x0001 gives "rb+", which needs an existing file and keeps its contents.
        mode = (openFlags & modeCreate) ? (access == modeWrite ? "wb" : "wb+") : "rb+";
    }
    m_file = fileName ? std::fopen(WideToUtf8(fileName).c_str(), mode) : nullptr;
    m_readOnly = access == modeRead;
    m_knownLength = -1;
    if (!m_file) {
        if (error) *error = CFileException(causeOf(fileName ? errno : ENOENT), errno, fileName);
        return FALSE;
    }
    return TRUE;
}

void CFile::Close() {
    if (m_file) {
        const int failed = std::fclose(m_file);
        // Cleared before the throw, since fclose ends the stream even when it fails and the
        // destructor would otherwise close it twice.
        m_file = nullptr;
        if (failed) AfxThrowFileException(CFileException::hardIO, errno, m_strFileName);
    }
}

UINT CFile::Read(void* buffer, UINT count) {
    if (!m_file || count == 0) return 0;
    const size_t n = std::fread(buffer, 1, count, m_file);
    // A short count at the end of the file is a normal result; ferror tells it from a read error.
    if (n < count && std::ferror(m_file)) AfxThrowFileException(CFileException::hardIO, errno, m_strFileName);
    return static_cast<UINT>(n);
}

void CFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    if (!m_file || std::fwrite(buffer, 1, count, m_file) != count)
        AfxThrowFileException(CFileException::diskFull, errno, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
    const int whence = from == current ? SEEK_CUR : from == end ? SEEK_END : SEEK_SET;
    if (!m_file || std::fseek(m_file, static_cast<long>(offset), whence) != 0)
        AfxThrowFileException(CFileException::badSeek, errno, m_strFileName);
    return GetPosition();
}

ULONGLONG CFile::GetPosition() const {
    if (!m_file) return 0;
    const long p = std::ftell(m_file);
    return p < 0 ? 0 : static_cast<ULONGLONG>(p);
}

ULONGLONG CFile::GetLength() const {
    if (!m_file) return 0;
    if (m_readOnly && m_knownLength >= 0) return static_cast<ULONGLONG>(m_knownLength);
    // Measures by moving to the end and back, so the caller's position is kept. Files open for
    // writing are measured on each call because their length can change.
    const long here = std::ftell(m_file);
    std::fseek(m_file, 0, SEEK_END);
    const long length = std::ftell(m_file);
    std::fseek(m_file, here, SEEK_SET);
    if (m_readOnly && length >= 0) m_knownLength = length;
    return length < 0 ? 0 : static_cast<ULONGLONG>(length);
}

void CFile::Flush() {
    if (m_file && std::fflush(m_file) != 0) AfxThrowFileException(CFileException::hardIO, errno, m_strFileName);
}

UINT CMemFile::Read(void* buffer, UINT count) {
    // Seek may leave the position past the end; the test then gives 0 where the unsigned
    // subtraction would wrap.
    const size_t available = m_position < m_data.size() ? m_data.size() - m_position : 0;
    const size_t n = count < available ? count : available;
    if (n) std::memcpy(buffer, m_data.data() + m_position, n);
    m_position += n;
    return static_cast<UINT>(n);
}

void CMemFile::Write(const void* buffer, UINT count) {
    if (count == 0) return;
    // Grows only when the write passes the end, and zero-fills any gap: 4 bytes of data, position
    // 6 and count 2 give size 8 with bytes 4 and 5 zero.
    if (m_position + count > m_data.size()) m_data.resize(m_position + count);
    std::memcpy(m_data.data() + m_position, buffer, count);
    m_position += count;
}

ULONGLONG CMemFile::Seek(LONGLONG offset, UINT from) {
    const LONGLONG base = from == current ? static_cast<LONGLONG>(m_position)
                          : from == end   ? static_cast<LONGLONG>(m_data.size())
                                          : 0;
    // A target before the start, or beyond what a position can count, is a
    // bad seek (the sum is tested before it is formed).
    if (offset > 0 && base > LLONG_MAX - offset) AfxThrowFileException(CFileException::badSeek);
    // With 10 bytes of data, offset -3 from the end gives 7, while -11 gives -1 and is refused. A
    // target past the end is accepted and leaves the data as it is until a Write.
    const LONGLONG target = base + offset;
    if (target < 0) AfxThrowFileException(CFileException::badSeek);
    m_position = static_cast<size_t>(target);
    return m_position;
}
