// bmp.cpp: the BMP reader and writer.
//
// Layout of what is read and written: a 14-byte file header ("BM", file size, two reserved
// words, offset of the pixel data), the 40-byte info header, for 1 bpp a palette of up to
// two 4-byte entries (blue, green, red, reserved), then the rows, each padded to 4 bytes.
// All numbers are little-endian.
#include "platform/bmp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::bmp {
namespace {

constexpr std::size_t kFileHeader = 14;
constexpr std::size_t kInfoHeader = 40;
// 54 bytes: where the palette of a 1 bpp file starts, and the earliest place for the pixels of the
// other depths.
constexpr std::size_t kHeaders = kFileHeader + kInfoHeader;

std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at)
{
    // No bounds check here or in U32 and S32: the caller must have made sure that the bytes exist.
    // The bytes 28 01 (hex) give 0x0128, which is 296.
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8;
}

std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at)
{
    return U16(b, at) | U16(b, at + 2) << 16;
}

std::int32_t S32(std::span<const std::uint8_t> b, std::size_t at)
{
    // Reinterprets the 32 bits as signed, so a stored height of FFFFFFFE (hex) becomes -2, a
    // top-down image of two rows.
    return static_cast<std::int32_t>(U32(b, at));
}

std::string Format(const char* format, long long a, long long b = 0, long long c = 0)
{
    // The arguments arrive as long long, so each number in `format` must be written %lld.
    // Arguments the format does not use are ignored, and a text over 199 characters is cut.
    char text[200];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// The header fields as stored in the file. They may be used to reach pixels only after CheckHeader
// returned an empty text.
struct Header {
    // What the file claims, which need not be the number of bytes present.
    std::uint32_t fileSize = 0;
    std::uint32_t dataOffset = 0;
    std::int32_t width = 0;
    // Negative when the top row is stored first, positive when the bottom row is.
    std::int32_t height = 0;
    std::uint32_t bitCount = 0;
    // Palette entries in the file; 0 stands for the full two at 1 bpp.
    std::uint32_t coloursUsed = 0;
};

// Checks the headers; returns an error text, empty when the pixel data can be read.
std::string CheckHeader(std::span<const std::uint8_t> bytes, Header* h)
{
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M')
        return bytes.size() < 2 ? "truncated: no BMP file header"
                                : "not a BMP file: no \"BM\" magic";
    // 18 bytes are enough to read the info header's size at offset 14. Checking that size before
    // the full 54 bytes lets a short file with another kind of header be reported as such, not as
    // truncated.
    if (bytes.size() < kFileHeader + 4)
        return Format("truncated: %lld bytes, shorter than the headers", (long long)bytes.size());
    std::uint32_t infoSize = U32(bytes, 14);
    if (infoSize != kInfoHeader)
        return Format(
            "info header of %lld bytes: only the 40-byte BITMAPINFOHEADER is read", infoSize);
    if (bytes.size() < kHeaders)
        return Format("truncated: %lld bytes, shorter than the headers", (long long)bytes.size());

    h->fileSize = U32(bytes, 2);
    h->dataOffset = U32(bytes, 10);
    h->width = S32(bytes, 18);
    h->height = S32(bytes, 22);
    std::uint32_t planes = U16(bytes, 26);
    h->bitCount = U16(bytes, 28);
    std::uint32_t compression = U32(bytes, 30);
    h->coloursUsed = U32(bytes, 46);

    if (planes != 1)
        return Format("%lld planes: a BMP has exactly 1", planes);
    if (compression != 0)
        return Format(
            "compressed (biCompression %lld): only uncompressed BMPs are read", compression);
    if (h->bitCount != 1 && h->bitCount != 24 && h->bitCount != 32)
        return Format("%lld bits per pixel: only 1, 24 and 32 are read", h->bitCount);
    if (h->width <= 0)
        return Format("width %lld: must be at least 1", h->width);
    if (h->height == 0)
        return "height 0: must be at least 1";
    // Widened to 64 bits before negating, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    std::int64_t rows = h->height < 0 ? -std::int64_t(h->height) : h->height;
    // Each side is checked as well as the product, which is taken in 64 bits so that it cannot
    // wrap. These limits also bound what Read allocates.
    if (h->width > kMaxSide || rows > kMaxSide || std::int64_t(h->width) * rows > kMaxPixels)
        return Format("%lld x %lld pixels: too large", h->width, rows);
    // Only a claim larger than the data is refused. Extra bytes after the image, or a size field
    // of 0, pass.
    if (h->fileSize > bytes.size())
        return Format("truncated: the header gives the file size %lld, there are %lld bytes",
            h->fileSize, (long long)bytes.size());

    std::size_t tableEnd = kHeaders;
    if (h->bitCount == 1) {
        if (h->coloursUsed > 2)
            return Format("a palette of %lld colours: 1 bpp has at most 2", h->coloursUsed);
        // With 0 or 2 colours the table ends at 54 + 8 = 62, with 1 colour at 58.
        tableEnd += 4 * (h->coloursUsed ? h->coloursUsed : 2);
        if (bytes.size() < tableEnd)
            return "truncated: the palette is cut off";
    }
    // A gap between the tables and the pixels is allowed, an overlap is not.
    if (h->dataOffset < tableEnd)
        return Format("the pixel data starts at byte %lld, inside the headers", h->dataOffset);
    // For 10 x 3 pixels at 24 bpp with the data at 54, a row of 30 bytes is padded to 32, so the
    // end is 54 + 96 = 150. The last row's padding must be present too. DecodeRows relies on this
    // check and makes none of its own.
    std::int64_t end = std::int64_t(h->dataOffset) + Stride(h->width, int(h->bitCount)) * rows;
    if (end > std::int64_t(bytes.size()))
        return Format("truncated: the pixel data needs %lld bytes, there are %lld", end,
            (long long)bytes.size());
    return {};
}

std::uint32_t PaletteEntry(std::span<const std::uint8_t> bytes, std::size_t at)
{
    // Stored as blue, green, red, reserved; returned as 0x00RRGGBB with the reserved byte dropped.
    return std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 1]) << 8 | bytes[at];
}

void DecodeRows(std::span<const std::uint8_t> bytes, const Header& h, Image* image)
{
    const int rows = image->height;
    const std::int64_t stride = Stride(h.width, int(h.bitCount));
    for (int y = 0; y < rows; ++y) {
        // Bottom-up files store the top row last.
        const int stored = h.height > 0 ? rows - 1 - y : y;
        // Computed anew for each row, which steps over the padding. In a bottom-up file of 3 rows,
        // y = 0 reads stored row 2.
        const std::uint8_t* src = bytes.data() + h.dataOffset + stored * stride;
        std::uint32_t* dst = image->pixels.data() + std::size_t(y) * image->width;
        switch (h.bitCount) {
        case 1:
            // The pixel becomes a palette index, 0 or 1, not a colour. The leftmost pixel is the
            // highest bit: x = 10 is in byte 1, shifted right by 5.
            for (int x = 0; x < image->width; ++x)
                dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1;
            break;
        case 24:
            for (int x = 0; x < image->width; ++x, src += 3)
                dst[x] = std::uint32_t(src[2]) << 16 | std::uint32_t(src[1]) << 8 | src[0];
            break;
        // Only 32 bpp gets here, since CheckHeader refuses other depths. The fourth byte is kept
        // in the top 8 bits, which the 24 bpp case leaves 0.
        default:
            for (int x = 0; x < image->width; ++x, src += 4)
                dst[x] = std::uint32_t(src[3]) << 24 | std::uint32_t(src[2]) << 16
                    | std::uint32_t(src[1]) << 8 | src[0];
            break;
        }
    }
}

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Low byte first; bits above the lowest 16 are dropped.
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

} // namespace

ReadResult Read(std::span<const std::uint8_t> bytes)
{
    ReadResult result;
    Header h;
    // Nothing is allocated or decoded until the headers have passed, so a failed result carries
    // only its error text.
    result.error = CheckHeader(bytes, &h);
    if (!result.ok())
        return result;
    Image& image = result.image;
    image.width = h.width;
    // The negation cannot overflow: CheckHeader has already limited the number of rows.
    image.height = h.height < 0 ? -h.height : h.height;
    image.bitCount = int(h.bitCount);
    if (h.bitCount == 1) {
        image.palette[0] = PaletteEntry(bytes, kHeaders);
        // With a single colour the bytes at 58 may already be pixels, so the second entry keeps
        // the value Image gave it.
        if (h.coloursUsed != 1)
            image.palette[1] = PaletteEntry(bytes, kHeaders + 4);
    }
    image.pixels.resize(std::size_t(image.width) * image.height);
    DecodeRows(bytes, h, &image);
    return result;
}

ReadResult ReadFile(const std::string& path)
{
    ReadResult result;
    auto fail = [&](const std::string& why) {
        result.error = path + ": " + why;
        return result;
    };
    // Without blocking on what sits at the path (a FIFO, a device), and only a regular file.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(std::string("cannot open: ") + std::strerror(errno));
    // Asks the open descriptor, not the path, so the answer is about the very file that is read
    // below, even if the path has been replaced.
    struct stat info { };
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return fail("not a regular file");
    }
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (info.st_size > kMaxFileBytes) {
        close(fd);
        return fail("larger than " + std::to_string(kMaxFileBytes) + " bytes: no BMP we read is");
    }
    std::vector<std::uint8_t> bytes(std::size_t(info.st_size));
    std::size_t done = 0;
    // read may deliver less than asked, so it is repeated until the buffer is full, the file ends
    // or an error occurs. An interrupted call is simply tried again.
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    // Saved before close, which may set errno itself.
    const int readErrno = errno;
    close(fd);
    if (done < bytes.size() && readErrno != 0 && done == 0)
        return fail(std::string("cannot read: ") + std::strerror(readErrno));
    bytes.resize(done); // a file that shrank meanwhile reads as what is there
    // A partly read file goes through the same checks, so missing pixel data is reported as
    // truncation.
    result = Read(bytes);
    if (!result.ok())
        result.error = path + ": " + result.error;
    return result;
}

std::vector<std::uint8_t> Write(const Image& image)
{
    const int bits = image.bitCount;
    const std::int64_t stride = Stride(image.width, bits);
    // Two entries of 4 bytes, written even if the image uses one colour.
    const std::uint32_t paletteSize = bits == 1 ? 8 : 0;
    const std::uint32_t offset = std::uint32_t(kHeaders) + paletteSize;
    const std::uint32_t dataSize = std::uint32_t(stride * image.height);

    std::vector<std::uint8_t> out;
    out.reserve(offset + dataSize);
    out.push_back('B');
    out.push_back('M');
    // The whole file's size: 10 x 3 pixels at 24 bpp give 54 + 96 = 150, and at 1 bpp, with 4-byte
    // rows, 62 + 12 = 74.
    Put32(out, offset + dataSize);
    Put32(out, 0);
    Put32(out, offset);
    Put32(out, std::uint32_t(kInfoHeader));
    Put32(out, std::uint32_t(image.width));
    Put32(out, std::uint32_t(image.height)); // positive: bottom-up
    Put16(out, 1);
    Put16(out, std::uint32_t(bits));
    Put32(out, 0); // BI_RGB
    Put32(out, dataSize);
    Put32(out, 2835); // 72 DPI
    Put32(out, 2835);
    Put32(out, bits == 1 ? 2 : 0);
    Put32(out, 0);
    if (bits == 1) {
        // The entries must come to the 8 bytes counted in the offset above. The mask zeroes the
        // reserved byte, and the low byte first order puts blue in front, as PaletteEntry expects
        // it.
        for (std::uint32_t colour : image.palette)
            Put32(out, colour & 0x00FFFFFF);
    }
    // Starts with the bottom row to match the positive height in the header.
    for (int y = image.height - 1; y >= 0; --y) {
        const std::size_t rowStart = out.size();
        for (int x = 0; x < image.width; ++x) {
            const std::uint32_t v = image.At(x, y);
            if (bits == 1) {
                // Every eighth pixel opens a new zeroed byte, which the next line fills from the
                // highest bit down: x = 10 sets bit 5 of the second byte. Only the lowest bit of
                // the pixel value counts.
                if (x % 8 == 0)
                    out.push_back(0);
                out.back() |= std::uint8_t((v & 1) << (7 - x % 8));
            } else {
                out.push_back(std::uint8_t(v));
                out.push_back(std::uint8_t(v >> 8));
                out.push_back(std::uint8_t(v >> 16));
                if (bits == 32)
                    out.push_back(std::uint8_t(v >> 24));
            }
        }
        // Fills the row up to the stride with zeros: 10 pixels at 24 bpp take 30 bytes and get 2
        // more.
        out.resize(rowStart + std::size_t(stride), 0);
    }
    return out;
}

std::vector<std::uint8_t> Write24(int width, int height, const std::uint32_t* xrgb, int stride)
{
    Image image;
    image.width = width;
    image.height = height;
    image.bitCount = 24;
    image.pixels.resize(std::size_t(width) * height);
    // `stride` counts pixels, not bytes, and may exceed the width; what lies beyond the width in a
    // row is not copied. The top byte of each pixel is copied but not written at 24 bpp.
    for (int y = 0; y < height; ++y)
        std::memcpy(&image.pixels[std::size_t(y) * width], xrgb + std::size_t(y) * stride,
            std::size_t(width) * sizeof(std::uint32_t));
    return Write(image);
}

bool WriteFile(const std::string& path, std::span<const std::uint8_t> bytes, std::string* error)
{
    // Opening this way empties an existing file at once, so a later failure does not leave the old
    // contents.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        if (error)
            *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Runs even after a short write, to release the file. Its result counts because buffered bytes
    // may reach the disk only here, so a full disk can first show up now.
    const bool closed = std::fclose(f) == 0;
    if (!(written && closed) && error)
        *error = "cannot write " + path + ": " + std::strerror(errno);
    return written && closed;
}

} // namespace platform::bmp
