#include "gdi.h"

CGdiObject::~CGdiObject() = default;

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    m_hObject = nullptr;
    return TRUE;
}

CBitmap::~CBitmap() { DeleteObject(); }
