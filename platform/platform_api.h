// Export macro of the platform library.
#pragma once

#include "wintypes.h"

#define PLATFORM_API __attribute__((visibility("default")))

// Static registration objects (class records, resources) run before any other
// static initialisation of their module, so that the module's entry point,
// which runs at default priority, sees them all.
#define PLATFORM_EARLY_INIT __attribute__((init_priority(200)))

// Each module (shared library or program) that includes this header gets its
// own copy of this hidden variable: an inline variable is merged within a
// module, and hidden symbols are never merged across modules. Its address
// identifies the module, the way a module handle does.
namespace platform_detail {
inline const char module_anchor __attribute__((visibility("hidden"))) = 0;
}
#define THIS_MODULE (reinterpret_cast<HMODULE>(const_cast<char*>(&platform_detail::module_anchor)))
