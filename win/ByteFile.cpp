/*
 * Sizes a string from the opened source and fills it with one read at offset 0, so a partial read
 * yields nothing.
 */
#include "win/ByteFile.h"

std::optional<std::string> ReadWholeFile(const std::string& path) {
    const std::unique_ptr<ByteSource> source = OpenFileSource(path);
    if (!source || source->Size() > std::string().max_size()) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(source->Size()), '\0');
    if (!source->ReadAt(0, bytes.data(), bytes.size())) return std::nullopt;
    return bytes;
}
