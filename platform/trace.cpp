/*
 * Formats a trace line and passes it to the current sink, which SetTraceSink can swap under a
 * lock.
 */
#include "trace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {
void defaultSink(const char* file, int line, const char* text) {
#ifndef NDEBUG
    std::fprintf(stderr, "%s(%d): %s", file, line, text);
#else
    (void)file;
    (void)line;
    (void)text;
#endif
}

struct TraceState {
    std::mutex lock;
    TraceSink sink = defaultSink;
};

TraceState& state() {
    static TraceState s;
    return s;
}
}  // namespace

TraceSink SetTraceSink(TraceSink sink) {
    TraceState& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    TraceSink previous = std::move(s.sink);
    s.sink = sink ? std::move(sink) : TraceSink(defaultSink);
    return previous;
}

void AfxTrace(const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measures the text only. It uses a copy of the arguments because vsnprintf consumes its list,
    // and the second call needs a fresh one.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (n > 0) {
        // One more than the length, for the terminating zero.
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        text.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
    TraceState& s = state();
    TraceSink sink;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // Copied so that the call happens outside the lock; a sink may then trace or replace the
        // sink without deadlock.
        sink = s.sink;
    }
    sink(file, line, text.c_str());
}
