/*
 * Maps texts to numbers in an open-addressed table probed linearly, its slot count a power of two.
 * Texts up to kInline bytes sit zero-padded in their slot; longer ones are appended to texts_, the
 * slot naming their longTexts_ entry. Insert and Find share the probe in SlotOf, and Grow
 * reinserts every slot into a larger array.
 */
#include "dbf/text_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <limits>

#include "os/error.h"

namespace pasarela {

std::size_t TextIndex::Hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

std::string_view TextIndex::TextOf(const Slot& slot) const
{
    // A long text's slot holds its longTexts_ index in value.
    if (slot.length == kLong) {
        const LongText& entry = longTexts_[slot.value];
        return std::string_view(texts_).substr(entry.offset, entry.length);
    }
    return std::string_view(slot.text, slot.length);
}

bool TextIndex::Holds(const Slot& slot, std::string_view text) const
{
    // kLong and kFree both exceed kInline, so only an inline slot can match a short text's length.
    if (text.size() <= kInline)
        return slot.length == text.size() && (text.empty() || std::memcmp(slot.text, text.data(), text.size()) == 0);
    return slot.length == kLong && TextOf(slot) == text;
}

// The slot holding `text`, or the free slot where it would go.
std::size_t TextIndex::SlotOf(std::string_view text, std::size_t hash) const
{
    // The load limit in Insert always leaves a free slot, so the probe loops below end.
    const std::size_t mask = slots_.size() - 1;
    if (text.size() <= kInline) {
        // Compared whole against a copy padded as the slots are (with zeros), a comparison
        // of fixed size that needs no call per slot looked at.
        char padded[kInline] = {};
        if (!text.empty())  // an empty view may hold no pointer at all
            std::memcpy(padded, text.data(), text.size());
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            // An inline slot's bytes past its length stay zero, as slots start zeroed and only
            // free ones are filled, so this whole-width compare matches exactly.
            if (slot.length == kFree || (slot.length == text.size() && std::memcmp(slot.text, padded, kInline) == 0))
                return i;
        }
    }
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.length == kFree || Holds(slot, text))
            return i;
    }
}

void TextIndex::Grow(std::size_t capacity)
{
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    const std::size_t mask = capacity - 1;
    for (const Slot& slot : old) {
        if (slot.length == kFree)
            continue;
        // Stored texts are distinct, so no equality check is needed.
        std::size_t i = Hash(TextOf(slot)) & mask;
        while (slots_[i].length != kFree)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

void TextIndex::Reserve(std::size_t count)
{
    // For 100 texts: 100 + 33 + 1 = 134, rounded up to 256.
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, count + count / 3 + 1));
    if (wanted > slots_.size())
        Grow(wanted);
}

bool TextIndex::Insert(std::string_view text, std::uint32_t value)
{
    // With 16 slots, inserting the 13th text gives 52 > 48 and doubles them to 32; an empty table
    // grows to 16.
    if ((size_ + 1) * 4 > slots_.size() * 3)
        Grow(std::max<std::size_t>(16, slots_.size() * 2));
    const std::size_t i = SlotOf(text);
    Slot& slot = slots_[i];
    if (slot.length != kFree)
        return false;
    if (text.size() <= kInline) {
        slot.length = static_cast<std::uint8_t>(text.size());
        if (!text.empty())  // an empty view may hold no pointer at all
            std::memcpy(slot.text, text.data(), text.size());
        slot.value = value;
    } else {
        // The slot keeps the index in 32 bits.
        if (longTexts_.size() >= std::numeric_limits<std::uint32_t>::max())
            throw Error("Demasiados valores distintos para buscarlos");
        longTexts_.push_back({texts_.size(), text.size(), value});
        texts_.append(text);
        slot.length = kLong;
        slot.value = static_cast<std::uint32_t>(longTexts_.size() - 1);
    }
    ++size_;
    return true;
}

void TextIndex::Prefetch(std::string_view text) const { Prefetch(Hash(text)); }

void TextIndex::Prefetch(std::size_t hash) const
{
    if (!slots_.empty())
        __builtin_prefetch(&slots_[hash & (slots_.size() - 1)]);
}

std::optional<std::uint32_t> TextIndex::Find(std::string_view text) const { return Find(text, Hash(text)); }

std::optional<std::uint32_t> TextIndex::Find(std::string_view text, std::size_t hash) const
{
    // Guards the mask, which would wrap for zero slots.
    if (slots_.empty())
        return std::nullopt;
    const Slot& slot = slots_[SlotOf(text, hash)];
    if (slot.length == kFree)
        return std::nullopt;
    return slot.length == kLong ? longTexts_[slot.value].value : slot.value;
}

}  // namespace pasarela
