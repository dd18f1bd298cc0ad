/*
 * Sets records aside in order and reads them back in that order. SpoolRecord lays each record out
 * as 4-byte host-order numbers and texts (length, bytes, NUL), and SpoolRecordReader takes them
 * off in the same order, throwing kDamaged when too few bytes remain. Append stores each record
 * after its 4-byte length in held_, and once held_ reaches block_ it writes held_ to the scratch
 * file at offset written_. Replay reads the file back in chunks, then goes through held_, so the
 * records come back in the order they were appended.
 */
#include "os/record_spool.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "os/error.h"

namespace pasarela {

namespace {

// The smallest read of the scratch file, whatever the block.
constexpr std::size_t kLeastRead = std::size_t{4} << 10;

constexpr char kDamaged[] = "No se pudo leer de nuevo un archivo auxiliar: está dañado";

void AppendNumber(std::string& out, std::uint32_t value)
{
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

std::uint32_t NumberAt(const char* at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Hands on the whole records at the start of `bytes`, each after its length; returns where
// the first one that is not whole starts.
std::size_t ReplayWhole(std::string_view bytes, const std::function<void(SpoolRecordReader&)>& use)
{
    std::size_t at = 0;
    // Written as subtractions so that a huge length cannot overflow: first 4 bytes must remain,
    // then the record's whole length after them. With 10 bytes and a first length of 5, 6 >= 5
    // takes the record and `at` becomes 9; only 1 byte is left, so 9 is returned.
    while (bytes.size() - at >= 4 && bytes.size() - at - 4 >= NumberAt(bytes.data() + at)) {
        const std::uint32_t length = NumberAt(bytes.data() + at);
        SpoolRecordReader reader(bytes.substr(at + 4, length));
        use(reader);
        at += 4 + std::size_t{length};
    }
    return at;
}

}  // namespace

void SpoolRecord::PutNumber(std::uint32_t value)
{
    AppendNumber(bytes_, value);
}

void SpoolRecord::PutText(std::string_view text)
{
    // A text of 4 GiB or more gives a record that long, which Append refuses.
    AppendNumber(bytes_, static_cast<std::uint32_t>(text.size()));
    bytes_.append(text).push_back('\0');
}

std::uint32_t SpoolRecordReader::Number()
{
    if (rest_.size() < sizeof(std::uint32_t))
        throw Error(kDamaged);
    const std::uint32_t value = NumberAt(rest_.data());
    rest_.remove_prefix(sizeof value);
    return value;
}

std::string_view SpoolRecordReader::Text()
{
    const std::uint32_t length = Number();
    // Strictly greater, because the NUL after the text must be there too.
    if (rest_.size() <= length)
        throw Error(kDamaged);
    const std::string_view text = rest_.substr(0, length);
    // The + 1 steps over the NUL.
    rest_.remove_prefix(std::size_t{length} + 1);
    return text;
}

RecordSpool::RecordSpool(std::size_t block) : block_(block) {}

RecordSpool::RecordSpool(std::filesystem::path path, std::size_t block)
    : block_(block), path_(std::move(path)), file_(File::Open(path_, File::Mode::Create, File::Links::Refuse))
{
}

RecordSpool::RecordSpool(RecordSpool&& other) noexcept
    : block_(other.block_), path_(std::move(other.path_)), file_(std::move(other.file_)),
      written_(std::exchange(other.written_, 0)), held_(std::exchange(other.held_, {})),
      count_(std::exchange(other.count_, 0)), unwritable_(other.unwritable_)
{
}

RecordSpool& RecordSpool::operator=(RecordSpool&& other) noexcept
{
    if (this != &other) {
        // The spool this one held goes first, so its named file is not left behind.
        RemoveNamedFile();
        block_ = other.block_;
        path_ = std::move(other.path_);
        file_ = std::move(other.file_);
        written_ = std::exchange(other.written_, 0);
        held_ = std::exchange(other.held_, {});
        count_ = std::exchange(other.count_, 0);
        unwritable_ = other.unwritable_;
    }
    return *this;
}

RecordSpool::~RecordSpool()
{
    RemoveNamedFile();
}

void RecordSpool::RemoveNamedFile() noexcept
{
    if (path_.empty() || !file_.IsOpen())
        return;
    file_.Close();
    std::error_code ec;
    // The error_code form keeps this noexcept, since a file that cannot be removed is simply left.
    std::filesystem::remove(path_, ec);
}

void RecordSpool::Append(const SpoolRecord& record)
{
    const std::string_view bytes = record.Bytes();
    if (bytes.size() > 0xFFFFFFFFu)
        throw Error("El archivo tiene un dato más largo de lo que el programa puede guardar aparte");
    AppendNumber(held_, static_cast<std::uint32_t>(bytes.size()));
    held_.append(bytes);
    ++count_;
    // Once unwritable_ is set, nothing is written again and held_ keeps growing in memory.
    if (held_.size() >= block_ && !unwritable_)
        WriteHeld();
}

void RecordSpool::WriteHeld()
{
    // A named file's write errors are thrown to the caller; only a temporary file's failure turns
    // into memory use.
    if (!path_.empty()) {
        file_.WriteAt(written_, held_.data(), held_.size());
    } else {
        try {
            if (!file_.IsOpen())
                file_ = File::CreateTemporary();
            file_.WriteAt(written_, held_.data(), held_.size());
        } catch (const Error&) {
            unwritable_ = true;
            return;
        }
    }
    // Advanced only after a write that succeeded, so written_ counts bytes that really are in the
    // file.
    written_ += held_.size();
    held_.clear();
}

void RecordSpool::Replay(const std::function<void(SpoolRecordReader&)>& use) const
{
    // The file is read a block at a time; a record that runs past a block is completed
    // from the next.
    const std::string name = path_.empty() ? std::string("temporal") : QuotedPath(path_);
    std::string bytes;
    for (std::uint64_t readAt = 0; readAt < written_;) {
        // Each read is at least kLeastRead and at most what is left. For example, with a block of
        // 1000 and 6000 bytes written, it reads 4096 bytes and then 1904.
        const auto want =
            static_cast<std::size_t>(std::min<std::uint64_t>(std::max(block_, kLeastRead), written_ - readAt));
        const std::size_t kept = bytes.size();
        bytes.resize(kept + want);
        if (file_.ReadAt(readAt, bytes.data() + kept, want) != want)
            throw Error("No se pudo leer de nuevo el archivo auxiliar " + name);
        readAt += want;
        // Only the whole records are dropped; a record's partial tail stays in front so the next
        // chunk completes it.
        bytes.erase(0, ReplayWhole(bytes, use));
    }
    // Bytes left once the file is read are a record cut short.
    if (!bytes.empty())
        throw Error("No se pudo leer de nuevo el archivo auxiliar " + name);
    // held_ comes after the file's bytes, so its records are handed on last.
    ReplayWhole(held_, use);
}

}  // namespace pasarela
