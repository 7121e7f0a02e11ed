// Varnelt: colour science functions. Include this header alone.
#pragma once

#include "varnelt_api.h"
