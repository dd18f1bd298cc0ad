#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"
#include "xml/input_file.h"
#include "xml/xml_encoding.h"
#include "xml/xml_fast_reader.h"
#include "xml/xml_reader.h"

// The file's form: how its bytes become characters (byte order mark, declaration) and
// what it says of itself around the root. The reader's insides; nothing outside src/xml
// includes this.
namespace pasarela::xml_detail {

// Where a fault stands is counted in blocks of this size, and the file's form is read
// from its first bytes up to this size.
constexpr std::size_t kBlockSize = std::size_t{1} << 18;

// How the file's bytes become characters, for counting lines and columns the way the
// user's editor shows them.
enum class TextForm { Utf8, SingleByte, Utf16 };

struct FileForm {
    TextForm form = TextForm::Utf8;
    bool bigEndian = false;
    CodePage codePage = CodePage::Windows1252;
    std::size_t markSize = 0;  // bytes of a byte order mark, which are no character
    // A UTF-8 mark before a declaration of a single-byte encoding: the mark wins.
    bool utf8ByMark = false;
    // The encoding expat is told in place of the declaration's (UTF-8 by its mark, or
    // StandardUnicodeName); null when expat reads the declaration itself.
    const char* parserEncoding = nullptr;
};

// The bytes of a piece of the file as UTF-8, as the file's form reads them. A UTF-16
// piece must hold whole code units.
std::string AsUtf8(std::string_view bytes, const FileForm& form);

// The top-level nodes as a file written from this one gives them back: a comment and a
// processing instruction as they were, the declaration with its attributes in double
// quotes, the DOCTYPE as the file spells it.
std::string WriteTopLevelNodes(const std::vector<TopLevelNode>& nodes, std::string_view doctype, bool sawDoctype);

// The DOCTYPE's text as the file spells it, found in the text before the root.
std::string DoctypeText(InputFile& file, const FileForm& form, std::uint64_t prologEnd);

// The form of the file as its first kBlockSize bytes give it, however small the blocks it
// is then read in (the tests' are a few bytes): a declaration is never cut.
FileForm FormOfFile(InputFile& file, std::string_view block, const std::filesystem::path& path, XmlFileFacts& facts);

}  // namespace pasarela::xml_detail
