/*
 * Holds the list of encodings that can be read and saved, and the helpers built on it. These give
 * an encoding's name and code page, find an encoding by a declared name with its aliases, tell the
 * byte order from a file's first bytes, and decode UTF-16 to UTF-8. Others find trailing padding
 * and NULs, and transcode UTF-8 in chunks into a target encoding. kEncodings is the one list:
 * SupportedEncodings, EncodingName and CodePageOf read it, and the windows-125x lookup matches
 * against its names.
 */
#include "xml/xml_encoding.h"

#include <cstdint>

namespace pasarela {
namespace {

// What the program knows of each encoding it reads and saves: the name it declares, and
// for a single-byte one its code page.
struct EncodingInfo {
    TextEncoding encoding;
    std::string_view name;
    std::optional<CodePage> codePage;
};

// Order matters: InfoOf falls back to the first entry, UTF-8, and SupportedEncodings lists the
// names in this order.
constexpr EncodingInfo kEncodings[] = {
    {TextEncoding::Utf8, "UTF-8", std::nullopt},
    {TextEncoding::Utf16, "UTF-16", std::nullopt},
    {TextEncoding::Utf16Le, "UTF-16LE", std::nullopt},
    {TextEncoding::Utf16Be, "UTF-16BE", std::nullopt},
    {TextEncoding::UsAscii, "US-ASCII", CodePage::UsAscii},
    {TextEncoding::Iso8859_1, "ISO-8859-1", CodePage::Iso8859_1},
    {TextEncoding::Iso8859_2, "ISO-8859-2", CodePage::Iso8859_2},
    {TextEncoding::Iso8859_15, "ISO-8859-15", CodePage::Iso8859_15},
    {TextEncoding::Windows1250, "windows-1250", CodePage::Windows1250},
    {TextEncoding::Windows1251, "windows-1251", CodePage::Windows1251},
    {TextEncoding::Windows1252, "windows-1252", CodePage::Windows1252},
    {TextEncoding::Windows1253, "windows-1253", CodePage::Windows1253},
    {TextEncoding::Windows1254, "windows-1254", CodePage::Windows1254},
    {TextEncoding::Windows1255, "windows-1255", CodePage::Windows1255},
    {TextEncoding::Windows1256, "windows-1256", CodePage::Windows1256},
    {TextEncoding::Windows1257, "windows-1257", CodePage::Windows1257},
    {TextEncoding::Windows1258, "windows-1258", CodePage::Windows1258},
};

// A linear search. An encoding missing from the table gets UTF-8's entry, which has no code page.
const EncodingInfo& InfoOf(TextEncoding encoding)
{
    for (const EncodingInfo& info : kEncodings) {
        if (info.encoding == encoding)
            return info;
    }
    return kEncodings[0];
}

}  // namespace

// A high unit followed by a low unit becomes one code point: D83D DE00 gives 0x10000 + (0x3D <<
// 10) + 0x200 = U+1F600. Any lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian)
{
    std::string out;
    out.reserve(bytes.size() / 2);
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        char32_t cp = Utf16UnitAt(bytes, i, bigEndian);
        // i + 3 < size makes sure the whole low unit is there; a high unit in the last two bytes
        // is replaced.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t low = Utf16UnitAt(bytes, i + 2, bigEndian);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        AppendUtf8(out, cp >= 0xD800 && cp <= 0xDFFF ? kReplacementCharacter : cp);
    }
    // An odd trailing byte adds one U+FFFD.
    if (i < bytes.size())
        AppendUtf8(out, kReplacementCharacter);
    return out;
}

// The encoding that the XML declaration names, if it names one. Only ASCII is looked at,
// so the raw bytes of any encoding that agrees with ASCII can be given.
std::optional<std::string> DeclaredEncoding(std::string_view text)
{
    constexpr std::string_view kStart = "<?xml";
    // The declaration must start at byte 0 and have a blank after "<?xml". "<?xml-stylesheet" and
    // "<?xml?>" give none.
    if (!text.starts_with(kStart) || text.size() == kStart.size() ||
        !IsXmlSpace(text[kStart.size()]))
        return std::nullopt;
    std::size_t pos = kStart.size();
    const auto skipSpace = [&] {
        while (pos < text.size() && IsXmlSpace(text[pos]))
            ++pos;
    };
    // Reads name="value" pairs in order and returns the first one named encoding. At "?>" the name
    // comes out empty, so a declaration without encoding gives none. So do a pair with no '=' and
    // a quote never closed. Example: <?xml version="1.0" encoding='latin1'?> gives "latin1".
    for (;;) {
        skipSpace();
        const std::size_t nameStart = pos;
        while (pos < text.size() && IsXmlNameChar(text[pos]))
            ++pos;
        const std::string_view name = text.substr(nameStart, pos - nameStart);
        skipSpace();
        if (name.empty() || pos == text.size() || text[pos] != '=')
            return std::nullopt;
        ++pos;
        skipSpace();
        if (pos == text.size() || (text[pos] != '"' && text[pos] != '\''))
            return std::nullopt;
        const std::size_t close = text.find(text[pos], pos + 1);
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view value = text.substr(pos + 1, close - pos - 1);
        pos = close + 1;
        if (name == "encoding")
            return std::string(value);
    }
}

// For the message that refuses a file: every name above.
std::string SupportedEncodings()
{
    // Names are separated by ", ", with none before the first.
    std::string names;
    for (const EncodingInfo& info : kEncodings) {
        names += names.empty() ? "" : ", ";
        names += info.name;
    }
    return names;
}

// Encoding names are compared without case and without the separators that their many
// spellings disagree on ("ISO_8859-1", "iso-8859-1", "latin1").
std::optional<TextEncoding> EncodingByName(std::string_view name)
{
    // "ISO_8859-1" becomes "iso88591", and "x-cp1250" becomes "xcp1250".
    std::string key;
    for (const char c : name) {
        if (c == '-' || c == '_' || c == ' ' || c == ':')
            continue;
        key += LowerAscii(c);
    }
    struct Alias {
        std::string_view key;
        TextEncoding encoding;
    };
    static constexpr Alias kAliases[] = {
        {"utf8", TextEncoding::Utf8},
        {"utf16", TextEncoding::Utf16},
        {"utf16le", TextEncoding::Utf16Le},
        {"utf16be", TextEncoding::Utf16Be},
        {"usascii", TextEncoding::UsAscii},
        {"ascii", TextEncoding::UsAscii},
        {"iso646us", TextEncoding::UsAscii},
        {"csascii", TextEncoding::UsAscii},
        {"iso88591", TextEncoding::Iso8859_1},
        {"iso885911987", TextEncoding::Iso8859_1},
        {"latin1", TextEncoding::Iso8859_1},
        {"isolatin1", TextEncoding::Iso8859_1},
        {"l1", TextEncoding::Iso8859_1},
        {"isoir100", TextEncoding::Iso8859_1},
        {"ibm819", TextEncoding::Iso8859_1},
        {"cp819", TextEncoding::Iso8859_1},
        {"csisolatin1", TextEncoding::Iso8859_1},
        {"iso88592", TextEncoding::Iso8859_2},
        {"iso885921987", TextEncoding::Iso8859_2},
        {"latin2", TextEncoding::Iso8859_2},
        {"isolatin2", TextEncoding::Iso8859_2},
        {"l2", TextEncoding::Iso8859_2},
        {"csisolatin2", TextEncoding::Iso8859_2},
        {"iso885915", TextEncoding::Iso8859_15},
        {"latin9", TextEncoding::Iso8859_15},
        {"latin0", TextEncoding::Iso8859_15},
        {"l9", TextEncoding::Iso8859_15},
        {"csisolatin9", TextEncoding::Iso8859_15},
    };
    for (const Alias& alias : kAliases) {
        if (alias.key == key)
            return alias.encoding;
    }
    // windows-1250 to windows-1258, also as cp1250 and x-cp1250.
    for (const std::string_view prefix : {"windows", "cp", "xcp"}) {
        if (key.size() == prefix.size() + 4 && key.starts_with(prefix)) {
            const std::string_view number = std::string_view(key).substr(prefix.size());
            for (const EncodingInfo& info : kEncodings) {
                if (info.name.starts_with("windows-") && info.name.substr(8) == number)
                    return info.encoding;
            }
        }
    }
    return std::nullopt;
}

bool IsUtf16(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16 || encoding == TextEncoding::Utf16Le ||
           encoding == TextEncoding::Utf16Be;
}

// The marks are tried in turn: UTF-8, then UTF-16 little-endian, then big-endian. The size of the
// mark found is returned so callers can skip it.
ByteOrder DetectByteOrder(std::string_view raw)
{
    if (raw.starts_with(kUtf8ByteOrderMark)) {
        return {true, false, false, kUtf8ByteOrderMark.size()};
    }
    if (raw.starts_with(kUtf16LeByteOrderMark)) {
        return {false, true, false, kUtf16LeByteOrderMark.size()};
    }
    if (raw.starts_with(kUtf16BeByteOrderMark)) {
        return {false, true, true, kUtf16BeByteOrderMark.size()};
    }
    // Without a mark, the zero byte beside the first "<" still gives UTF-16 away, as it does
    // to expat.
    if (raw.starts_with(std::string_view("<\0", 2))) {
        return {false, true, false, 0};
    }
    if (raw.starts_with(std::string_view("\0<", 2))) {
        return {false, true, true, 0};
    }
    return {};
}

namespace {

bool IsPaddingUnit(char32_t unit)
{
    return unit == 0 || unit == ' ' || unit == '\t' || unit == '\r' || unit == '\n';
}

}  // namespace

// Gives the index where the trailing NULs and blanks begin. "ab \0\0" gives 2, and all-padding
// input gives 0. UTF-16 of odd length gives its size, so none of it counts as padding.
std::size_t TrailingPaddingStart(std::string_view bytes, bool utf16, bool bigEndian)
{
    if (!utf16) {
        const std::size_t last = bytes.find_last_not_of(std::string_view("\0 \t\r\n", 5));
        return last == std::string_view::npos ? 0 : last + 1;
    }
    if (bytes.size() % 2 != 0)
        return bytes.size();
    std::size_t end = bytes.size();
    while (end >= 2 && IsPaddingUnit(Utf16UnitAt(bytes, end - 2, bigEndian)))
        end -= 2;
    return end;
}

// In UTF-16 only whole units are checked, so an odd last byte is ignored.
bool HoldsNul(std::string_view bytes, bool utf16, bool bigEndian)
{
    if (!utf16)
        return bytes.find('\0') != std::string_view::npos;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        if (Utf16UnitAt(bytes, i, bigEndian) == 0)
            return true;
    }
    return false;
}

// Gives the table's spelling of a declared UTF-8 or UTF-16 name written another way, such as
// "utf8" giving "UTF-8". It gives none when the spelling matches apart from case, or when the
// encoding is single-byte. It also gives none when a UTF-16 name and the detected byte order
// disagree. The view points into a literal in kEncodings.
std::optional<std::string_view> StandardUnicodeName(std::string_view declared, const ByteOrder& order)
{
    const std::optional<TextEncoding> encoding = EncodingByName(declared);
    if (!encoding || (*encoding != TextEncoding::Utf8 && !IsUtf16(*encoding)))
        return std::nullopt;
    const std::string_view name = EncodingName(*encoding);
    if (EqualsIgnoreCase(declared, name) || IsUtf16(*encoding) != order.utf16)
        return std::nullopt;
    return name;
}

std::string_view EncodingName(TextEncoding encoding)
{
    return InfoOf(encoding).name;
}

std::optional<CodePage> CodePageOf(TextEncoding encoding)
{
    return InfoOf(encoding).codePage;
}

// codePage_ is empty for the Unicode encodings; Encode reads it only for the others.
Utf8Transcoder::Utf8Transcoder(TextEncoding encoding)
    : encoding_(encoding), codePage_(CodePageOf(encoding))
{
}

// Bytes held back from the previous call go in front of this chunk, so a UTF-8 character split
// across chunks decodes whole. A read of length zero stops the loop and keeps the rest in pending_
// for the next call. Malformed input becomes U+FFFD.
std::string Utf8Transcoder::Transcode(std::string_view chunk)
{
    std::string joined;
    if (!pending_.empty()) {
        joined = pending_;
        joined += chunk;
        chunk = joined;
        pending_.clear();
    }
    std::string out;
    out.reserve(chunk.size() + chunk.size() / 2);
    while (!chunk.empty()) {
        const Utf8Char read = ReadUtf8Char(chunk, CutShort::Incomplete);
        if (read.length == 0) {
            pending_ = chunk;
            break;
        }
        Encode(read.codePoint == kMalformedUtf8 ? kReplacementCharacter : read.codePoint, out);
        chunk.remove_prefix(read.length);
    }
    return out;
}

// Bytes still pending when the input ends turn into one replacement character, so Finish must
// follow the last Transcode.
std::string Utf8Transcoder::Finish()
{
    std::string out;
    if (!pending_.empty()) {
        Encode(kReplacementCharacter, out);
        pending_.clear();
    }
    return out;
}

// Plain UTF-16 is written little-endian here; only Utf16Be writes high byte first. Code points
// above U+FFFF become a pair: U+1F600 gives D83D DE00.
void Utf8Transcoder::Encode(char32_t cp, std::string& out) const
{
    if (encoding_ == TextEncoding::Utf8) {
        AppendUtf8(out, cp);
        return;
    }
    if (IsUtf16(encoding_)) {
        const bool bigEndian = encoding_ == TextEncoding::Utf16Be;
        const auto appendUnit = [&out, bigEndian](char32_t unit) {
            const auto low = static_cast<char>(unit & 0xFF);
            const auto high = static_cast<char>(unit >> 8);
            out += bigEndian ? high : low;
            out += bigEndian ? low : high;
        };
        if (cp < 0x10000) {
            appendUnit(cp);
            return;
        }
        appendUnit(0xD800 + ((cp - 0x10000) >> 10));
        appendUnit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        return;
    }
    // Reached only for entries that have a code page. When EncodeCodePoint gives a negative value,
    // the character is written as a decimal reference: U+20AC gives "&#8364;".
    const int byte = EncodeCodePoint(cp, *codePage_);
    if (byte >= 0) {
        out += static_cast<char>(byte);
        return;
    }
    out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
}

}  // namespace pasarela
