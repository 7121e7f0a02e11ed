// Export macro of the platform library.
#pragma once

#include "wintypes.h"

#define PLATFORM_API __attribute__((visibility("default")))

// Static registration objects (class records, resources) run before any other
// static initialisation of their module, so that the module's entry point,
// which runs at default priority, sees them all.
#define PLATFORM_EARLY_INIT __attribute__((init_priority(200)))

// Each module (shared library or program) has its own hidden __dso_handle; its
// address identifies the module, the way a module handle does.
extern "C" {
extern void* __dso_handle __attribute__((visibility("hidden")));
}
#define THIS_MODULE (reinterpret_cast<HMODULE>(&__dso_handle))
