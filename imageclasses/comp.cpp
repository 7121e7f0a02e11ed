#include "comp.h"

IMPLEMENT_SERIAL(CComp, CObject, VERSIONABLE_SCHEMA | 1)

CComp::CComp() = default;
CComp::~CComp() = default;
