/*
 * Builds a PGS stream in memory as a string of big-endian segments. For each display set the
 * stream gets a composition, a window list, then a palette and one run-length coded object per box
 * if there are any, and an end segment. Each set repeats its palette and objects because it starts
 * a new epoch and can use nothing from earlier ones. PgsBox makes the index pictures that the
 * stream function takes.
 */
#include "support/pgs_writer.h"

namespace velmora::test {

namespace {

enum Segment : uint8_t {
  kPalette = 0x14,
  kObject = 0x15,
  kComposition = 0x16,
  kWindow = 0x17,
  kEnd = 0x80
};

void Put16(std::string& out, uint32_t value) {
  out += char((value >> 8) & 0xFF);
  out += char(value & 0xFF);
}

void Put24(std::string& out, uint32_t value) {
  out += char((value >> 16) & 0xFF);
  Put16(out, value);
}

void Put32(std::string& out, uint32_t value) {
  Put16(out, value >> 16);
  Put16(out, value);
}

// "PG", the presentation and decoding times (90 kHz), the segment's type and size.
void PutSegment(std::string& out, int64_t ms, Segment type, const std::string& body) {
  out += "PG";
  // The field holds 32 bits of 90 kHz ticks: 1000 ms becomes 90000, and the value wraps after
  // about 13 hours.
  Put32(out, uint32_t(ms * 90));
  Put32(out, 0);
  out += char(type);
  Put16(out, uint32_t(body.size()));
  out += body;
}

// PGS's run-length code of one object's indices, row by row.
std::string RunLengths(const PgsObject& object) {
  std::string out;
  for (int32_t y = 0; y < object.height; ++y) {
    const uint8_t* row = &object.indices[size_t(y) * size_t(object.width)];
    for (int32_t x = 0; x < object.width;) {
      const uint8_t index = row[x];
      int32_t count = 1;
      while (x + count < object.width && count < 16383 && row[x + count] == index) ++count;
      x += count;
      // One or two pixels of a nonzero index go out as plain bytes, shorter than a three-byte run.
      // Index 0 cannot, because a zero byte starts an escape.
      if (index != 0 && count < 3) {
        for (int32_t i = 0; i < count; ++i) out += char(index);
        continue;
      }
      out += char(0);
      if (index == 0) {
        if (count < 64) {
          out += char(count);
        } else {
          // Two flag bits leave 14 for the length, hence the cap of 16383. 300 pixels (0x12C) of
          // index 0 become 00 41 2C; of index 2, below, 00 C1 2C 02.
          out += char(0x40 | (count >> 8));
          out += char(count & 0xFF);
        }
      } else if (count < 64) {
        out += char(0x80 | count);
        out += char(index);
      } else {
        out += char(0xC0 | (count >> 8));
        out += char(count & 0xFF);
        out += char(index);
      }
    }
    // Ends the row. No run looks like this: its count is at least 1, so the byte after its zero is
    // never zero.
    out += char(0);
    out += char(0);
  }
  return out;
}

}  // namespace

PgsObject PgsBox(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t fill,
                 int32_t border) {
  PgsObject object{x, y, width, height, {}};
  object.indices.resize(size_t(width) * size_t(height));
  for (int32_t j = 0; j < height; ++j) {
    for (int32_t i = 0; i < width; ++i) {
      // With width 10 and border 2, columns 0, 1, 8 and 9 are black. A box no wider or no higher
      // than twice the border is black throughout.
      const bool edge = i < border || j < border || i >= width - border || j >= height - border;
      object.indices[size_t(j) * size_t(width) + size_t(i)] = edge ? kPgsBlack : fill;
    }
  }
  return object;
}

std::string PgsStream(int32_t width, int32_t height, const std::vector<PgsDisplaySet>& sets) {
  std::string out;
  uint32_t composition = 0;
  for (const PgsDisplaySet& set : sets) {
    const size_t count = set.objects.size();
    std::string pcs;
    Put16(pcs, uint32_t(width));
    Put16(pcs, uint32_t(height));
    pcs += char(0x10);  // frame rate
    Put16(pcs, composition++);
    pcs += char(0x80);  // epoch start: every set stands alone
    pcs += char(0);     // no palette-only update
    pcs += char(0);     // palette 0
    pcs += char(count);
    for (size_t i = 0; i < count; ++i) {
      Put16(pcs, uint32_t(i));  // object i
      pcs += char(i);           // in window i
      pcs += char(0);           // not cropped
      Put16(pcs, uint32_t(set.objects[i].x));
      Put16(pcs, uint32_t(set.objects[i].y));
    }
    PutSegment(out, set.ms, kComposition, pcs);
    std::string wds;
    wds += char(count);
    for (size_t i = 0; i < count; ++i) {
      wds += char(i);
      Put16(wds, uint32_t(set.objects[i].x));
      Put16(wds, uint32_t(set.objects[i].y));
      Put16(wds, uint32_t(set.objects[i].width));
      Put16(wds, uint32_t(set.objects[i].height));
    }
    PutSegment(out, set.ms, kWindow, wds);
    // A set without objects skips palette and object segments; its composition with a count of 0
    // clears the screen.
    if (count > 0) {
      // Entries: index, Y, Cr, Cb, alpha (BT.601, studio range).
      std::string pds;
      pds += char(0);  // palette 0
      pds += char(0);  // version
      const uint8_t entries[][5] = {{0, 16, 128, 128, 0},
                                    {1, 235, 128, 128, 255},
                                    {2, 16, 128, 128, 255},
                                    {3, 210, 146, 16, 255}};
      for (const auto& entry : entries) pds.append(reinterpret_cast<const char*>(entry), 5);
      PutSegment(out, set.ms, kPalette, pds);
      for (size_t i = 0; i < count; ++i) {
        const PgsObject& object = set.objects[i];
        const std::string data = RunLengths(object);
        std::string ods;
        Put16(ods, uint32_t(i));
        ods += char(0);     // version
        ods += char(0xC0);  // the first and last part of the object
        // The length also covers the two 16-bit size fields that follow: 10 bytes of run data give
        // 14.
        Put24(ods, uint32_t(data.size() + 4));
        Put16(ods, uint32_t(object.width));
        Put16(ods, uint32_t(object.height));
        ods += data;
        PutSegment(out, set.ms, kObject, ods);
      }
    }
    PutSegment(out, set.ms, kEnd, "");
  }
  return out;
}

}  // namespace velmora::test
