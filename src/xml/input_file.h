#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

// The reader's insides, shared by its parts; nothing outside src/xml includes this.
namespace pasarela::xml_detail {

// The file as opened for reading, with the reasons a person can act on when it cannot be.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);

    std::uint64_t Size() const { return size_; }

    // The next `want` bytes (fewer only at the end of what the size promised).
    std::string_view Read(std::vector<char>& buffer, std::size_t want);

    // The next `want` bytes, into `into`.
    void ReadInto(char* into, std::size_t want);

    void Rewind();

private:
    const std::filesystem::path& path_;
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

}  // namespace pasarela::xml_detail
