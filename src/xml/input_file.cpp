/*
 * Opens a file for binary reading and gives a Spanish message a person can act on when it is
 * missing, is a folder, is not a regular file, or cannot be opened. The size is measured once, at
 * open. Read and ReadInto throw on any short read, so callers must keep within Size(). Rewind lets
 * the same file be read again from byte 0. path_ is a reference, so the path given to the
 * constructor must outlive the object.
 */
#include "xml/input_file.h"

#include <cerrno>
#include <string>
#include <system_error>

#include "os/error.h"
#include "os/file.h"

namespace pasarela::xml_detail {

namespace fs = std::filesystem;

InputFile::InputFile(const fs::path& path) : path_(path)
{
    // The error_code overload does not throw. A status that cannot be read reports no usable type,
    // which fs::exists takes as absent, so the file is reported as one that does not exist.
    std::error_code statusError;
    const fs::file_status status = fs::status(path, statusError);
    if (!fs::exists(status))
        throw Error("No existe el archivo " + QuotedPath(path));
    if (fs::is_directory(status))
        throw Error(QuotedPath(path) + " es una carpeta, no un archivo XML");
    // A FIFO would keep the program waiting for a writer; a device holds no document.
    if (!fs::is_regular_file(status))
        throw Error(QuotedPath(path) + " es una tubería con nombre o un dispositivo, no un archivo XML");
    // errno is cleared so a value left by an earlier call is not taken as this open's reason. If
    // the open sets none, the message carries no detail.
    errno = 0;
    in_.open(path, std::ios::binary);
    if (!in_) {
        const int reason = errno;
        if (reason == EACCES || reason == EPERM)
            throw Error("No se puede leer el archivo " + QuotedPath(path) +
                        ": no hay permiso o está en uso por otro programa");
        throw Error("No se puede abrir el archivo " + QuotedPath(path) +
                    (reason != 0 ? ": " + std::generic_category().message(reason) : ""));
    }
    // The size comes from seeking to the end; seeking back to the start is what lets the first
    // Read begin at byte 0.
    in_.seekg(0, std::ios::end);
    const std::streamoff size = in_.tellg();
    in_.seekg(0, std::ios::beg);
    if (size < 0 || !in_)
        throw Error("No se puede leer el archivo " + QuotedPath(path));
    size_ = static_cast<std::uint64_t>(size);
}

std::string_view InputFile::Read(std::vector<char>& buffer, std::size_t want)
{
    // The buffer is resized to exactly `want`. The view returned points into it and holds only
    // until the buffer is changed.
    buffer.resize(want);
    in_.read(buffer.data(), static_cast<std::streamsize>(want));
    // Any short read throws, for example when the file shrank after it was opened.
    if (in_.gcount() != static_cast<std::streamsize>(want))
        throw Error("No se puede leer el archivo " + QuotedPath(path_) + " entero");
    return {buffer.data(), want};
}

void InputFile::ReadInto(char* into, std::size_t want)
{
    in_.read(into, static_cast<std::streamsize>(want));
    if (in_.gcount() != static_cast<std::streamsize>(want))
        throw Error("No se puede leer el archivo " + QuotedPath(path_) + " entero");
}

void InputFile::Rewind()
{
    // A read that hit the end leaves failbit set, and seekg does nothing while it is set, so the
    // flags are cleared first.
    in_.clear();
    in_.seekg(0, std::ios::beg);
}

}  // namespace pasarela::xml_detail
