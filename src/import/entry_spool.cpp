/*
 * Stores each entry as one spool record and rebuilds it from that record on replay, in the order
 * appended. Append and Replay must agree on the record layout: the entry's number, its attribute
 * count, its element, then each attribute's name and value.
 */
#include "import/entry_spool.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace pasarela {

namespace {

constexpr std::size_t kSpoolBlock = std::size_t{1} << 20;

}  // namespace

EntrySpool::EntrySpool(std::filesystem::path path) : records_(std::move(path), kSpoolBlock) {}

void EntrySpool::Append(const Entry& entry)
{
    // Its number, how many attributes, its element, then each attribute's name and value.
    record_.Clear();
    // Replay reads these fields back in exactly this order.
    record_.PutNumber(static_cast<std::uint32_t>(entry.Number()));
    record_.PutNumber(static_cast<std::uint32_t>(entry.Attributes().size()));
    record_.PutText(entry.Element());
    for (const XmlAttributeRef& attribute : entry.Attributes()) {
        record_.PutText(attribute.name);
        record_.PutText(attribute.value);
    }
    records_.Append(record_);
}

void EntrySpool::Replay(const std::function<void(const Entry&)>& use) const
{
    // This list is cleared and refilled for each record, so an Entry handed to `use` should not be
    // kept after that call returns.
    std::vector<XmlAttributeRef> attributes;
    records_.Replay([&](SpoolRecordReader& record) {
        const std::size_t number = record.Number();
        const std::size_t count = record.Number();
        const std::string_view element = record.Text();
        attributes.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const char* name = record.Text().data();
            const char* value = record.Text().data();
            attributes.push_back({name, value});
        }
        use(Entry(element, number, attributes));
    });
}

}  // namespace pasarela
