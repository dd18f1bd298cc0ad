#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "os/file.h"

namespace pasarela {

// One record as it is made for a RecordSpool: numbers and texts, which SpoolRecordReader
// gives back in the same order.
class SpoolRecord {
public:
    void Clear() { bytes_.clear(); }
    void PutNumber(std::uint32_t value);
    // Its length, its bytes and a NUL, so that a reader can hand it on as a C string.
    void PutText(std::string_view text);
    std::string_view Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// A record as RecordSpool::Replay hands it back, read in the order it was made; its texts
// are views into the spool's buffer, valid during that call.
class SpoolRecordReader {
public:
    explicit SpoolRecordReader(std::string_view record) : rest_(record) {}
    std::uint32_t Number();
    // A NUL follows the text in the buffer.
    std::string_view Text();

private:
    std::string_view rest_;
};

// Records set aside to be read back in the order written, when a run makes more of them
// than it should hold in memory (a 32-bit program, files of a whole region): held in memory
// up to a block, then written on to a scratch file a block at a time.
class RecordSpool {
public:
    // The scratch file is made when first needed, a temporary one with no name
    // (File::CreateTemporary). Should none be had, or written, the records stay in memory:
    // a run that costs memory is better than one stopped for want of a scratch file.
    explicit RecordSpool(std::size_t block);
    // The scratch file is `path`, in a folder of ours, created now (a failure to create or
    // write it is thrown) and removed with the spool.
    RecordSpool(std::filesystem::path path, std::size_t block);
    RecordSpool(RecordSpool&& other) noexcept;
    RecordSpool& operator=(RecordSpool&& other) noexcept;
    ~RecordSpool();

    void Append(const SpoolRecord& record);
    std::size_t Count() const { return count_; }
    // Hands on every record in the order appended; may be called again.
    void Replay(const std::function<void(SpoolRecordReader&)>& use) const;

private:
    void WriteHeld();
    void RemoveNamedFile() noexcept;

    std::size_t block_;
    std::filesystem::path path_;  // empty for a temporary file
    File file_;
    std::uint64_t written_ = 0;   // bytes in the file
    std::string held_;            // what follows them, still in memory
    std::size_t count_ = 0;
    bool unwritable_ = false;     // a temporary file could not be had or written
};

}  // namespace pasarela
