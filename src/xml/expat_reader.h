#pragma once

#include <cstddef>
#include <filesystem>

#include "xml/input_file.h"
#include "xml/xml_reader.h"

// The reading by expat, the conformant parser: every file the scanner does not take. The
// reader's insides; nothing outside src/xml includes this.
namespace pasarela::xml_detail {

// Reads the whole file with expat in blocks of `blockSize` bytes, from its start:
// ReadXmlFile's reading of a file the scanner does not take.
XmlFileFacts ReadWithExpat(InputFile& file, const std::filesystem::path& path, XmlElementHandler& handler,
                           const XmlReadOptions& options, std::size_t blockSize);

}  // namespace pasarela::xml_detail
