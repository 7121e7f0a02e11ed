// The built-in tables of Varnelt and their loaders.
//
// The tables are text resources of the library, one record per line with
// comma-separated fields, read line by line into fixed module arrays. The
// reader never goes past the resource's size (the data need not end with a
// zero byte), keeps at most 99 characters of a line and stores no more lines
// than the table has entries, so a longer or damaged resource cannot write
// outside its table.
#include <cstdio>

#include "resources.h"
#include "varnelt.h"
#include "internal/varnelt_module.h"

int CIE_wl[61];
float CIE_x[61];
float CIE_y[61];
float CIE_z[61];
double CIE_angle[61];
int WD_wl[27];
float WD_dl[27];
float ChromaticityThresholds[256][3];
HueDiscrimination HueD[256];
float WavelengthDiscriminationFactor = -1.0f;
int LightnessTolerance[256];

int ReadTableResource(HMODULE module, int id, int entries, TableLineParser parse) {
    HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), RT_RCDATA);
    if (!resource) return 0;
    HGLOBAL loaded = LoadResource(module, resource);
    const auto* data = static_cast<const char*>(loaded ? LockResource(loaded) : nullptr);
    if (!data) return 0;
    const DWORD size = SizeofResource(module, resource);

    char line[100];
    int length = 0;
    int index = 0;
    for (DWORD at = 0; at < size && data[at] != '\0' && index < entries; ++at) {
        if (data[at] == '\n') {
            line[length] = '\0';
            parse(line, index++);
            length = 0;
        } else if (length < static_cast<int>(sizeof line) - 1) {
            line[length++] = data[at];
        }
    }
    return 1;
}

namespace {

void ParseLocusPoint(const char* line, int i) {
    std::sscanf(line, "%d,%f,%f,%f", &CIE_wl[i], &CIE_x[i], &CIE_y[i], &CIE_z[i]);
    CIE_angle[i] = VT_FindAngle(CIE_x[i], CIE_y[i]);
}

void ParseDiscrimination(const char* line, int i) { std::sscanf(line, "%d,%f", &WD_wl[i], &WD_dl[i]); }

void ParseThresholds(const char* line, int i) {
    float* t = ChromaticityThresholds[i];
    std::sscanf(line, "%f,%f,%f", &t[0], &t[1], &t[2]);
}

void ParseTolerance(const char* line, int i) { std::sscanf(line, "%d", &LightnessTolerance[i]); }

}  // namespace

int LoadSpectralLocus(HMODULE module) { return ReadTableResource(module, 101, 61, ParseLocusPoint); }

int LoadWavelengthDiscrimination(HMODULE module) {
    return ReadTableResource(module, 102, 27, ParseDiscrimination);
}

int LoadChromaticityThresholds(HMODULE module) { return ReadTableResource(module, 103, 256, ParseThresholds); }

int LoadLightnessTolerance(HMODULE module) { return ReadTableResource(module, 104, 256, ParseTolerance); }
