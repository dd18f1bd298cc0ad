#include "xml/file_form.h"

#include <algorithm>
#include <optional>

#include "os/error.h"
#include "os/file.h"

namespace pasarela::xml_detail {
namespace {

namespace fs = std::filesystem;

// Where the DOCTYPE's text ends: the '>' that closes it, after quoted literals, comments,
// processing instructions, its internal subset and the declarations in it.
std::optional<std::size_t> DoctypeEnd(std::string_view text, std::size_t pos)
{
    int brackets = 0;
    int angles = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        std::size_t next = pos + 1;
        if (c == '"' || c == '\'') {
            next = text.find(c, pos + 1);
            if (next == std::string_view::npos)
                return std::nullopt;
            ++next;
        } else if (text.substr(pos).starts_with("<!--")) {
            next = text.find("-->", pos + 4);
            if (next == std::string_view::npos)
                return std::nullopt;
            next += 3;
        } else if (text.substr(pos).starts_with("<?")) {
            next = text.find("?>", pos + 2);
            if (next == std::string_view::npos)
                return std::nullopt;
            next += 2;
        } else if (c == '[') {
            ++brackets;
        } else if (c == ']') {
            --brackets;
        } else if (c == '<') {
            ++angles;
        } else if (c == '>') {
            if (angles == 0 && brackets == 0)
                return pos;
            --angles;
        }
        pos = next;
    }
    return std::nullopt;
}

// Looks through what may come before the root (declaration, comments, processing
// instructions, blanks) for a DOCTYPE: its text between its keyword and its '>', empty
// when there is none to be found. A file whose start makes no sense is left for the check
// to refuse.
std::string DoctypeInProlog(std::string_view text)
{
    std::size_t pos = 0;
    for (;;) {
        while (pos < text.size() && IsXmlSpace(text[pos]))
            ++pos;
        const std::string_view rest = text.substr(pos);
        std::size_t end = std::string_view::npos;
        if (rest.starts_with("<?")) {
            end = text.find("?>", pos + 2);
            end = end == std::string_view::npos ? end : end + 2;
        } else if (rest.starts_with("<!--")) {
            end = text.find("-->", pos + 4);
            end = end == std::string_view::npos ? end : end + 3;
        } else if (rest.starts_with("<!DOCTYPE")) {
            std::size_t start = pos + 9;
            while (start < text.size() && IsXmlSpace(text[start]))
                ++start;
            const std::optional<std::size_t> close = DoctypeEnd(text, start);
            return close ? std::string(text.substr(start, *close - start)) : std::string();
        }
        if (end == std::string_view::npos)
            return {};
        pos = end;
    }
}

// What the first bytes of the file say of how it is to be read and saved. Throws Error
// for an encoding that is not read here.
FileForm FormOf(std::string_view first, const fs::path& path, XmlFileFacts& facts)
{
    const ByteOrder order = DetectByteOrder(first);
    FileForm form;
    form.markSize = order.markSize;
    std::string head;
    if (order.utf16) {
        form.form = TextForm::Utf16;
        form.bigEndian = order.bigEndian;
        std::string_view units = first.substr(order.markSize);
        head = Utf16ToUtf8(units.substr(0, units.size() - units.size() % 2), order.bigEndian);
    } else {
        head = std::string(first.substr(order.markSize));
    }
    const std::optional<std::string> declared = DeclaredEncoding(head);
    if (!declared) {
        facts.encoding = order.utf16 ? TextEncoding::Utf16 : TextEncoding::Utf8;
        facts.byteOrderMark = order.utf8Mark;
        return form;
    }
    const std::optional<TextEncoding> encoding = EncodingByName(*declared);
    if (!encoding)
        throw Error("El archivo " + QuotedPath(path) + " usa la codificación '" + *declared +
                    "', que no se admite (se admiten " + SupportedEncodings() + ")");
    facts.encoding = *encoding;
    facts.byteOrderMark = order.utf8Mark && *encoding == TextEncoding::Utf8;
    // A byte order mark outweighs the declaration, as XML parsers agree.
    const std::optional<CodePage> codePage = CodePageOf(*encoding);
    form.utf8ByMark = codePage && order.utf8Mark;
    const std::optional<std::string_view> standard = StandardUnicodeName(*declared, order);
    if (form.utf8ByMark)
        form.parserEncoding = "UTF-8";
    else if (standard)
        form.parserEncoding = standard->data();  // a name of kEncodings: a literal, ended by NUL
    if (codePage && *codePage != CodePage::UsAscii && !order.utf16 && !order.utf8Mark) {
        form.form = TextForm::SingleByte;
        form.codePage = *codePage;
    }
    return form;
}

}  // namespace

std::string AsUtf8(std::string_view bytes, const FileForm& form)
{
    switch (form.form) {
    case TextForm::Utf16: return Utf16ToUtf8(bytes, form.bigEndian);
    case TextForm::SingleByte: return DecodeToUtf8(bytes, form.codePage);
    case TextForm::Utf8: break;
    }
    return std::string(bytes);
}

std::string WriteTopLevelNodes(const std::vector<TopLevelNode>& nodes, std::string_view doctype, bool sawDoctype)
{
    std::string out;
    for (const TopLevelNode& node : nodes) {
        switch (node.kind) {
        case TopLevelNode::Kind::Declaration: out += node.text; break;
        case TopLevelNode::Kind::Comment: out += "<!--" + node.text + "-->"; break;
        case TopLevelNode::Kind::Instruction:
            out += "<?" + node.target;
            // A file with a DOCTYPE has always been written back without the blank of an
            // instruction with no data.
            if (!(sawDoctype ? node.text.empty() : node.emptyInstruction))
                out += " " + node.text;
            out += "?>";
            break;
        case TopLevelNode::Kind::Doctype:
            out += "<!DOCTYPE " + (doctype.empty() ? node.target : std::string(doctype)) + ">";
            break;
        }
    }
    return out;
}

std::string DoctypeText(InputFile& file, const FileForm& form, std::uint64_t prologEnd)
{
    file.Rewind();
    std::vector<char> buffer;
    const std::string_view raw = file.Read(buffer, static_cast<std::size_t>(prologEnd));
    std::string_view body = raw.substr(std::min<std::size_t>(form.markSize, raw.size()));
    if (form.form == TextForm::Utf16)
        body = body.substr(0, body.size() - body.size() % 2);
    return DoctypeInProlog(AsUtf8(body, form));
}

FileForm FormOfFile(InputFile& file, std::string_view block, const fs::path& path, XmlFileFacts& facts)
{
    if (block.size() >= kBlockSize || block.size() == file.Size())
        return FormOf(block, path, facts);
    std::vector<char> head;
    file.Rewind();
    const std::string_view first =
        file.Read(head, static_cast<std::size_t>(std::min<std::uint64_t>(file.Size(), kBlockSize)));
    file.Rewind();
    std::vector<char> skipped;
    file.Read(skipped, block.size());
    return FormOf(first, path, facts);
}

}  // namespace pasarela::xml_detail
