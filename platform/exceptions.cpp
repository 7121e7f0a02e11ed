/*
 * Builds the framework's exceptions and throws them by value through the AfxThrow functions. An
 * archive exception puts its cause and file name into the what() text, while a file exception has
 * fixed text and carries the details in its members.
 */
#include "exceptions.h"

#include "codepage.h"

namespace {
// Indexed by the cause values of CArchiveException, so both must keep the same order and the count
// of 8 passed to describe.
const char* const kArchiveCauses[] = {"none",     "generic error", "read-only archive", "unexpected end of file",
                                      "write-only archive", "bad index",  "bad class",     "bad schema"};

// Cause 3 with file "a.dat" gives "archive exception: unexpected end of file (a.dat)"; a cause
// outside the table reads "unknown cause".
std::string describe(const char* what, int cause, int count, const char* const* names, const CString& file) {
    std::string text = what;
    text += ": ";
    text += (cause >= 0 && cause < count) ? names[cause] : "unknown cause";
    if (!file.IsEmpty()) text += " (" + WideToUtf8(file) + ")";
    return text;
}
}  // namespace

CException::~CException() = default;

CFileException::CFileException(int cause, int osError, const wchar_t* fileName)
    : CException("file exception"), m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
CFileException::~CFileException() = default;

CArchiveException::CArchiveException(int cause, const wchar_t* fileName)
    : CException(describe("archive exception", cause, 8, kArchiveCauses, CString(fileName))),
      m_cause(cause),
      m_strFileName(fileName) {}
CArchiveException::~CArchiveException() = default;

CMemoryException::CMemoryException() : CException("out of memory") {}
CMemoryException::~CMemoryException() = default;

void AfxThrowArchiveException(int cause, const wchar_t* fileName) { throw CArchiveException(cause, fileName); }
void AfxThrowFileException(int cause, int osError, const wchar_t* fileName) {
    throw CFileException(cause, osError, fileName);
}
void AfxThrowMemoryException() { throw CMemoryException(); }
