/*
 * Turns UTF-8 text into a path, reading its bytes as char8_t.
 */
#include "os/environment.h"

namespace pasarela {

std::filesystem::path PathFromUtf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

}  // namespace pasarela
