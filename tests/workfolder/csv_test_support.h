#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A CSV file read back as a spreadsheet reads it, to show that the list of notices is one.
namespace pasarela::test {

struct CsvFile {
    bool byteOrderMark = false;  // the UTF-8 one, by which a spreadsheet knows the encoding
    std::vector<std::vector<std::string>> records;  // the header line first
};

// Reads `bytes` as RFC 4180 describes, with `separator` between fields: records end in
// CR LF (the last may end without), a field in double quotes may hold the separator, CR,
// LF and quotes doubled. Anything else RFC 4180 forbids (a quote inside an unquoted field,
// text after a closing quote, a CR or LF alone between records, an unclosed quote) throws
// std::runtime_error saying where, so a test fails on a list a spreadsheet would misread.
inline CsvFile ReadCsv(std::string_view bytes, char separator = ';')
{
    CsvFile csv;
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        csv.byteOrderMark = true;
        bytes.remove_prefix(3);
    }
    const auto fail = [](std::size_t at, const std::string& what) {
        throw std::runtime_error("CSV: " + what + " at byte " + std::to_string(at) + " of the records");
    };
    std::vector<std::string> record;
    std::string field;
    std::size_t at = 0;
    while (at < bytes.size()) {
        if (bytes[at] == '"') {
            for (++at;; ++at) {
                if (at >= bytes.size())
                    fail(at, "a quoted field is never closed");
                if (bytes[at] != '"') {
                    field += bytes[at];
                    continue;
                }
                if (at + 1 < bytes.size() && bytes[at + 1] == '"') {
                    field += '"';
                    ++at;
                    continue;
                }
                ++at;
                break;
            }
            if (at < bytes.size() && bytes[at] != separator && bytes[at] != '\r')
                fail(at, "text after a closing quote");
        } else {
            for (; at < bytes.size() && bytes[at] != separator && bytes[at] != '\r'; ++at) {
                if (bytes[at] == '"' || bytes[at] == '\n')
                    fail(at, bytes[at] == '"' ? "a quote in an unquoted field" : "a line feed outside quotes");
                field += bytes[at];
            }
        }
        record.push_back(std::move(field));
        field.clear();
        if (at == bytes.size())
            break;
        if (bytes[at] == separator) {
            ++at;
            if (at == bytes.size())
                record.emplace_back();
            continue;
        }
        if (at + 1 >= bytes.size() || bytes[at + 1] != '\n')
            fail(at, "a CR without its LF");
        at += 2;
        csv.records.push_back(std::move(record));
        record.clear();
    }
    if (!record.empty())
        csv.records.push_back(std::move(record));
    return csv;
}

}  // namespace pasarela::test
