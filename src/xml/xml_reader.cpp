#include "xml/xml_reader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "os/file.h"
#include "xml/expat_reader.h"
#include "xml/file_form.h"
#include "xml/input_file.h"
#include "xml/xml_encoding.h"
#include "xml/xml_fast_reader.h"

namespace pasarela {
namespace {

namespace fs = std::filesystem;

// The handler behind a reading that starts again from the top after the scanner handed
// on the first `skip` events: those are passed over, having been given already.
class SkippingHandler final : public XmlElementHandler {
public:
    SkippingHandler(XmlElementHandler& handler, std::size_t skip) : handler_(handler), skip_(skip) {}

    void StartElement(std::string_view name, std::size_t depth, std::span<const XmlAttributeRef> attributes) override
    {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        handler_.StartElement(name, depth, attributes);
    }

    void EndElement(std::size_t depth) override
    {
        if (skip_ > 0) {
            --skip_;
            return;
        }
        handler_.EndElement(depth);
    }

private:
    XmlElementHandler& handler_;
    std::size_t skip_;
};

}  // namespace

namespace xml_detail {

// Nearly every DASTENO file is plain UTF-8, and for those expat's generality costs a
// third of an import: the scanner reads them. Whatever it does not take is read by expat
// from the start of the file, with the events the scanner handed on already counted off.
// Restarting expat where the scanner stopped (reopening the open elements in a made-up
// prefix) was the other way; it was not taken because expat's line and column, its
// verdict on what comes later and the top-level nodes would all have to be mapped back
// from a document that is not the file, while a reading from the top gives, by
// construction, exactly the events, facts and message of a reading by expat alone. The
// price, reading the file twice, is paid only by files outside the scanner's reach (a
// DOCTYPE, another encoding, a name beyond ASCII, a fault), never by a plain one.
XmlFileFacts ReadXmlFileTuned(const fs::path& path, XmlElementHandler& handler, const XmlReadOptions& options,
                              const XmlReaderTuning& tuning)
{
    const std::size_t blockSize = std::max<std::size_t>(tuning.blockSize, 1);
    InputFile file(path);
    if (tuning.trace != nullptr)
        *tuning.trace = {};
    if (tuning.path == XmlReaderPath::ExpatOnly)
        return ReadWithExpat(file, path, handler, options, blockSize);

    const std::uint64_t size = file.Size();
    std::vector<char> buffer;
    std::string_view block = file.Read(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(size, blockSize)));
    XmlFileFacts facts;
    const FileForm form = FormOfFile(file, block, path, facts);
    double shown = -1.0;  // the share of the file the progress callback was last told
    std::size_t eventsGiven = 0;
    if (form.form == TextForm::Utf8 && !form.utf8ByMark && facts.encoding == TextEncoding::Utf8) {
        FastUtf8Scanner scanner(handler, form.markSize);
        std::uint64_t offset = 0;
        std::size_t want = block.size();
        if (want > 0)
            std::memcpy(scanner.Room(want), block.data(), want);
        bool read = true;
        for (;;) {
            offset += want;
            const bool last = offset >= size;
            if (!scanner.Scan(want, last)) {
                read = false;
                break;
            }
            if (options.progress && size > 0) {
                shown = static_cast<double>(offset) / static_cast<double>(size);
                options.progress(shown);
            }
            if (last)
                break;
            want = static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, blockSize));
            file.ReadInto(scanner.Room(want), want);
        }
        if (read) {
            facts.topLevelNodes = WriteTopLevelNodes(scanner.TopLevelNodes(), {}, false);
            return facts;
        }
        eventsGiven = scanner.EventsGiven();
    }
    if (tuning.trace != nullptr)
        *tuning.trace = {true, eventsGiven};
    file.Rewind();
    XmlReadOptions again;
    if (options.progress) {
        again.progress = [&options, shown](double share) {
            if (share > shown)
                options.progress(share);
        };
    }
    if (eventsGiven == 0)
        return ReadWithExpat(file, path, handler, again, blockSize);
    SkippingHandler skipping(handler, eventsGiven);
    return ReadWithExpat(file, path, skipping, again, blockSize);
}

}  // namespace xml_detail

XmlFileFacts ReadXmlFile(const fs::path& path, XmlElementHandler& handler, const XmlReadOptions& options)
{
    return xml_detail::ReadXmlFileTuned(path, handler, options, {});
}

Error NotSchoolFileError(const fs::path& path, std::string_view rootName)
{
    return Error("El archivo " + QuotedPath(path) + " no es un archivo de DASTENO: su elemento raíz es '" +
                 std::string(rootName) + "' y debería ser 'centro'");
}

}  // namespace pasarela
