// Export macro of the Pelmora library.
#pragma once

#define PELMORA_API __attribute__((visibility("default")))
