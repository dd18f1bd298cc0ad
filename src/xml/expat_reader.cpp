#include "xml/expat_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <expat.h>

#include "text/text.h"
#include "xml/fault_position.h"
#include "xml/file_form.h"
#include "xml/input_watches.h"
#include "xml/xml_encoding.h"
#include "xml/xml_fast_reader.h"

namespace pasarela::xml_detail {
namespace {

namespace fs = std::filesystem;

// The reasons of the conformant reader, in the user's language.
const char* ExpatProblem(XML_Error code)
{
    switch (code) {
    case XML_ERROR_NO_MEMORY: return "no hay memoria suficiente";
    case XML_ERROR_SYNTAX: return "error de sintaxis";
    case XML_ERROR_NO_ELEMENTS: return "el documento no tiene ningún elemento";
    case XML_ERROR_INVALID_TOKEN: return "carácter o marca no válidos";
    case XML_ERROR_UNCLOSED_TOKEN: return "marca sin cerrar";
    case XML_ERROR_PARTIAL_CHAR: return "carácter incompleto";
    case XML_ERROR_TAG_MISMATCH: return "la etiqueta de cierre no corresponde a la de apertura";
    case XML_ERROR_DUPLICATE_ATTRIBUTE: return "atributo repetido en el mismo elemento";
    case XML_ERROR_JUNK_AFTER_DOC_ELEMENT: return "hay contenido después del elemento raíz";
    case XML_ERROR_PARAM_ENTITY_REF: return "referencia a una entidad de parámetro fuera de la DTD";
    case XML_ERROR_UNDEFINED_ENTITY: return "referencia a una entidad no declarada";
    case XML_ERROR_RECURSIVE_ENTITY_REF: return "una entidad se contiene a sí misma";
    case XML_ERROR_ASYNC_ENTITY: return "una entidad no cierra lo que abre";
    case XML_ERROR_BAD_CHAR_REF: return "referencia a un carácter que XML no admite";
    case XML_ERROR_BINARY_ENTITY_REF: return "referencia a una entidad no analizable";
    case XML_ERROR_ATTRIBUTE_EXTERNAL_ENTITY_REF:
        return "un atributo hace referencia a una entidad externa";
    case XML_ERROR_MISPLACED_XML_PI:
        return "la declaración XML no está al principio del archivo";
    case XML_ERROR_UNKNOWN_ENCODING: return "codificación que no se admite";
    case XML_ERROR_INCORRECT_ENCODING:
        return "la codificación declarada no corresponde a la del archivo";
    case XML_ERROR_UNCLOSED_CDATA_SECTION: return "sección CDATA sin cerrar";
    case XML_ERROR_EXTERNAL_ENTITY_HANDLING:
        return "hace referencia a una entidad externa, que no se lee";
    case XML_ERROR_ENTITY_DECLARED_IN_PE:
        return "entidad declarada dentro de una entidad de parámetro";
    case XML_ERROR_INCOMPLETE_PE: return "entidad de parámetro incompleta";
    case XML_ERROR_XML_DECL: return "declaración XML mal formada";
    case XML_ERROR_TEXT_DECL: return "declaración de texto mal formada";
    case XML_ERROR_PUBLICID: return "identificador público con caracteres no válidos";
    case XML_ERROR_RESERVED_PREFIX_XML:
    case XML_ERROR_RESERVED_PREFIX_XMLNS:
    case XML_ERROR_RESERVED_NAMESPACE_URI: return "uso no válido de un prefijo reservado";
    case XML_ERROR_AMPLIFICATION_LIMIT_BREACH:
        return "las entidades declaradas en el archivo se expanden a un texto desmesurado";
    default: return "el archivo no es XML válido";
    }
}

// Expat's view of an encoding it does not know by itself: a single-byte page through its
// table. UTF-8 and UTF-16 under other spellings are named to expat by the reader
// (StandardUnicodeName), never read here: a map of bytes cannot hold their characters
// beyond U+FFFF.
int XMLCALL OnUnknownEncoding(void*, const XML_Char* name, XML_Encoding* info)
{
    const std::optional<TextEncoding> encoding = EncodingByName(name);
    if (!encoding || !CodePageOf(*encoding))
        return XML_STATUS_ERROR;
    for (int byte = 0; byte < 0x80; ++byte)
        info->map[byte] = byte;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    // A byte that the page leaves undefined is not a character: the file is refused there.
    const CodePage codePage = *CodePageOf(*encoding);
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char32_t cp = DecodeByte(static_cast<unsigned char>(byte), codePage);
        info->map[byte] = cp == kReplacementCharacter ? -1 : static_cast<int>(cp);
    }
    return XML_STATUS_OK;
}

// Reads a file with expat, a conformant parser: it refuses whatever is not well-formed,
// expands the entities that the file declares itself (within a fixed budget, so that a
// file of nested entities fails at once) and reads no external entity. Elements go to the
// handler; the top-level nodes are kept for a file written from this one.
class ExpatReader {
public:
    ExpatReader(XmlElementHandler& handler, const FileForm& form)
        : parser_(XML_ParserCreate(form.parserEncoding)), handler_(handler), byteOrderMark_(form.markSize > 0),
          utf16_(form.form == TextForm::Utf16), bigEndian_(form.bigEndian)
    {
        if (parser_ == nullptr)
            throw std::bad_alloc();
        XML_SetUserData(parser_, this);
        XML_SetUnknownEncodingHandler(parser_, OnUnknownEncoding, nullptr);
        XML_SetElementHandler(parser_, OnStart, OnEnd);
        XML_SetCommentHandler(parser_, OnComment);
        XML_SetProcessingInstructionHandler(parser_, OnInstruction);
        XML_SetXmlDeclHandler(parser_, OnDeclaration);
        XML_SetDoctypeDeclHandler(parser_, OnDoctype, OnDoctypeEnd);
        // An entity that is not declared in the file itself (the DTD it names is never
        // read) or that is external would leave a hole in the data: the file is refused.
        XML_SetSkippedEntityHandler(parser_, OnSkippedEntity);
        XML_SetEntityDeclHandler(parser_, OnEntityDeclaration);
        XML_SetExternalEntityRefHandler(parser_, OnExternalEntity);
        XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, 100.0f);
        XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, 8ull << 20);
    }
    ExpatReader(const ExpatReader&) = delete;
    ExpatReader& operator=(const ExpatReader&) = delete;
    ~ExpatReader() { XML_ParserFree(parser_); }

    // Hands the next bytes to the parser; false once the file proves not well-formed.
    bool Feed(std::string_view bytes, bool last)
    {
        if (fault_)
            return false;
        constexpr std::size_t kPiece = std::size_t{1} << 20;
        do {
            const std::size_t size = std::min(bytes.size(), kPiece);
            const bool final = last && size == bytes.size();
            if (XML_Parse(parser_, bytes.data(), static_cast<int>(size), final) != XML_STATUS_OK) {
                if (error_)
                    std::rethrow_exception(error_);
                if (!fault_)
                    fault_ = FaultHere(ExpatProblem(XML_GetErrorCode(parser_)));
                return false;
            }
            bytes.remove_prefix(size);
        } while (!bytes.empty());
        return true;
    }

    const std::optional<XmlFault>& Fault() const { return fault_; }
    // Where the root's start tag begins in the file; nothing until it has been read.
    std::optional<std::uint64_t> RootStart() const { return rootStart_; }
    bool SawDoctype() const { return sawDoctype_; }
    const std::vector<TopLevelNode>& TopLevelNodes() const { return topLevel_; }

private:
    static ExpatReader& Self(void* data) { return *static_cast<ExpatReader*>(data); }

    XmlFault FaultHere(std::string reason) const
    {
        const auto line = static_cast<std::size_t>(XML_GetCurrentLineNumber(parser_));
        auto column = static_cast<std::size_t>(XML_GetCurrentColumnNumber(parser_)) + 1;
        // Expat counts a byte order mark as a character of the first line; it is none.
        if (byteOrderMark_ && line == 1 && column > 1)
            --column;
        return {line, column, std::move(reason)};
    }

    void Stop(std::string reason)
    {
        if (!fault_)
            fault_ = FaultHere(std::move(reason));
        XML_StopParser(parser_, XML_FALSE);
    }

    // Runs a handler's work so that no exception unwinds through the parser, which is C:
    // the parser stops, and Feed throws the exception instead.
    template <typename Work>
    void Guarded(Work work) noexcept
    {
        try {
            work();
        } catch (...) {
            if (!error_)
                error_ = std::current_exception();
            XML_StopParser(parser_, XML_FALSE);
        }
    }

    // The code units the event being read takes in the file.
    std::size_t EventUnits() const
    {
        const int count = XML_GetCurrentByteCount(parser_);
        return count <= 0 ? 0 : static_cast<std::size_t>(count) / (utf16_ ? 2 : 1);
    }

    // The entity references in the start tag being read, as the file spells them. Expat
    // leaves out of an attribute value, unsaid, a reference to an entity that a DTD it does
    // not read might declare; this finds them.
    std::vector<std::string> EntityReferencesInTag() const
    {
        int offset = 0;
        int size = 0;
        const char* buffer = XML_GetInputContext(parser_, &offset, &size);
        const int count = XML_GetCurrentByteCount(parser_);
        std::vector<std::string> names;
        if (buffer == nullptr || offset < 0 || count <= 0 || offset + count > size)
            return names;
        const std::string_view tag(buffer + offset, static_cast<std::size_t>(count));
        const std::size_t unit = utf16_ ? 2 : 1;
        const auto at = [&](std::size_t i) -> char32_t {
            return utf16_ ? Utf16UnitAt(tag, i, bigEndian_) : static_cast<unsigned char>(tag[i]);
        };
        for (std::size_t i = 0; i + unit <= tag.size(); i += unit) {
            if (at(i) != '&')
                continue;
            std::string name;
            std::size_t j = i + unit;
            for (; j + unit <= tag.size() && at(j) != ';'; j += unit) {
                const char32_t c = at(j);
                // A name beyond ASCII in a 16-bit file is kept as a mark that matches no
                // declared name, so the file is refused rather than read with a gap.
                name += c < 0x80 ? static_cast<char>(c) : (utf16_ ? '\x01' : static_cast<char>(c));
            }
            if (!name.empty() && name[0] != '#')
                names.push_back(std::move(name));
            i = j;
        }
        return names;
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attributes)
    {
        ExpatReader& self = Self(data);
        if (self.declarationsUnseen_) {
            self.Guarded([&] {
                for (const std::string& reference : self.EntityReferencesInTag()) {
                    static constexpr std::string_view kPredefined[] = {"lt", "gt", "amp", "apos",
                                                                       "quot"};
                    if (std::find(std::begin(kPredefined), std::end(kPredefined), reference) ==
                            std::end(kPredefined) &&
                        !self.declared_.contains(reference)) {
                        self.Stop("usa la entidad '" + reference +
                                  "', que no está declarada en el propio archivo");
                        return;
                    }
                }
            });
        }
        if (self.fault_ || self.error_)
            return;
        if (++self.depth_ == 1 && !self.rootStart_)
            self.rootStart_ = static_cast<std::uint64_t>(XML_GetCurrentByteIndex(self.parser_));
        self.Guarded([&] {
            self.attributes_.clear();
            for (const XML_Char** at = attributes; *at != nullptr; at += 2)
                self.attributes_.push_back({at[0], at[1]});
            self.handler_.StartElement(name, self.depth_, self.attributes_);
        });
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*)
    {
        ExpatReader& self = Self(data);
        if (self.fault_ || self.error_)
            return;
        self.Guarded([&] { self.handler_.EndElement(self.depth_); });
        --self.depth_;
    }

    void KeepTopLevel(TopLevelNode node)
    {
        Guarded([&] { topLevel_.push_back(std::move(node)); });
    }

    static void XMLCALL OnComment(void* data, const XML_Char* text)
    {
        ExpatReader& self = Self(data);
        // Inside the DOCTYPE a comment is part of its text, kept with it.
        if (self.inDoctype_ || self.depth_ > 0)
            return;
        self.KeepTopLevel({TopLevelNode::Kind::Comment, text, {}, false});
    }

    static void XMLCALL OnInstruction(void* data, const XML_Char* target, const XML_Char* text)
    {
        ExpatReader& self = Self(data);
        if (self.inDoctype_ || self.depth_ > 0)
            return;
        // "<?target?>": nothing after the target, not even a blank.
        const std::size_t targetUnits = self.utf16_ ? Utf16Length(target) : std::strlen(target);
        const bool empty = *text == '\0' && self.EventUnits() == targetUnits + 4;
        self.KeepTopLevel({TopLevelNode::Kind::Instruction, text, target, empty});
    }

    static void XMLCALL OnDeclaration(void* data, const XML_Char* version,
                                      const XML_Char* encoding, int standalone)
    {
        ExpatReader& self = Self(data);
        if (version == nullptr)
            return;  // the text declaration of an external entity, never read
        std::string text = "<?xml version=\"" + std::string(version) + "\"";
        if (encoding != nullptr)
            text += " encoding=\"" + std::string(encoding) + "\"";
        if (standalone != -1)
            text += std::string(" standalone=\"") + (standalone == 1 ? "yes" : "no") + "\"";
        self.KeepTopLevel({TopLevelNode::Kind::Declaration, text + "?>", {}, false});
    }

    static void XMLCALL OnDoctype(void* data, const XML_Char* name, const XML_Char* systemId,
                                  const XML_Char* publicId, int)
    {
        ExpatReader& self = Self(data);
        self.inDoctype_ = true;
        self.sawDoctype_ = true;
        if (systemId != nullptr)
            self.declarationsUnseen_ = true;
        // Spelled from its parts, for when the file's own text cannot be found.
        std::string value = name;
        if (publicId != nullptr) {
            value += " PUBLIC \"" + std::string(publicId) + "\" \"" +
                     std::string(systemId != nullptr ? systemId : "") + "\"";
        } else if (systemId != nullptr) {
            value += " SYSTEM \"" + std::string(systemId) + "\"";
        }
        self.KeepTopLevel({TopLevelNode::Kind::Doctype, {}, value, false});
    }

    static void XMLCALL OnDoctypeEnd(void* data) { Self(data).inDoctype_ = false; }

    // A parameter entity or a DTD outside the file may declare entities that are never read.
    static void XMLCALL OnEntityDeclaration(void* data, const XML_Char* name, int parameter,
                                            const XML_Char*, int, const XML_Char*,
                                            const XML_Char*, const XML_Char*, const XML_Char*)
    {
        ExpatReader& self = Self(data);
        if (parameter != 0) {
            self.declarationsUnseen_ = true;
            return;
        }
        self.Guarded([&] { self.declared_.emplace(name); });
    }

    static void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int parameter)
    {
        if (parameter != 0)
            return;  // a reference inside the DTD, which declares nothing we then miss
        ExpatReader& self = Self(data);
        self.Guarded([&] {
            self.Stop("usa la entidad '" + std::string(name) +
                      "', que no está declarada en el propio archivo");
        });
    }

    static int XMLCALL OnExternalEntity(XML_Parser, const XML_Char*, const XML_Char*,
                                        const XML_Char*, const XML_Char*)
    {
        return XML_STATUS_ERROR;
    }

    XML_Parser parser_;
    XmlElementHandler& handler_;
    std::vector<XmlAttributeRef> attributes_;
    std::size_t depth_ = 0;
    std::optional<std::uint64_t> rootStart_;
    std::vector<TopLevelNode> topLevel_;
    std::optional<XmlFault> fault_;
    std::exception_ptr error_;
    bool byteOrderMark_ = false;
    bool utf16_ = false;
    bool bigEndian_ = false;
    bool inDoctype_ = false;
    bool sawDoctype_ = false;
    bool declarationsUnseen_ = false;
    std::unordered_set<std::string> declared_;  // the general entities the file declares
};

}  // namespace

XmlFileFacts ReadWithExpat(InputFile& file, const fs::path& path, XmlElementHandler& handler,
                           const XmlReadOptions& options, std::size_t blockSize)
{
    const std::uint64_t size = file.Size();
    std::vector<char> buffer;
    buffer.reserve(blockSize);
    XmlFileFacts facts;

    std::uint64_t offset = 0;
    std::string_view block = file.Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, blockSize)));
    const FileForm form = FormOfFile(file, block, path, facts);
    if (form.form == TextForm::Utf16 && blockSize % 2 == 1) {
        // Blocks of UTF-16 hold whole code units (only the tests' small blocks are odd).
        ++blockSize;
        file.Rewind();
        block = file.Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, blockSize)));
    }
    ExpatReader reader(handler, form);
    NulWatch nul(form);
    SurrogateWatch surrogates(form);
    // NULs and blanks at the end of the file wait here: padding when a NUL is among them
    // and nothing else follows (then expat never sees them), text otherwise.
    std::string held;
    const bool utf16 = form.form == TextForm::Utf16;
    for (;;) {
        nul.Scan(block, offset);
        if (!reader.Fault() && !surrogates.Lone()) {
            std::string_view piece = block;
            if (utf16) {
                // Up to a lone surrogate, so what comes before it is judged first.
                const std::optional<std::uint64_t> lone = surrogates.Scan(block, offset);
                if (lone)
                    piece = block.substr(0, static_cast<std::size_t>(*lone - offset));
            }
            const std::size_t last = TrailingPaddingStart(piece, utf16, form.bigEndian);
            if (last > 0) {
                if (!held.empty()) {
                    reader.Feed(held, false);
                    held.clear();
                }
                reader.Feed(piece.substr(0, last), false);
            }
            held.append(piece.substr(last));
        }
        offset += block.size();
        if (options.progress && size > 0)
            options.progress(static_cast<double>(offset) / static_cast<double>(size));
        if (offset >= size)
            break;
        block = file.Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, blockSize)));
    }
    if (!reader.Fault() && !surrogates.Lone()) {
        if (HoldsNul(held, utf16, form.bigEndian))
            held.clear();
        reader.Feed(held, true);
    }

    if (nul.Refused())
        throw FaultError(path, FaultAt(file, form, nul.Offset(), "contiene un carácter nulo (byte 0), que XML no admite"));
    if (reader.Fault())
        throw FaultError(path, *reader.Fault());
    if (surrogates.Lone())
        throw FaultError(path, FaultAt(file, form, *surrogates.Lone(), ExpatProblem(XML_ERROR_INVALID_TOKEN)));
    const std::string doctype =
        reader.SawDoctype() && reader.RootStart() ? DoctypeText(file, form, *reader.RootStart()) : std::string();
    facts.topLevelNodes = WriteTopLevelNodes(reader.TopLevelNodes(), doctype, reader.SawDoctype());
    return facts;
}

}  // namespace pasarela::xml_detail
