/*
 * Tests the attribute-value escaping functions and the streaming XML file writer. One test checks
 * that each case escapes identically whether appended to a string or returned as a view backed by
 * a buffer. The other writes a file and checks its exact bytes after transcoding to the declared
 * encoding.
 */
#include "xml/xml_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "dbf/dbf_test_support.h"
#include "os/error_message.h"
#include "test_support.h"
#include "xml/xml_encoding.h"

namespace pasarela {
namespace {

TEST(XmlWriterTest, ValuesAreEscapedAsAttributesWriteThem)
{
    struct Case {
        const char* name;
        std::string value;
        std::string escaped;
    };
    // Apostrophes and '>' are left as they are, control characters become decimal references, and
    // escaping stops at the first NUL.
    const Case cases[] = {
        {"nothing to escape", "1ºESO A-B > C", "1ºESO A-B > C"},
        {"markup", "a&b<c\"d'", "a&amp;b&lt;c&quot;d'"},
        {"control characters", "a\tb\nc\x1F", "a&#09;b&#10;c&#31;"},
        {"cut at a NUL", std::string("ab\0&c", 5), "ab"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Seeding with "x" shows that the value is appended rather than overwriting the string.
        std::string appended = "x";
        AppendEscapedValue(appended, c.value);
        EXPECT_EQ(appended, "x" + c.escaped);
        std::string buffer;
        const std::string_view escaped = EscapedValue(c.value, buffer);
        EXPECT_EQ(escaped, c.escaped);
        // A value with nothing to escape is given back as it is, not copied.
        if (c.value == c.escaped) {
            EXPECT_EQ(escaped.data(), c.value.data());
        }
    }
}

class XmlWriterFileTest : public test::TempFolderTest {};

TEST_F(XmlWriterFileTest, WholeElementsCloseTheParentsStartTagAndAreTranscoded)
{
    const XmlFileFacts facts{.encoding = TextEncoding::Iso8859_1,
                             .topLevelNodes = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"};
    const fs::path path = folder_ / "salida.xml";
    SaveXmlFile(path, facts, [](XmlStreamWriter& out) {
        out.StartElement("raiz");
        out.Attribute("n", "1");
        // The pieces are already escaped and are written verbatim; writing a whole element first
        // closes the pending raiz start tag with '>'.
        out.Element({"<fila a=\"", "Ñ&amp;", "\"/>"});
        out.Element({"<fila/>"});
        // The start tag was closed by the elements above, so a further attribute raises this
        // error.
        EXPECT_EQ(test::ErrorMessageOf([&] { out.Attribute("b", "2"); }),
                  "Atributo 'b' fuera de una etiqueta de apertura");
        out.EndElement();
    });
    // The Ñ is written as the single ISO-8859-1 byte D1.
    EXPECT_EQ(test::ReadFileBytes(path),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><raiz n=\"1\"><fila a=\"\xD1&amp;\"/><fila/></raiz>");
}

}  // namespace
}  // namespace pasarela
