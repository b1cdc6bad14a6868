// Usage: talvoren_zip_extract ARCHIVE DESTINATION
// Unpacks ARCHIVE into DESTINATION with UnzipToDirectory, as the updater does.

#include <cstdio>

#include "update/ZipReader.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE DESTINATION\n", argv[0]);
        return 2;
    }
    try {
        UnzipToDirectory(argv[1], argv[2]);
    } catch (const ZipError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
