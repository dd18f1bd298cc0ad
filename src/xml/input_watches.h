#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "xml/file_form.h"

// What the reader watches for in the bytes themselves, before expat sees them. The
// reader's insides; nothing outside src/xml includes this.
namespace pasarela::xml_detail {

// Watches the file for a NUL character with anything but NULs and blanks after it: XML
// allows none, and a file that has one is refused as such before anything else is said of
// it. NULs and blanks at the very end are padding that some tools add, and are let be.
class NulWatch {
public:
    explicit NulWatch(const FileForm& form) : form_(form) {}

    // `offset` is where `bytes` start in the file; pieces of UTF-16 hold whole units.
    void Scan(std::string_view bytes, std::uint64_t offset);

    bool Refused() const { return refused_; }
    std::uint64_t Offset() const { return first_; }

private:
    FileForm form_;
    std::uint64_t first_ = 0;  // where the first NUL is, once seen
    bool seen_ = false;
    bool refused_ = false;
};

// A UTF-16 surrogate without its partner is no character at all. Older builds of expat
// (the one compiled for Windows among them) read past it, so the reader stops expat there
// itself: every build then refuses such a file at the same place, for the same reason.
class SurrogateWatch {
public:
    explicit SurrogateWatch(const FileForm& form) : form_(form) {}

    // `offset` is where `bytes` start in the file; pieces of UTF-16 hold whole units. Gives
    // where the first lone surrogate starts when these bytes hold it.
    std::optional<std::uint64_t> Scan(std::string_view bytes, std::uint64_t offset);

    std::optional<std::uint64_t> Lone() const
    {
        return foundLone_ ? std::optional<std::uint64_t>(lone_) : std::nullopt;
    }

private:
    std::uint64_t Found(std::uint64_t at);

    FileForm form_;
    bool waitingHigh_ = false;  // a high surrogate at high_ waits for its partner
    std::uint64_t high_ = 0;
    bool foundLone_ = false;
    std::uint64_t lone_ = 0;
};

}  // namespace pasarela::xml_detail
