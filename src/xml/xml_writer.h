#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xml_reader.h"

namespace pasarela {

// Writes elements straight into a file being saved, so that a timetable of a million
// entries is never held whole. Attribute values are escaped as DASTENO reads them back.
class XmlStreamWriter {
public:
    void StartElement(std::string_view name);
    // Only between StartElement and the element's first child.
    void Attribute(std::string_view name, std::string_view value);
    void Attribute(std::string_view name, int value);
    void EndElement();
    // A whole child element, given as pieces of markup whose values are already escaped
    // (AppendEscapedValue): a row made of texts escaped once goes in with one append.
    void Element(std::initializer_list<std::string_view> markup);

private:
    friend void SaveXmlFile(const std::filesystem::path&, const XmlFileFacts&,
                            const std::function<void(XmlStreamWriter&)>&);
    explicit XmlStreamWriter(const std::function<void(std::string_view)>& out) : out_(out) {}
    // Called several times per attribute of a million rows, hence here, inline.
    void Put(std::string_view text)
    {
        buffer_.append(text);
        if (buffer_.size() >= kFlushSize)
            Flush();
    }
    void Flush();

    // No smaller than AtomicFile's buffer, so each flush is written straight through it
    // rather than copied into it first.
    static constexpr std::size_t kFlushSize = std::size_t{1} << 16;

    const std::function<void(std::string_view)>& out_;
    std::string buffer_;
    std::vector<std::string> open_;
    bool startTagOpen_ = false;
};

// Appends `value` escaped as Attribute writes it: & < " and control characters as
// references, cut at a NUL, as DASTENO's own files never hold one.
void AppendEscapedValue(std::string& out, std::string_view value);
// `value` as AppendEscapedValue writes it: itself when nothing in it needs escaping, else
// built in `buffer`.
std::string_view EscapedValue(std::string_view value, std::string& buffer);

// Saves a file made from one that was read: its top-level nodes as `facts` keeps them,
// then the root that `writeRoot` writes, all in the encoding of the file read (characters
// that encoding cannot hold as &#NNNN;), so DASTENO reads back what it wrote. `path` is
// replaced only once everything is written.
void SaveXmlFile(const std::filesystem::path& path, const XmlFileFacts& facts,
                 const std::function<void(XmlStreamWriter&)>& writeRoot);

}  // namespace pasarela
