// CImageMap: the morphological filter and the projection of one label.
#include "image.h"
#include "imagemap.h"

#include <cstring>
#include <vector>

void CImageMap::ApplyMorphologicalFilterToMap(BYTE, int, BYTE, BYTE) {}

void CImageMap::GetProjection(BYTE, int, int, int, int, long*, long*, int, BYTE) {}
