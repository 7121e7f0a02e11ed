// CComp: a connected component held as sorted horizontal runs.
#pragma once

#include "afx.h"
#include "pelmora_api.h"

class PELMORA_API CComp : public CObject {
    DECLARE_SERIAL(CComp)

public:
    CComp();
    ~CComp() override;
};

DECLARE_EXTRACTION_OPERATOR(PELMORA_API, CComp)
