// Export macro of the Varnelt colour library.
#pragma once

#define VARNELT_API __attribute__((visibility("default")))
