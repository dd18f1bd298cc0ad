#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "xml/file_form.h"
#include "xml/input_file.h"
#include "xml/xml_reader.h"

// Where in the file a fault stands, in the lines and columns the user's editor shows. The
// reader's insides; nothing outside src/xml includes this.
namespace pasarela::xml_detail {

// Where and why a file is not well-formed XML.
struct XmlFault {
    std::size_t line = 1;
    std::size_t column = 1;
    std::string reason;
};

// The error for a file that is not well-formed, naming it, the line and the column.
XmlParseError FaultError(const std::filesystem::path& path, const XmlFault& fault);

// Where the byte at `offset` stands, counted again from the start of the file, with why
// the file stops there.
XmlFault FaultAt(InputFile& file, const FileForm& form, std::uint64_t offset, std::string reason);

}  // namespace pasarela::xml_detail
