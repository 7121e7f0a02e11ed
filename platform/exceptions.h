// The framework's three exceptions: file, archive and memory. The library
// raises them and catches none; they reach the caller.
#pragma once

#include <exception>
#include <string>

#include "cstring.h"
#include "platform_api.h"

// Common base, so one handler by reference can take all three kinds. The text is fixed at
// construction, and the pointer from what() lasts only as long as the exception object.
class PLATFORM_API CException : public std::exception {
public:
    ~CException() override;
    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    explicit CException(std::string what) : m_what(std::move(what)) {}

private:
    std::string m_what;
};

// Must stay assignable: CFile::Open reports a failure by assigning a new value to the caller's
// object.
class PLATFORM_API CFileException : public CException {
public:
    enum {
        none,
        genericException,
        fileNotFound,
        badPath,
        tooManyOpenFiles,
        accessDenied,
        invalidFile,
        removeCurrentDir,
        directoryFull,
        badSeek,
        hardIO,
        sharingViolation,
        lockViolation,
        diskFull,
        endOfFile
    };
    CFileException(int cause, int osError, const wchar_t* fileName);
    ~CFileException() override;

    int m_cause;
    // The errno value when raised by the file classes, or 0 when the thrower gives none.
    int m_lOsError;
    CString m_strFileName;
};

class PLATFORM_API CArchiveException : public CException {
public:
    // Numbered separately from the file causes: endOfFile is 3 here but 14 in CFileException, so a
    // cause means nothing without its exception type.
    enum { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
    explicit CArchiveException(int cause, const wchar_t* fileName = nullptr);
    ~CArchiveException() override;

    int m_cause;
    CString m_strFileName;
};

class PLATFORM_API CMemoryException : public CException {
public:
    CMemoryException();
    ~CMemoryException() override;
};

// As these never return, a caller needs no return statement after them; each body must therefore
// throw on every path.
[[noreturn]] PLATFORM_API void AfxThrowArchiveException(int cause, const wchar_t* fileName = nullptr);
[[noreturn]] PLATFORM_API void AfxThrowFileException(int cause, int osError = 0, const wchar_t* fileName = nullptr);
[[noreturn]] PLATFORM_API void AfxThrowMemoryException();
