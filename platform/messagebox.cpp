/*
 * Passes each message box request to one process-wide handler, kept with its mutex in a static
 * that is built on first use.
 */
#include "messagebox.h"

#include <cstdio>
#include <mutex>

#include "codepage.h"

namespace {
int defaultHandler(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    std::fprintf(stderr, "[%s] %s\n", WideToUtf8(caption).c_str(), WideToUtf8(text).c_str());
    return IDOK;
}

struct BoxState {
    std::mutex lock;
    MessageBoxHandler handler = defaultHandler;
};

BoxState& state() {
    static BoxState s;
    return s;
}
}  // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    BoxState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    MessageBoxHandler previous = std::move(s.handler);
    // An empty handler is replaced here, so the stored one can be called without a test.
    s.handler = handler ? std::move(handler) : MessageBoxHandler(defaultHandler);
    return previous;
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    MessageBoxHandler handler;
    {
        // Copied under the lock but called after it is released, so a handler may itself call
        // SetMessageBoxHandler.
        BoxState& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        handler = s.handler;
    }
    return handler(owner, text, caption, type);
}
