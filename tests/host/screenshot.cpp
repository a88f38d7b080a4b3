/*
 * Finds where the lit part of a captured window lies, and writes a capture as a PNG file. Both
 * jobs read the same packed rows of three bytes a pixel. The PNG is built whole in memory, chunk
 * by chunk, with zlib giving the compression and the checksums, and goes to disk last.
 */
#include "host/screenshot.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace velmora::test {

namespace {

// Near-black counts as black: 39, 39, 39 does, while a single channel at 40 makes the pixel lit.
bool IsBlack(const Picture& picture, size_t pixel) {
  const uint8_t* p = &picture.rgb[3 * pixel];
  return p[0] < 40 && p[1] < 40 && p[2] < 40;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

// One PNG chunk: length, type, data, CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  PutBigEndian(out, uint32_t(data.size()));
  // The CRC starts here, at the type, because PNG leaves the length field out of it.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  PutBigEndian(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

}  // namespace

PictureBox FindPicture(const Picture& picture) {
  // The edges start inside out, so the first lit pixel sets all four; `right` stays -1 when none
  // is lit.
  int left = picture.width, top = picture.height, right = -1, bottom = -1;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (IsBlack(picture, size_t(y) * size_t(picture.width) + size_t(x))) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  PictureBox box;
  if (right < 0) return box;
  box.x = left;
  box.y = top;
  // Both edges are inclusive: columns 10 to 19 make a width of 10.
  box.width = right - left + 1;
  box.height = bottom - top + 1;
  // Needs a second pass, as the box is known only now; three lit pixels in a 2 by 2 box give 0.75.
  size_t lit = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      lit += !IsBlack(picture, size_t(y) * size_t(picture.width) + size_t(x));
    }
  }
  box.filled = double(lit) / (double(box.width) * box.height);
  return box;
}

std::string SaveScreenshot(const Picture& picture, const std::string& name) {
  const std::filesystem::path dir = std::filesystem::path(VELMORA_BINARY_DIR) / "host-screenshots";
  std::error_code ec;
  // An error here is not thrown; without the directory the file fails to open and the result is
  // empty.
  std::filesystem::create_directories(dir, ec);
  const std::filesystem::path path = dir / (name + ".png");

  // Rows of RGB pixels, each after a filter byte of 0 (none), compressed.
  std::vector<uint8_t> rows;
  rows.reserve(size_t(picture.height) * (size_t(picture.width) * 3 + 1));
  for (int y = 0; y < picture.height; ++y) {
    rows.push_back(0);
    const auto begin = picture.rgb.begin() + ptrdiff_t(y) * picture.width * 3;
    rows.insert(rows.end(), begin, begin + ptrdiff_t(picture.width) * 3);
  }
  // `size` goes in as the room available and comes back as the bytes used, hence the resize.
  uLongf size = compressBound(uLong(rows.size()));
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, rows.data(), uLong(rows.size()), 6) != Z_OK) return {};
  packed.resize(size);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(header, uint32_t(picture.width));
  PutBigEndian(header, uint32_t(picture.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
  return out ? path.string() : std::string();
}

}  // namespace velmora::test
