// Everything the library uses of the framework and OS stand-in.
#pragma once

#include "archive.h"
#include "codepage.h"
#include "crtrand.h"
#include "cstring.h"
#include "dllentry.h"
#include "exceptions.h"
#include "file.h"
#include "gdi.h"
#include "geometry.h"
#include "messagebox.h"
#include "messages.h"
#include "object.h"
#include "platform_api.h"
#include "resources.h"
#include "trace.h"
#include "wintypes.h"
