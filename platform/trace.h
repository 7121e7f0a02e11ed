// The debug trace: a printf-style line tagged with its source file and line,
// handed to a replaceable sink. The default sink writes to standard error in
// debug builds and drops the line in release builds.
#pragma once

#include <functional>

#include "platform_api.h"

using TraceSink = std::function<void(const char* file, int line, const char* text)>;

// Installs a sink and returns the previous one; an empty sink restores the default.
PLATFORM_API TraceSink SetTraceSink(TraceSink sink);

PLATFORM_API void AfxTrace(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));

#define TRACE(...) ::AfxTrace(__FILE__, __LINE__, __VA_ARGS__)
