// The system services of the platform layer: message queues, trace sink,
// message box, code-page conversion, embedded resources, the C runtime's
// generator, strings and rectangles, library entry points, exceptions.
#include <gtest/gtest.h>

#include <climits>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "afx.h"

namespace {
// One call of recordingProcedure, with its arguments as they arrived.
struct Received {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// Each thread has its own log, so a message shows up only in the log of the thread that dispatched
// it. The log outlives a single test, which is why tests clear it first.
thread_local std::vector<Received> received;

LRESULT recordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    received.push_back({window, message, wParam, lParam});
    // The offset gives a result that differs from the 0 of a dispatch without a procedure, and
    // that depends on the message: WM_USER + 1 returns WM_USER + 1001.
    return static_cast<LRESULT>(message) + 1000;
}

// Removes every message of the calling thread's queue.
void drainQueue() {
    MSG m;
    // A null window and the range 0 to 0 mean no filter. The messages are dropped without being
    // dispatched, so no procedure runs and the log stays as it is.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}
}  // namespace

TEST(PlatformMessages, PostedMessageIsDispatchedToItsProcedure) {
    int data = 0;
    HWND window = CreateMessageWindow(recordingProcedure, &data);
    EXPECT_EQ(GetWindowUserData(window), &data);
    received.clear();
    ASSERT_TRUE(PostMessageW(window, WM_USER + 1, 2, -3));

    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.message, WM_USER + 1);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));  // still there
    // This failed peek must leave msg as it was, because the dispatch below still uses the message
    // removed one line earlier.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(received.empty());  // peeking calls no procedure

    TranslateMessage(&msg);
    EXPECT_EQ(DispatchMessageW(&msg), WM_USER + 1001);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].window, window);
    EXPECT_EQ(received[0].message, WM_USER + 1);
    EXPECT_EQ(received[0].wParam, 2u);
    EXPECT_EQ(received[0].lParam, -3);

    // A thread message has no window and no procedure.
    ASSERT_TRUE(PostMessageW(nullptr, WM_USER + 2, 0, 0));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, nullptr);
    EXPECT_EQ(DispatchMessageW(&msg), 0);
    EXPECT_EQ(received.size(), 1u);

    // Destroying a window drops its pending messages.
    PostMessageW(window, WM_USER + 3, 0, 0);
    // The WM_USER + 3 message is still queued here and must vanish with its window; the unfiltered
    // peek that follows would otherwise find it.
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST(PlatformMessages, RangeAndWindowFilters) {
    drainQueue();
    HWND first = CreateMessageWindow(recordingProcedure);
    HWND second = CreateMessageWindow(recordingProcedure);
    PostMessageW(first, WM_USER + 1, 0, 0);
    PostMessageW(second, WM_USER + 5, 0, 0);
    PostMessageW(first, WM_USER + 9, 0, 0);
    // Both limits are inclusive, 0 to 0 switches the range off, and a null window accepts messages
    // of both windows. The oldest match wins: for WM_USER + 2 to WM_USER + 9 that is + 5, although
    // + 9 matches too.
    const struct {
        HWND window;
        UINT first;
        UINT last;
        UINT expected;  // WM_NULL: none matches
    } cases[] = {
        {nullptr, 0, 0, WM_USER + 1},
        {nullptr, WM_USER + 2, WM_USER + 9, WM_USER + 5},
        {nullptr, WM_USER + 6, WM_USER + 9, WM_USER + 9},
        {nullptr, WM_USER + 9, WM_USER + 9, WM_USER + 9},
        {nullptr, WM_USER + 10, WM_USER + 20, WM_NULL},
        {second, 0, 0, WM_USER + 5},
        {first, WM_USER + 2, WM_USER + 8, WM_NULL},
        {second, WM_USER + 6, WM_USER + 9, WM_NULL},
    };
    for (const auto& c : cases) {
        MSG msg{};
        // Peeking without removal keeps all three messages queued, so each row is tried against
        // the same queue.
        const BOOL found = PeekMessageW(&msg, c.window, c.first, c.last, PM_NOREMOVE);
        EXPECT_EQ(found != 0, c.expected != WM_NULL) << c.first << ".." << c.last;
        if (found) {
            EXPECT_EQ(msg.message, c.expected);
        }
    }
    // Removing from the middle keeps the order of the rest.
    MSG msg{};
    // The second window's only message is WM_USER + 5, which sits between the two for the first
    // window.
    ASSERT_TRUE(PeekMessageW(&msg, second, 0, 0, PM_REMOVE));
    std::vector<UINT> left;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) left.push_back(msg.message);
    EXPECT_EQ(left, (std::vector<UINT>{WM_USER + 1, WM_USER + 9}));
    DestroyWindow(first);
    DestroyWindow(second);
}

TEST(PlatformMessages, AnotherThreadsWindowGetsItsOwnQueue) {
    drainQueue();
    // Three promises fix the order across the threads: the window exists before the post, the post
    // precedes the owner's loop, and the log is handed over last.
    std::promise<HWND> created;
    std::promise<void> posted;
    std::promise<std::vector<Received>> dispatched;
    std::thread owner([&] {
        HWND window = CreateMessageWindow(recordingProcedure);
        created.set_value(window);
        // PeekMessageW does not wait for messages, so without this pause the loop below could find
        // an empty queue and end before the post.
        posted.get_future().wait();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        DestroyWindow(window);
        // The log is thread-local and dies with this thread, so a copy is passed out.
        dispatched.set_value(received);
    });
    HWND window = created.get_future().get();
    received.clear();
    PostMessageW(window, WM_USER + 7, 1, 2);
    MSG msg;
    // Checked while the owner is still waiting, so the message is certainly pending, yet this
    // thread can't see it, even by naming the window. The draining at the start makes the
    // unfiltered peek meaningful.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_FALSE(PeekMessageW(&msg, window, 0, 0, PM_NOREMOVE));
    posted.set_value();
    const std::vector<Received> there = dispatched.get_future().get();
    // Joining comes before the ASSERT: leaving the test with a joinable thread would end the whole
    // program.
    owner.join();
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0].message, WM_USER + 7);
    EXPECT_EQ(there[0].window, window);
    EXPECT_TRUE(received.empty());
}

TEST(PlatformTrace, LinesReachTheSinkWithFileAndLine) {
    struct Line {
        std::string file;
        int line;
        std::string text;
    };
    std::vector<Line> lines;
    // The sink refers to the local vector, so it has to be taken out again before that vector goes
    // away.
    TraceSink previous = SetTraceSink([&](const char* file, int line, const char* text) {
        lines.push_back({file, line, text});
    });
    // The number is that of the next source line, so the first TRACE must stay directly below this
    // one and the second directly below that. Anything put between them breaks the comparisons.
    const int here = __LINE__ + 1;
    TRACE("Cannot open %s\n", "a.tif");
    TRACE("plain\n");
    // An empty text is still delivered as a line, which makes three in all.
    TRACE("%s", "");
    // The earlier sink is restored before the ASSERT, which may leave the test early. The call
    // hands back the sink it replaces, here the lambda.
    TraceSink mine = SetTraceSink(previous);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].file, __FILE__);
    EXPECT_EQ(lines[0].line, here);
    EXPECT_EQ(lines[0].text, "Cannot open a.tif\n");
    EXPECT_EQ(lines[1].line, here + 1);
    EXPECT_EQ(lines[1].text, "plain\n");
    EXPECT_EQ(lines[2].text, "");
    EXPECT_TRUE(static_cast<bool>(mine));
    TRACE("after\n");  // back on the previous sink
    EXPECT_EQ(lines.size(), 3u);
}

TEST(PlatformMessageBox, GoesToTheInstalledHandler) {
    struct Call {
        HWND owner;
        std::wstring text;
        std::wstring caption;
        UINT type;
    };
    std::vector<Call> calls;
    // The handler copies both strings into its record, so the checks don't depend on how long the
    // caller's pointers last. Its result, 7, becomes the result of MessageBoxW.
    MessageBoxHandler previous = SetMessageBoxHandler([&](HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
        calls.push_back({owner, text, caption, type});
        return 7;
    });
    EXPECT_EQ(MessageBoxW(nullptr, L"Version information is unavailable!", L"Image Load Aborted", MB_OK), 7);
    SetMessageBoxHandler(previous);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].owner, nullptr);
    EXPECT_EQ(calls[0].text, L"Version information is unavailable!");
    EXPECT_EQ(calls[0].caption, L"Image Load Aborted");
    EXPECT_EQ(calls[0].type, MB_OK);
}

TEST(PlatformCodePage, WideCharToMultiByteGivesUtf8) {
    // A length of -1 means the text ends at its terminator, which is then converted and counted:
    // "abc" gives 3 with length 3 but 4 with -1. A buffer that is too small gives 0. The last two
    // rows need 3 bytes for the replacement character and 1 for the x. The emoji row passes length
    // 1 and so relies on a 32-bit wchar_t.
    const struct {
        const wchar_t* text;
        int length;
        int bufferSize;  // 0: ask for the size
        int result;
        // A std::string rather than a pointer, since some expected outputs contain the terminating
        // zero byte.
        std::string bytes;
    } cases[] = {
        {L"abc", 3, 0, 3, ""},
        {L"abc", -1, 0, 4, ""},
        {L"abc", 3, 3, 3, "abc"},
        {L"abc", -1, 4, 4, std::string("abc\0", 4)},
        {L"abc", -1, 3, 0, ""},  // too small: nothing
        {L"abc", 2, 8, 2, "ab"},
        {L"abc", 0, 8, 0, ""},
        {L"\u00E9t\u00E9", -1, 16, 6, "\xC3\xA9t\xC3\xA9" + std::string(1, '\0')},
        {L"\u20AC", 1, 2, 0, ""},
        {L"\u20AC", 1, 3, 3, "\xE2\x82\xAC"},
        {L"\U0001F600", 1, 4, 4, "\xF0\x9F\x98\x80"},
        {L"\xD800x", 2, 0, 4, ""},
        {L"\xD800x", 2, 4, 4, "\xEF\xBF\xBDx"},  // not a scalar value
    };
    for (const auto& c : cases) {
        // Holds the largest bufferSize in the table, 16, so a row with a bigger one needs a bigger
        // array.
        char buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), '#');
        const int n = WideCharToMultiByte(CP_ACP, 0, c.text, c.length, c.bufferSize ? buffer : nullptr, c.bufferSize,
                                          nullptr, nullptr);
        EXPECT_EQ(n, c.result) << c.length << " into " << c.bufferSize;
        if (c.bufferSize && n) {
            EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.bytes);
            // The filler just after the result must survive, which shows that nothing was written
            // beyond the reported count. This reads buffer[n], so n must stay below 16; the
            // longest result is 6.
            EXPECT_EQ(buffer[n], '#');
        }
    }
    EXPECT_EQ(WideToUtf8(L"\u00E9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
    // Each byte of a malformed sequence turns into its own U+FFFD rather than one for the whole
    // sequence: the three-byte overlong form gives three, the cut-short one gives two after the a.
    const struct {
        std::string utf8;
        std::wstring wide;
    } decoded[] = {
        {"\xC3\xA9\xF0\x9F\x98\x80", L"\u00E9\U0001F600"},
        {"\xC0\x80", L"\uFFFD\uFFFD"},          // overlong
        {"\xE0\x80\xAF", L"\uFFFD\uFFFD\uFFFD"},  // overlong
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"a\xE2\x82", L"a\uFFFD\uFFFD"},          // cut short
    };
    for (const auto& d : decoded) EXPECT_EQ(Utf8ToWide(d.utf8), d.wide) << d.utf8;
}

namespace {
const char kTable[] = "1 2 3\n";
// The size leaves out the literal's terminator, so the resource has the 6 bytes of "1 2 3\n". Type
// 10 is what the test looks up as RT_RCDATA.
const ResourceRegistration kTableResource PLATFORM_EARLY_INIT(THIS_MODULE, 4711, 10, kTable, sizeof(kTable) - 1);
}  // namespace

TEST(PlatformResources, RegisteredResourceIsFound) {
    HRSRC found = FindResourceW(THIS_MODULE, MAKEINTRESOURCEW(4711), RT_RCDATA);
    ASSERT_NE(found, nullptr);
    HGLOBAL loaded = LoadResource(THIS_MODULE, found);
    // Addresses are compared, not contents: the resource is handed out in place, without a copy.
    EXPECT_EQ(LockResource(loaded), kTable);
    EXPECT_EQ(SizeofResource(THIS_MODULE, found), sizeof(kTable) - 1);

    static int otherModule = 0;
    const struct {
        HMODULE module;
        LPCWSTR name;
        LPCWSTR type;
    } unknown[] = {
        {THIS_MODULE, MAKEINTRESOURCEW(4712), RT_RCDATA},
        {THIS_MODULE, MAKEINTRESOURCEW(4711), MAKEINTRESOURCEW(6)},
        {&otherModule, MAKEINTRESOURCEW(4711), RT_RCDATA},
        {nullptr, MAKEINTRESOURCEW(4711), RT_RCDATA},
        {THIS_MODULE, L"TABLE", RT_RCDATA},
    };
    for (const auto& u : unknown) EXPECT_EQ(FindResourceW(u.module, u.name, u.type), nullptr);
    EXPECT_EQ(LoadResource(THIS_MODULE, nullptr), nullptr);
    EXPECT_EQ(SizeofResource(THIS_MODULE, nullptr), 0u);
}

TEST(PlatformRand, ClassicSequence) {
    const std::vector<int> fromOne = {41, 18467, 6334, 26500, 19169};
    const auto take = [](size_t n) {
        std::vector<int> values;
        for (size_t i = 0; i < n; ++i) values.push_back(crt::rand());
        return values;
    };
    // Each thread starts unseeded.
    std::vector<int> fresh;
    // Earlier tests may already have drawn numbers on this thread, so a new one is needed to see
    // the unseeded state, which must equal a seed of 1. The join makes reading fresh safe from a
    // race.
    std::thread([&] { fresh = take(5); }).join();
    EXPECT_EQ(fresh, fromOne);
    crt::srand(1);
    EXPECT_EQ(take(5), fromOne);
    crt::srand(0);
    EXPECT_EQ(take(1), std::vector<int>{38});
    for (int v : take(10000)) ASSERT_TRUE(v >= 0 && v <= crt::kRandMax) << v;
    crt::srand(1);  // leave this thread as it started
}

TEST(PlatformString, Comparisons) {
    // Results are exactly -1, 0 or 1, not just any number of the right sign. Upper case sorts
    // before lower case in the exact comparison, a prefix sorts before the longer text, and a null
    // pointer compares like an empty string.
    const struct {
        const wchar_t* a;
        const wchar_t* b;
        int exact;
        int noCase;
    } cases[] = {
        {L"Standard", L"Standard", 0, 0},  {L"Standard", L"standard", -1, 0}, {L"TIF", L"tif", -1, 0},
        {L"Korvale", L"Standard", -1, -1}, {L"ab", L"abc", -1, -1},           {L"abc", L"ab", 1, 1},
        {L"", L"", 0, 0},                  {L"a", nullptr, 1, 1},             {L"Paper", L"PAPER", 1, 0},
    };
    for (const auto& c : cases) {
        const CString a(c.a);
        EXPECT_EQ(a.Compare(c.b), c.exact) << c.a;
        EXPECT_EQ(a.CompareNoCase(c.b), c.noCase) << c.a;
        EXPECT_EQ(a == c.b, c.exact == 0) << c.a;
    }
    EXPECT_EQ(CString(L"ab") + L"c" + CString(L"d"), L"abcd");
    CString s(L"x");
    s += L'y';
    s += CString(L"z");
    EXPECT_EQ(s, L"xyz");
    EXPECT_EQ(CString(L"MiXed").MakeLower(), L"mixed");
    CString formatted;
    formatted.Format(L"%d-%ls", 42, L"ab");
    EXPECT_EQ(formatted, L"42-ab");
    formatted.Format(L"%s", "\xE9");  // not a character of this locale: no growing without end
    // A failed conversion leaves the string empty instead of keeping the earlier "42-ab".
    EXPECT_TRUE(formatted.IsEmpty());
}

TEST(PlatformString, Pieces) {
    const CString path(L"dir.v2/image.name.TIFF");
    // Positions and counts outside the 22 characters are clipped: Mid(20, 10) yields the last two,
    // Mid(30) nothing, and a negative start counts as 0 with the count kept, so Mid(-3, 3) is
    // "dir". A negative count for Right gives an empty piece.
    const struct {
        CString piece;
        const wchar_t* expected;
    } cases[] = {
        {path.Mid(path.ReverseFind(L'.') + 1), L"TIFF"},
        {path.Mid(4, 2), L"v2"},
        {path.Mid(20, 10), L"FF"},
        {path.Mid(30), L""},
        {path.Mid(-3, 3), L"dir"},
        {path.Mid(3, 0), L""},
        {path.Left(3), L"dir"},
        {path.Left(99), L"dir.v2/image.name.TIFF"},
        {path.Right(4), L"TIFF"},
        {path.Right(-1), L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.piece, c.expected);
    EXPECT_EQ(path.ReverseFind(L'.'), 17);
    EXPECT_EQ(path.ReverseFind(L'#'), -1);
    EXPECT_EQ(path.Find(L'.'), 3);
    // The start position lets the search pass the dot at 3 and find the one at 12; the last dot is
    // at 17.
    EXPECT_EQ(path.Find(L'.', 4), 12);
    EXPECT_EQ(CString(L"abc").ReverseFind(L'a'), 0);
}

TEST(PlatformGeometry, RectAndPoint) {
    CRect r(10, 20, 30, 60);
    EXPECT_EQ(r.Width(), 20);
    EXPECT_EQ(r.Height(), 40);
    EXPECT_EQ(r.TopLeft(), CPoint(10, 20));
    EXPECT_EQ(r.BottomRight(), CPoint(30, 60));
    // The left and top edges belong to the rectangle, the right and bottom ones don't: (29, 59) is
    // the last point inside, while x = 30 or y = 60 is outside.
    const struct {
        POINT p;
        bool inside;
    } points[] = {{{10, 20}, true}, {{29, 59}, true}, {{30, 20}, false}, {{10, 60}, false}, {{9, 30}, false}};
    for (const auto& c : points) EXPECT_EQ(r.PtInRect(c.p), c.inside) << c.p.x << "," << c.p.y;
    r.OffsetRect(-10, -20);
    EXPECT_EQ(r, CRect(0, 0, 20, 40));
    // Each side moves outwards, so the size grows by twice the argument: width 20 becomes 22 and
    // height 40 becomes 44.
    r.InflateRect(1, 2);
    EXPECT_EQ(r, CRect(-1, -2, 21, 42));
    // With right below left and bottom below top, the rectangle counts as empty until
    // NormalizeRect swaps the sides.
    CRect flipped(5, 8, 1, 2);
    EXPECT_TRUE(flipped.IsRectEmpty());
    flipped.NormalizeRect();
    EXPECT_EQ(flipped, CRect(1, 2, 5, 8));
    EXPECT_FALSE(flipped.IsRectEmpty());
    EXPECT_TRUE(CRect(3, 3, 3, 9).IsRectEmpty());
    // Empty and null differ: zero width is enough for empty, but null needs all four coordinates
    // to be 0.
    EXPECT_FALSE(CRect(3, 3, 3, 9).IsRectNull());
    EXPECT_TRUE(CRect().IsRectNull());
    EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
    EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}

namespace {
std::vector<DWORD> entryReasons;
BOOL recordingEntry(HINSTANCE, DWORD reason, LPVOID) {
    entryReasons.push_back(reason);
    // Refusing one reason shows that CallDllEntry passes the entry point's own answer back, rather
    // than a fixed TRUE.
    return reason != DLL_THREAD_DETACH;
}
}  // namespace

TEST(PlatformDllEntry, AttachOnRegistrationDetachOnRemoval) {
    static int moduleIdentity = 0;
    const HMODULE module = &moduleIdentity;
    entryReasons.clear();
    {
        // The registration's lifetime drives the test: its constructor calls the entry with the
        // attach reason, and the end of this block calls it with the detach reason.
        DllEntryRegistration registration("PlatformTestLibrary", module, recordingEntry);
        EXPECT_EQ(entryReasons, std::vector<DWORD>{DLL_PROCESS_ATTACH});
        EXPECT_TRUE(DllAttachSucceeded(module));
        EXPECT_EQ(GetModuleHandleW(L"PlatformTestLibrary"), module);
        EXPECT_EQ(GetModuleHandleW(L"PlatformTestLibrary.dll"), module);
        // The name may carry the .dll suffix or not, but a mere beginning of it finds nothing.
        EXPECT_EQ(GetModuleHandleW(L"PlatformTest"), nullptr);
        EXPECT_TRUE(CallDllEntry(module, DLL_THREAD_ATTACH));
        EXPECT_FALSE(CallDllEntry(module, DLL_THREAD_DETACH));
    }
    // The refused thread detach is listed too, because the entry was called and only its answer
    // was FALSE.
    EXPECT_EQ(entryReasons, (std::vector<DWORD>{DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH}));
    EXPECT_EQ(GetModuleHandleW(L"PlatformTestLibrary"), nullptr);
    EXPECT_FALSE(CallDllEntry(module, DLL_THREAD_ATTACH));
    EXPECT_FALSE(DllAttachSucceeded(module));
}

TEST(PlatformExceptions, ThrowHelpersCarryTheirCause) {
    try {
        AfxThrowArchiveException(CArchiveException::badSchema, L"x.pmr");
    } catch (const CArchiveException& e) {
        // The helpers throw objects, not pointers as MFC itself does, so handlers catch by
        // reference and have nothing to delete.
        EXPECT_EQ(e.m_cause, CArchiveException::badSchema);
        EXPECT_EQ(e.m_strFileName, L"x.pmr");
    }
    try {
        AfxThrowFileException(CFileException::accessDenied, 13, L"y.pmr");
    } catch (const CFileException& e) {
        EXPECT_EQ(e.m_cause, CFileException::accessDenied);
        EXPECT_EQ(e.m_lOsError, 13);
        EXPECT_EQ(e.m_strFileName, L"y.pmr");
    }
    EXPECT_THROW(AfxThrowMemoryException(), CMemoryException);
    // The same throw is also caught as the common base, so a handler for CException covers it.
    EXPECT_THROW(AfxThrowMemoryException(), CException);
}

TEST(PlatformMemFile, SeeksOutsideTheCountablePositionsAreRefused) {
    CMemFile file;
    const BYTE bytes[4] = {1, 2, 3, 4};
    file.Write(bytes, 4);
    // Writing left the position and the length at 4, so one back from the end is 3.
    EXPECT_EQ(file.Seek(-1, CFile::end), 3u);
    EXPECT_EQ(file.Seek(0, CFile::begin), 0u);
    EXPECT_THROW(file.Seek(-1, CFile::begin), CFileException);
    // Adding the length of 4 to LLONG_MAX would exceed the signed 64-bit range, and the LLONG_MIN
    // seek below would land before the start; both must throw rather than wrap round.
    EXPECT_THROW(file.Seek(LLONG_MAX, CFile::end), CFileException);
    EXPECT_THROW(file.Seek(LLONG_MIN, CFile::current), CFileException);
    EXPECT_EQ(file.GetPosition(), 0u);  // a refused seek does not move
    // The largest countable position is accepted although it lies far beyond the 4 bytes written;
    // a read there returns 0 bytes instead of failing.
    EXPECT_EQ(file.Seek(LLONG_MAX, CFile::begin), static_cast<ULONGLONG>(LLONG_MAX));
    BYTE out = 0;
    EXPECT_EQ(file.Read(&out, 1), 0u);
}
