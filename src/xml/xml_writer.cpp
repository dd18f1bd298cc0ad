/*
 * Builds XML text for a file being saved: XmlStreamWriter gathers markup in buffer_ and hands it
 * to out_ whenever kFlushSize bytes collect, keeping the open element names in open_ so EndElement
 * knows what to close. A start tag stays open (startTagOpen_) until a child, Element or EndElement
 * ends it, which is when attributes may be added. SaveXmlFile writes the byte order mark and the
 * kept top-level nodes, lets the caller write the root, then flushes, finishes the transcoder and
 * commits.
 */
#include "xml/xml_writer.h"

#include <cstring>

#include "os/atomic_file.h"
#include "os/error.h"
#include "xml/xml_encoding.h"

namespace pasarela {

void XmlStreamWriter::Flush()
{
    if (!buffer_.empty()) {
        out_(buffer_);
        buffer_.clear();
    }
}

void XmlStreamWriter::StartElement(std::string_view name)
{
    if (startTagOpen_)
        Put(">");
    Put("<");
    Put(name);
    open_.emplace_back(name);
    startTagOpen_ = true;
}

namespace {

// Values are always written between double quotes, so '>' and '\'' are left as they are.
bool NeedsEscaping(unsigned char c) { return c < 32 || c == '&' || c == '<' || c == '"'; }

}  // namespace

void AppendEscapedValue(std::string& out, std::string_view value)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        if (!NeedsEscaping(c))
            continue;
        out.append(value.substr(start, i - start));
        start = i + 1;
        // A NUL ends the value: start jumps to the end, so nothing after it is appended.
        if (c == 0) {
            start = value.size();
            break;
        }
        if (c == '&') {
            out.append("&amp;");
        } else if (c == '<') {
            out.append("&lt;");
        } else if (c == '"') {
            out.append("&quot;");
        } else {
            // Two decimal digits cover every control byte below 32: a tab (9) becomes "&#09;" and
            // a line feed (10) becomes "&#10;".
            const char reference[] = {'&', '#', static_cast<char>('0' + c / 10), static_cast<char>('0' + c % 10), ';'};
            out.append(reference, sizeof reference);
        }
    }
    if (start < value.size())
        out.append(value.substr(start));
}

// Returns `value` itself when no byte needs escaping; `buffer` is only cleared and filled
// otherwise.
std::string_view EscapedValue(std::string_view value, std::string& buffer)
{
    for (char c : value) {
        if (NeedsEscaping(static_cast<unsigned char>(c))) {
            buffer.clear();
            AppendEscapedValue(buffer, value);
            return buffer;
        }
    }
    return value;
}

void XmlStreamWriter::Attribute(std::string_view name, std::string_view value)
{
    if (!startTagOpen_)
        throw Error("Atributo '" + std::string(name) + "' fuera de una etiqueta de apertura");
    Put(" ");
    Put(name);
    Put("=\"");
    AppendEscapedValue(buffer_, value);
    Put("\"");
}

void XmlStreamWriter::Attribute(std::string_view name, int value)
{
    Attribute(name, std::to_string(value));
}

void XmlStreamWriter::EndElement()
{
    if (open_.empty())
        throw Error("No hay ningún elemento abierto que cerrar");
    // Nothing was written inside the element, so it closes itself as "<name .../>".
    if (startTagOpen_) {
        Put("/>");
    } else {
        Put("</");
        Put(open_.back());
        Put(">");
    }
    open_.pop_back();
    startTagOpen_ = false;
}

void XmlStreamWriter::Element(std::initializer_list<std::string_view> markup)
{
    // The buffer is grown once to the exact total, including the '>' that ends a pending start
    // tag, and then filled in place; the child is never pushed on open_.
    std::size_t size = startTagOpen_ ? 1 : 0;
    for (std::string_view piece : markup)
        size += piece.size();
    std::size_t at = buffer_.size();
    buffer_.resize(at + size);
    char* out = buffer_.data();
    if (startTagOpen_)
        out[at++] = '>';
    for (std::string_view piece : markup) {
        if (!piece.empty())  // an empty view may hold no pointer at all
            std::memcpy(out + at, piece.data(), piece.size());
        at += piece.size();
    }
    startTagOpen_ = false;
    if (buffer_.size() >= kFlushSize)
        Flush();
}

void SaveXmlFile(const std::filesystem::path& path, const XmlFileFacts& facts,
                 const std::function<void(XmlStreamWriter&)>& writeRoot)
{
    AtomicFile file(path);
    if (facts.encoding == TextEncoding::Utf16)
        file.Write(kUtf16LeByteOrderMark);
    else if (facts.encoding == TextEncoding::Utf8 && facts.byteOrderMark)
        file.Write(kUtf8ByteOrderMark);
    Utf8Transcoder transcoder(facts.encoding);
    const std::function<void(std::string_view)> out = [&](std::string_view utf8) {
        if (facts.encoding == TextEncoding::Utf8)
            file.Write(utf8);
        else
            file.Write(transcoder.Transcode(utf8));
    };
    out(facts.topLevelNodes);
    XmlStreamWriter writer(out);
    writeRoot(writer);
    // Throwing here means Commit is never reached.
    if (!writer.open_.empty())
        throw Error("El elemento '" + writer.open_.back() + "' quedó sin cerrar");
    writer.Flush();
    // Bytes the transcoder still holds are written before Commit.
    if (const std::string rest = transcoder.Finish(); !rest.empty())
        file.Write(rest);
    file.Commit();
}

}  // namespace pasarela
