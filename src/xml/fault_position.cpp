/*
 * Turns a byte offset where reading stopped into the line and column a text editor would show, and
 * builds the error that names them. FaultAt rewinds the InputFile and reads it again from byte 0,
 * in blocks of at most kBlockSize, up to the offset. It drops byte order mark bytes, turns each
 * block into UTF-8 with AsUtf8, and feeds it to a PositionCounter. The counter keeps its line,
 * column and any pending CR from one block to the next. FaultError then formats the result as an
 * XmlParseError that carries the same line and column.
 */
#include "xml/fault_position.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "os/file.h"

namespace pasarela::xml_detail {
namespace {

namespace fs = std::filesystem;

// Counts lines and columns over a text that comes in pieces; CR, LF and CR LF each end a
// line, and columns count characters.
class PositionCounter {
public:
    // pendingCr_ lasts from one call to the next, so a CR that ends one piece and an LF that
    // starts the next still count as a single line end.
    void Count(std::string_view utf8)
    {
        for (const char c : utf8) {
            if (pendingCr_) {
                pendingCr_ = false;
                if (c == '\n')
                    continue;
            }
            // Either byte ends a line and sets the column back to 1. A CR remembers itself so that
            // an LF right after it is skipped above.
            if (c == '\r' || c == '\n') {
                ++line_;
                column_ = 1;
                pendingCr_ = c == '\r';
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                // Only ASCII and lead bytes move the column; continuation bytes (10xxxxxx) do not.
                // So "é", two bytes C3 A9, adds one.
                ++column_;
            }
        }
    }
    std::size_t Line() const { return line_; }
    std::size_t Column() const { return column_; }

private:
    std::size_t line_ = 1;
    std::size_t column_ = 1;
    bool pendingCr_ = false;
};

}  // namespace

XmlParseError FaultError(const fs::path& path, const XmlFault& fault)
{
    return XmlParseError("El archivo " + QuotedPath(path) + " no es un XML válido (línea " +
                             std::to_string(fault.line) + ", columna " +
                             std::to_string(fault.column) + "): " + fault.reason,
                         fault.line, fault.column);
}

XmlFault FaultAt(InputFile& file, const FileForm& form, std::uint64_t offset, std::string reason)
{
    // Counting must begin at byte 0, wherever the stream was left, so the position is worked out
    // again from the start.
    file.Rewind();
    std::vector<char> buffer;
    PositionCounter at;
    std::uint64_t done = 0;
    std::string carry;  // a high surrogate waiting for its pair
    while (done < offset) {
        // Reads never go past offset, so the byte at offset is not counted: the position is the
        // one just before it.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockSize, offset - done));
        std::string_view bytes = file.Read(buffer, want);
        // Mark bytes count toward offset but are no character. With a 3-byte UTF-8 mark and offset
        // 5, only 2 bytes reach the counter.
        if (done < form.markSize) {
            const std::size_t skip = std::min<std::size_t>(form.markSize - static_cast<std::size_t>(done), bytes.size());
            done += skip;
            bytes.remove_prefix(skip);
        }
        done += bytes.size();
        if (form.form == TextForm::Utf16) {
            // A block can end on a high surrogate whose low half is in the next block. The half is
            // held in carry and put in front of the next block, so the pair decodes as one
            // character. In the last block (done == offset) nothing follows, so it is counted as
            // it is. The unit's high byte comes first in big-endian and second in little-endian.
            std::string units = carry + std::string(bytes);
            carry.clear();
            if (units.size() >= 2) {
                const std::size_t last = units.size() - 2;
                const unsigned high = static_cast<unsigned char>(units[last + (form.bigEndian ? 0 : 1)]);
                if (high >= 0xD8 && high <= 0xDB && done < offset) {
                    carry = units.substr(last);
                    units.resize(last);
                }
            }
            at.Count(AsUtf8(units, form));
        } else {
            at.Count(AsUtf8(bytes, form));
        }
    }
    return {at.Line(), at.Column(), std::move(reason)};
}

}  // namespace pasarela::xml_detail
