#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

#include "import/entry.h"
#include "os/record_spool.h"

namespace pasarela {

// Entries written aside in the staging folder, compactly, to be taken again in the same
// order once the file has been read: what a step can only do once the tables it needs are
// complete, without holding the entries in memory.
class EntrySpool {
public:
    explicit EntrySpool(std::filesystem::path path);

    void Append(const Entry& entry);
    std::size_t Count() const { return records_.Count(); }
    // Hands every entry back, in the order appended.
    void Replay(const std::function<void(const Entry&)>& use) const;

private:
    RecordSpool records_;
    SpoolRecord record_;  // the one being made, kept for its buffer
};

}  // namespace pasarela
