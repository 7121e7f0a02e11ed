// Reads arbitrary bytes as a TIFF file, from memory, into each pixel class
// that reads TIFF; every image read must export again, and is driven through
// its operations. Every input must end in an image or in the readers'
// failure result, with nothing leaked.
#include "drive_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_drive::FuzzOne(fuzz_drive::RunTiffInput, data, size);
}
