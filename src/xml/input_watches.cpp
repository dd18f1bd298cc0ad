/*
 * Two watchers are fed the file's bytes piece by piece, each piece with its offset in the file,
 * and each keeps its state between pieces. NulWatch remembers where the first NUL character is,
 * then refuses the file once anything other than NULs or XML blanks follows it. SurrogateWatch
 * finds the first UTF-16 surrogate that lacks its partner and reports nothing after that. Both
 * look at UTF-16 a whole unit at a time, by byte order.
 */
#include "xml/input_watches.h"

#include <cstddef>
#include <cstring>

#include "xml/xml_encoding.h"

namespace pasarela::xml_detail {
namespace {

bool IsPaddingByte(char c)
{
    return c == '\0' || IsXmlSpace(c);
}

}  // namespace

void NulWatch::Scan(std::string_view bytes, std::uint64_t offset)
{
    // Outside UTF-16, memchr finds the first NUL once. After that, this piece and every later one
    // are scanned backward for a byte that is not padding.
    if (form_.form != TextForm::Utf16) {
        if (!seen_) {
            const void* nul = std::memchr(bytes.data(), 0, bytes.size());
            if (nul == nullptr)
                return;
            first_ = offset + static_cast<std::uint64_t>(static_cast<const char*>(nul) - bytes.data());
            seen_ = true;
        }
        if (!refused_) {
            // Only the piece that holds the first NUL starts its scan at that NUL; later pieces
            // scan all their bytes. Example: a NUL at 10 in a 16-byte piece at offset 0 checks
            // bytes 15 down to 10.
            const std::uint64_t from = first_ > offset ? first_ - offset : 0;
            for (std::size_t i = bytes.size(); i > from; --i) {
                if (!IsPaddingByte(bytes[i - 1])) {
                    refused_ = true;
                    break;
                }
            }
        }
        return;
    }
    // Whole units are compared, so the zero byte inside a unit such as 'A' is not taken as a NUL.
    for (std::size_t i = 0; i + 1 < bytes.size() && !refused_; i += 2) {
        const char32_t unit = Utf16UnitAt(bytes, i, form_.bigEndian);
        if (unit == 0) {
            if (!seen_)
                first_ = offset + i;
            seen_ = true;
        } else if (seen_ && unit != ' ' && unit != '\t' && unit != '\r' && unit != '\n') {
            refused_ = true;
        }
    }
    // An odd last byte of a UTF-16 file reads as a replacement character.
    if (bytes.size() % 2 != 0 && seen_)
        refused_ = true;
}

// The state lasts between pieces, so a high surrogate can find its low partner in the next piece.
// A low unit with no high before it is lone at its own offset. A high unit followed by anything
// but a low unit is lone at the high's offset: D800 0041 gives the offset of D800, and so does
// D800 D800. A high unit still waiting when the file ends is not reported here.
std::optional<std::uint64_t> SurrogateWatch::Scan(std::string_view bytes, std::uint64_t offset)
{
    if (form_.form != TextForm::Utf16 || foundLone_)
        return std::nullopt;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t unit = Utf16UnitAt(bytes, i, form_.bigEndian);
        const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (waitingHigh_) {
            waitingHigh_ = false;
            if (!low)
                return Found(high_);
        } else if (low) {
            return Found(offset + i);
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            waitingHigh_ = true;
            high_ = offset + i;
        }
    }
    return std::nullopt;
}

// Once set, foundLone_ makes every later Scan return nothing, so only the first lone surrogate is
// reported and Lone() keeps it.
std::uint64_t SurrogateWatch::Found(std::uint64_t at)
{
    foundLone_ = true;
    lone_ = at;
    return at;
}

}  // namespace pasarela::xml_detail
