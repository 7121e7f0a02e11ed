// ImgLoadFromFile: the loader of image files, the library's one exported
// function beside its classes.
//
// TIFF files (extension "tif" or "tiff") are read by a new object of the
// pixel class that their photometric interpretation and bits per sample
// choose; the library's own archive files ("pmr") hold one image object
// whose class the archive names. Extensions compare without regard to case.
#pragma once

#include "image.h"

// A new image read from path, which belongs to the caller, or none.
//
// The class arguments may replace the library's CHiColorImage,
// CLoColorImage, CGreyScaleImage and CBiLevelImage for TIFF files (none
// selects the library's class); a class given must create objects derived
// from the matching pixel class. The extension is the text after the last
// point of path (the whole path without a point), so a point in a folder
// name alone gives none.
//
// TIFF: photometric 0 or 1 chooses the bi-level class for at most 1 bit per
// sample, else the grey-scale class; 2 the true-colour class; 3 the palette
// class. Other photometric values, and a class that creates no object, give
// none. The object is returned whether or not it could read the file: the
// library's palette class reads no TIFF, and a refused file (separate
// planes, a damaged file) leaves the image uncreated, without maps or
// pixels. A file that cannot be opened writes "Cannot open %s\n" with the
// path in the ANSI code page and gives none. The file is closed on every
// road.
//
// pmr: the archive's one object, marked dirty; the class arguments play no
// part. A file that cannot be opened raises CFileException; a damaged
// archive, or one whose object is no CImage, raises CArchiveException.
// Neither is caught. A null root object gives none.
PELMORA_API CImage* ImgLoadFromFile(const wchar_t* path, CRuntimeClass* hiColorClass = nullptr,
                                    CRuntimeClass* loColorClass = nullptr, CRuntimeClass* greyScaleClass = nullptr,
                                    CRuntimeClass* biLevelClass = nullptr);
