/*
 * Checks make_thumbnails, which turns image paths inside the app folder into ProofThumb entries,
 * each holding a JPEG data URL and its size, and leaves out images it cannot or may not picture.
 * Source images are drawn with ImageMagick's convert, Python scripts or libjpeg. Each thumbnail is
 * decoded back with gdk-pixbuf to check its size and colours, and layout_of walks the JPEG markers
 * to check how it was encoded. The fixture points the app-data resolver at a temporary folder and
 * restores it in TearDown. The memory tests compare the process's peak resident size before and
 * after one call.
 */
#include "main/thumbnails.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include "main/app_data.hpp"
#include "test_support.hpp"

namespace morvelan_gui {
namespace {

namespace fs = std::filesystem;
using morvelan::testing::run_command;
using morvelan::testing::run_python;
using morvelan::testing::shell_quote;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;

using Rgb = std::array<int, 3>;
// Channels run 0–255 and are compared through near with a tolerance, since JPEG is lossy.
constexpr Rgb kRed = {255, 0, 0};
constexpr Rgb kBlue = {0, 0, 255};
constexpr Rgb kGreen = {0, 255, 0};

// Deleter that lets PixbufPtr release a pixbuf with g_object_unref.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;

// Draws an image with ImageMagick; `source` is the part of the command line before the path.
void magick(const std::string& source, const fs::path& path) {
  // Only the path is shell-quoted; source is pasted in as it stands and must be a valid
  // command-line fragment.
  const auto result = run_command("convert " + source + " " + shell_quote(path.string()));
  ASSERT_EQ(result.exit_code, 0) << result.output;
}

// A picture whose left half is red and right half blue.
void red_blue(const fs::path& path, int width, int height) {
  // The halves are width/2 and width − width/2, so an odd width still adds up: 201 gives 100 +
  // 101. +append joins them side by side.
  magick("-size " + std::to_string(width / 2) + "x" + std::to_string(height) + " xc:red -size " +
             std::to_string(width - width / 2) + "x" + std::to_string(height) + " xc:blue +append",
         path);
}

std::vector<unsigned char> jpeg_of(const ProofThumb& thumb) {
  // The prefix, the length being a multiple of 4 and the base64 alphabet are checked before
  // decoding.
  const std::string prefix = "data:image/jpeg;base64,";
  EXPECT_TRUE(thumb.data_url.starts_with(prefix));
  const std::string text = thumb.data_url.substr(prefix.size());
  EXPECT_EQ(text.size() % 4, 0u);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
  gsize size = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &size);
  std::vector<unsigned char> jpeg(bytes, bytes + size);
  g_free(bytes);
  return jpeg;
}

// The thumbnail's picture as an outside JPEG decoder reads it.
PixbufPtr decode(const ProofThumb& thumb) {
  const std::vector<unsigned char> jpeg = jpeg_of(thumb);
  // The loader is fixed to JPEG, so a payload in any other format fails to load.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("jpeg", nullptr);
  const bool ok = gdk_pixbuf_loader_write(loader, jpeg.data(), jpeg.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The loader owns the pixbuf it returns, so an extra reference is taken before the loader is
  // released.
  PixbufPtr result(pixbuf != nullptr ? GDK_PIXBUF(g_object_ref(pixbuf)) : nullptr);
  // When the write fails, && skips the close, so the loader is closed here before it is released.
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return result;
}

// Uses the rowstride and channel count, so it works with or without alpha; it reads the first
// three 8-bit samples.
Rgb pixel_at(const GdkPixbuf* pixbuf, int x, int y) {
  const guchar* p = gdk_pixbuf_read_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                    x * gdk_pixbuf_get_n_channels(pixbuf);
  return {p[0], p[1], p[2]};
}

::testing::AssertionResult near(const Rgb& actual, const Rgb& expected, int tolerance = 24) {
  for (int c = 0; c < 3; ++c) {
    if (std::abs(actual[c] - expected[c]) > tolerance) {
      return ::testing::AssertionFailure() << "(" << actual[0] << "," << actual[1] << "," << actual[2]
                                           << ") is not near (" << expected[0] << "," << expected[1] << ","
                                           << expected[2] << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

class ThumbnailsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(images_);
    set_app_data_resolver([this] { return AppDataResolution(app_); });
  }
  void TearDown() override { set_app_data_resolver(resolve_app_data_dir); }

  // A Failure is reported as a test failure and yields an empty list, so an empty result in a
  // passing test means every image was left out.
  std::vector<ProofThumb> thumbs(const std::vector<fs::path>& paths, std::uint32_t max_edge = 400) {
    std::vector<std::string> texts;
    for (const fs::path& path : paths) texts.push_back(path.string());
    Answer<std::vector<ProofThumb>> answer = make_thumbnails(texts, max_edge);
    if (const auto* failure = std::get_if<Failure>(&answer)) {
      ADD_FAILURE() << failure->text;
      return {};
    }
    return std::get<std::vector<ProofThumb>>(answer);
  }

  TempDir root_;
  fs::path app_ = root_ / "share" / kBundleIdentifier;
  fs::path images_ = app_ / "preview-staging" / "exports";
};

// The format follows the extension regardless of case. A 200×50 image at the default edge of 400
// grows to 400×100, putting x = 100 in the red half and x = 300 in the blue half.
TEST_F(ThumbnailsTest, DecodesEveryFormatByItsExtension) {
  red_blue(images_ / "picture.png", 200, 50);
  for (const char* name : {"a.PNG", "a.apng"}) fs::copy_file(images_ / "picture.png", images_ / name);
  red_blue(images_ / "picture.jpg", 200, 50);
  for (const char* name : {"a.jpeg", "a.JFIF"}) fs::copy_file(images_ / "picture.jpg", images_ / name);
  red_blue(images_ / "picture.bmp", 200, 50);
  red_blue(images_ / "picture.tiff", 200, 50);
  fs::copy_file(images_ / "picture.tiff", images_ / "a.tif");
  red_blue(images_ / "picture.gif", 200, 50);

  for (const char* name : {"picture.png", "a.PNG", "a.apng", "picture.jpg", "a.jpeg", "a.JFIF", "picture.bmp",
                           "picture.tiff", "a.tif", "picture.gif"}) {
    SCOPED_TRACE(name);
    const std::vector<ProofThumb> result = thumbs({images_ / name});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].source_path, (images_ / name).string());
    EXPECT_EQ(result[0].name, name);
    EXPECT_EQ(result[0].width, 400u);
    EXPECT_EQ(result[0].height, 100u);
    PixbufPtr picture = decode(result[0]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(gdk_pixbuf_get_width(picture.get()), 400);
    EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), 100);
    EXPECT_TRUE(near(pixel_at(picture.get(), 100, 50), kRed));
    EXPECT_TRUE(near(pixel_at(picture.get(), 300, 50), kBlue));
  }
}

// Both 40×20 sources become 400×200, and the centre (200, 100) shows the first frame or page,
// which is red.
TEST_F(ThumbnailsTest, TakesTheFirstFrameOrPage) {
  magick("-delay 10 -size 40x20 xc:red xc:blue", images_ / "animated.gif");
  magick("-size 40x20 xc:red xc:blue", images_ / "pages.tiff");
  const std::vector<ProofThumb> result = thumbs({images_ / "animated.gif", images_ / "pages.tiff"});
  ASSERT_EQ(result.size(), 2u);
  for (const ProofThumb& thumb : result) {
    PixbufPtr picture = decode(thumb);
    ASSERT_TRUE(picture);
    EXPECT_TRUE(near(pixel_at(picture.get(), 200, 100), kRed)) << thumb.name;
  }
}

// The edge is clamped to 64–400, so 0 and 63 act as 64, and 401 and the maximum act as 400. A
// 1000×500 image at 64 gives 64×32, and 10×10 grows to 64×64. The 1×1000 needle keeps a width of 1
// at 64 high.
TEST_F(ThumbnailsTest, FitsTheClampedEdge) {
  magick("-size 1000x500 xc:gray", images_ / "wide.png");
  magick("-size 10x10 xc:gray", images_ / "small.bmp");
  magick("-size 1x1000 xc:gray", images_ / "needle.png");
  struct Case {
    fs::path image;
    std::uint32_t max_edge;
    std::uint32_t width;
    std::uint32_t height;
  };
  const std::vector<Case> cases = {
      {images_ / "wide.png", 0, 64, 32},
      {images_ / "wide.png", 63, 64, 32},
      {images_ / "wide.png", 64, 64, 32},
      {images_ / "wide.png", 240, 240, 120},
      {images_ / "wide.png", 400, 400, 200},
      {images_ / "wide.png", 401, 400, 200},
      {images_ / "wide.png", std::numeric_limits<std::uint32_t>::max(), 400, 200},
      {images_ / "small.bmp", 64, 64, 64},
      {images_ / "needle.png", 64, 1, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image.filename().string() + " " + std::to_string(c.max_edge));
    const std::vector<ProofThumb> result = thumbs({c.image}, c.max_edge);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].width, c.width);
    EXPECT_EQ(result[0].height, c.height);
    PixbufPtr picture = decode(result[0]);
    ASSERT_TRUE(picture);
    EXPECT_EQ(gdk_pixbuf_get_width(picture.get()), static_cast<int>(c.width));
    EXPECT_EQ(gdk_pixbuf_get_height(picture.get()), static_cast<int>(c.height));
  }
}

TEST_F(ThumbnailsTest, AveragesAreasAndKeepsTheStoredColoursOfTransparentPixels) {
  // Left half opaque red; right half fully transparent, stored as green.
  PixbufPtr image(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 100, 50));
  guchar* pixels = gdk_pixbuf_get_pixels(image.get());
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 100; ++x) {
      guchar* p = pixels + y * gdk_pixbuf_get_rowstride(image.get()) + x * 4;
      const bool left = x < 50;
      p[0] = left ? 255 : 0;
      p[1] = left ? 0 : 255;
      p[2] = 0;
      p[3] = left ? 255 : 0;
    }
  }
  ASSERT_TRUE(gdk_pixbuf_save(image.get(), (images_ / "clear.png").c_str(), "png", nullptr, nullptr));
  // Fine red and blue stripes, one pixel wide, blend into their average when shrunk.
  magick("-size 1x50 xc:red -size 1x50 xc:blue +append -write mpr:pair +delete -size 400x50 tile:mpr:pair",
         images_ / "stripes.png");

  // At edge 100 the 400×50 stripes shrink to a width of 100, so each thumbnail pixel covers 4
  // source columns, 2 red and 2 blue, which average to about (128, 0, 128). The transparent half
  // of clear.png keeps its stored green rather than a background colour.
  const std::vector<ProofThumb> result = thumbs({images_ / "clear.png", images_ / "stripes.png"}, 100);
  ASSERT_EQ(result.size(), 2u);
  PixbufPtr clear = decode(result[0]);
  ASSERT_TRUE(clear);
  EXPECT_TRUE(near(pixel_at(clear.get(), 20, 25), kRed));
  EXPECT_TRUE(near(pixel_at(clear.get(), 80, 25), kGreen));
  PixbufPtr stripes = decode(result[1]);
  ASSERT_TRUE(stripes);
  EXPECT_EQ(result[1].width, 100u);
  EXPECT_TRUE(near(pixel_at(stripes.get(), 50, 6), {128, 0, 128}));
}

// Reads the markers of a JPEG file up to the start of its scan.
struct JpegLayout {
  std::vector<int> markers;
  std::string app0;
  std::vector<std::vector<unsigned char>> segments;
};

// After SOI, each segment is 0xFF, a marker byte and a big-endian length that counts itself, so
// the payload starts at at + 4 and ends at at + 2 + length. For example, a DQT of length 67
// carries 65 bytes. The walk stops at SOS (0xDA) because entropy-coded data follows without a
// length, and min keeps a bad length inside the buffer.
JpegLayout layout_of(const std::vector<unsigned char>& jpeg) {
  JpegLayout layout;
  EXPECT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const int marker = jpeg[at + 1];
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    layout.markers.push_back(marker);
    layout.segments.emplace_back(jpeg.begin() + static_cast<long>(at + 4),
                                 jpeg.begin() + static_cast<long>(std::min(jpeg.size(), at + 2 + length)));
    if (marker == 0xDA) break;
    at += 2 + length;
  }
  EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
  EXPECT_EQ(jpeg.back(), 0xD9);
  return layout;
}

// The quantisation tables of the standard's Annex K, in any order.
constexpr std::array<int, 64> kLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,  14, 13, 16, 24, 40, 57,
    69, 56, 14, 17, 22,  29,  51,  87,  80, 62, 18, 22, 37,  56,  68,  109, 103, 77, 24, 35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr std::array<int, 64> kChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// This is libjpeg's scaling: quality 72 gives 200 − 2·72 = 56 percent. Entry 16 becomes (16·56 +
// 50)/100 = 9 and entry 99 becomes 55, clamped to 1–255. Sorting lets tables stored in a different
// order compare equal.
std::vector<int> scaled_for_quality_72(const std::array<int, 64>& table) {
  std::vector<int> scaled;
  for (int entry : table) scaled.push_back(std::clamp((entry * 56 + 50) / 100, 1, 255));
  std::sort(scaled.begin(), scaled.end());
  return scaled;
}

TEST_F(ThumbnailsTest, WritesABaselineJfifWithFullChromaAndStandardTables) {
  red_blue(images_ / "picture.png", 300, 200);
  // A 300×200 source at edge 150 gives a 150×100 thumbnail, which the frame header below must
  // state.
  const std::vector<ProofThumb> result = thumbs({images_ / "picture.png"}, 150);
  ASSERT_EQ(result.size(), 1u);
  const JpegLayout layout = layout_of(jpeg_of(result[0]));

  // SOI, JFIF, two quantisation tables, baseline frame, four Huffman tables, scan: nothing else.
  EXPECT_EQ(layout.markers, (std::vector<int>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
  ASSERT_EQ(layout.segments.size(), 9u);
  // The APP0 payload starts with the five-byte JFIF identifier, including its NUL.
  EXPECT_EQ(std::string(layout.segments[0].begin(), layout.segments[0].begin() + 5), std::string("JFIF\0", 5));

  for (int t = 0; t < 2; ++t) {
    const std::vector<unsigned char>& dqt = layout.segments[1 + t];
    // 65 bytes means one precision-and-id byte followed by 64 one-byte entries, so dqt[0] == t
    // means 8-bit precision for table t.
    ASSERT_EQ(dqt.size(), 65u);
    EXPECT_EQ(dqt[0], t);  // 8-bit entries, table t
    std::vector<int> entries(dqt.begin() + 1, dqt.end());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, scaled_for_quality_72(t == 0 ? kLuminance : kChrominance));
  }

  const std::vector<unsigned char>& frame = layout.segments[3];
  // SOF0 holds precision, height, width and component count (6 bytes), then 3 bytes per component.
  ASSERT_EQ(frame.size(), 6u + 3 * 3);
  EXPECT_EQ(frame[0], 8);                            // precision
  EXPECT_EQ(frame[1] << 8 | frame[2], 100);          // height
  EXPECT_EQ(frame[3] << 8 | frame[4], 150);          // width
  EXPECT_EQ(frame[5], 3);                            // Y, Cb, Cr
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(frame[6 + 3 * c], c + 1);              // component id
    EXPECT_EQ(frame[7 + 3 * c], 0x11);               // 1×1 sampling
    EXPECT_EQ(frame[8 + 3 * c], c == 0 ? 0 : 1);     // quantisation table
  }

  // Code-length counts of the four standard tables: DC and AC, luminance and chrominance.
  const std::vector<std::vector<int>> standard_counts = {
      {0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
      {0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D},
      {0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0},
      {0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
  };
  for (std::size_t t = 0; t < 4; ++t) {
    const std::vector<unsigned char>& dht = layout.segments[4 + t];
    ASSERT_GE(dht.size(), 17u);
    EXPECT_EQ(std::vector<int>(dht.begin(), dht.begin() + 17), standard_counts[t]);
  }
}

// Refused: contents that do not match the extension, no extension, WebP, ICO, empty or broken
// files, a directory, anything outside or linking outside, a missing file and a ".." escape.
TEST_F(ThumbnailsTest, LeavesOutWhatCannotOrMayNotBePictured) {
  red_blue(images_ / "good.png", 40, 20);
  fs::copy_file(images_ / "good.png", images_ / "png-inside.jpg");
  fs::copy_file(images_ / "good.png", images_ / "no-extension");
  fs::copy_file(images_ / "good.png", images_ / "named.webp");
  magick("-size 16x16 xc:red", images_ / "icon.ico");
  write_file(images_ / "empty.png", "");
  write_file(images_ / "broken.png", "\x89PNG\r\n\x1a\nnot really");
  fs::create_directories(images_ / "folder.png");
  red_blue(root_ / "outside.png", 40, 20);
  fs::create_symlink(root_ / "outside.png", images_ / "link-out.png");

  const std::vector<fs::path> refused = {
      images_ / "png-inside.jpg", images_ / "no-extension", images_ / "named.webp", images_ / "icon.ico",
      images_ / "empty.png",      images_ / "broken.png",   images_ / "folder.png", root_ / "outside.png",
      images_ / "link-out.png",   images_ / "missing.png",  app_ / ".." / "x.png",
  };
  for (const fs::path& path : refused) {
    EXPECT_TRUE(thumbs({path}).empty()) << path;
  }
  std::vector<fs::path> mixed = refused;
  // The good image is placed among the refused ones and again at the end. Exactly two equal
  // thumbnails come back, so refusals are skipped silently and repeats are not merged.
  mixed.insert(mixed.begin() + 3, images_ / "good.png");
  mixed.push_back(images_ / "good.png");
  const std::vector<ProofThumb> result = thumbs(mixed);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result[0], result[1]);
  EXPECT_EQ(result[0].name, "good.png");
}

TEST_F(ThumbnailsTest, NamesTheCanonicalImageAndReplacesBytesThatAreNotUtf8) {
  red_blue(images_ / "bild\xFF.png", 40, 20);
  fs::create_symlink(images_ / "bild\xFF.png", root_ / "link-in.png");
  // The name and path come from the link's target, with the byte 0xFF replaced by U+FFFD (EF BF
  // BD).
  const std::vector<ProofThumb> result = thumbs({root_ / "link-in.png"});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].name, "bild\xEF\xBF\xBD.png");
  EXPECT_EQ(result[0].source_path, (images_ / "bild\xEF\xBF\xBD.png").string());

  // ordered_json keeps the serialisation order: camelCase keys in field order. The 40×20 source at
  // edge 400 gives 400×200.
  nlohmann::ordered_json json = result[0];
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"sourcePath", "name", "dataUrl", "width", "height"}));
  EXPECT_EQ(json["width"], 400);
  EXPECT_EQ(json["height"], 200);
}

TEST_F(ThumbnailsTest, TriesFilesUpTo64MiBAndNoLarger) {
  red_blue(images_ / "exact.bmp", 40, 20);
  // resize_file pads the BMP with zero bytes after its pixels, making the file exactly 64 MiB =
  // 67,108,864 bytes.
  fs::resize_file(images_ / "exact.bmp", 64u << 20);  // trailing bytes after the pixels
  fs::copy_file(images_ / "exact.bmp", images_ / "over.bmp");
  fs::resize_file(images_ / "over.bmp", (64u << 20) + 1);
  const std::vector<ProofThumb> result = thumbs({images_ / "exact.bmp", images_ / "over.bmp"});
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].name, "exact.bmp");
}

// ru_maxrss is a peak in KiB that only ever grows, so a difference shows how far one call raised
// it.
long peak_memory_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// 16384 × 16384 × 4 bytes = 1 GiB as RGBA, over 512 MiB. Keeping peak growth under 64 MiB shows
// the image was refused from its stated size without a full decode.
TEST_F(ThumbnailsTest, RefusesAnImageOver512MiBBeforeDecodingIt) {
  // A valid 16384 × 16384 grey PNG: one GiB as RGBA, well under a megabyte on disk.
  const auto made = run_python(R"(
import struct, sys, zlib
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
side = 16384
packer = zlib.compressobj(9)
row = bytes(side + 1)
body = b''.join(packer.compress(row) for _ in range(side)) + packer.flush()
with open(sys.argv[1], 'wb') as out:
    out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 0, 0, 0, 0))
              + chunk(b'IDAT', body) + chunk(b'IEND', b''))
)",
                               {(images_ / "huge.png").string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  ASSERT_LT(fs::file_size(images_ / "huge.png"), 64u << 20);

  const long before = peak_memory_kib();
  EXPECT_TRUE(thumbs({images_ / "huge.png"}).empty());
  EXPECT_LT(peak_memory_kib() - before, 64 * 1024) << "KiB of peak memory grew while refusing";
}

// A progressive JPEG of one grey, without chroma subsampling, written a row at a time.
void write_progressive_jpeg(const fs::path& path, JDIMENSION width, JDIMENSION height) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  jpeg_compress_struct codec{};
  jpeg_error_mgr errors{};
  codec.err = jpeg_std_error(&errors);
  jpeg_create_compress(&codec);
  jpeg_stdio_dest(&codec, file);
  codec.image_width = width;
  codec.image_height = height;
  codec.input_components = 3;
  codec.in_color_space = JCS_RGB;
  jpeg_set_defaults(&codec);
  // Set after jpeg_set_defaults, which would otherwise put back its own sampling factors, so that
  // no component is subsampled.
  for (int c = 0; c < codec.num_components; ++c) codec.comp_info[c].h_samp_factor = codec.comp_info[c].v_samp_factor = 1;
  jpeg_simple_progression(&codec);
  jpeg_start_compress(&codec, TRUE);
  // One grey row of value 128 is written for every scanline.
  std::vector<JSAMPLE> row(std::size_t{width} * 3, 128);
  JSAMPROW rows[] = {row.data()};
  while (codec.next_scanline < codec.image_height) jpeg_write_scanlines(&codec, rows, 1);
  jpeg_finish_compress(&codec);
  jpeg_destroy_compress(&codec);
  std::fclose(file);
}

// An 8-bit run-length BMP of 1 × 120,000,000 pixels in 1,080 bytes: the headers, a palette
// of 256 colours and the end-of-bitmap mark, so every pixel is left as the decoder starts it.
std::string tall_rle_bmp() {
  // Writes value little-endian in the given number of bytes; for example, word(0x0102, 2) gives
  // bytes 02 01.
  const auto word = [](std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
  };
  // 14 + 40 + 1024 = 1078, where the pixel data starts; the two-byte end mark makes the file 1080
  // bytes, as checked below.
  const std::uint32_t pixels_at = 14 + 40 + 256 * 4;
  std::string bmp = "BM" + word(pixels_at + 2, 4) + word(0, 4) + word(pixels_at, 4);
  bmp += word(40, 4) + word(1, 4) + word(120000000, 4) + word(1, 2) + word(8, 2) + word(1 /* RLE8 */, 4) +
         word(2, 4) + word(2835, 4) + word(2835, 4) + word(256, 4) + word(0, 4);
  for (std::uint32_t i = 0; i < 256; ++i) bmp += word(i * 0x010101, 4);
  return bmp + std::string("\0\1", 2);
}

// Images whose decode needs far more than the pixels say: a progressive JPEG keeps the
// coefficients of the whole image, a tall image gives the filter millions of rows. Each
// call stays near the 512 MiB limit: the JPEG is refused before its decode, the BMP scaled.
TEST_F(ThumbnailsTest, DecodeAndFilterStayWithinTheLimit) {
  // A small progressive JPEG is still accepted: 300×200 at edge 64 gives a width of 64.
  write_progressive_jpeg(images_ / "small.jpg", 300, 200);
  const std::vector<ProofThumb> small = thumbs({images_ / "small.jpg"}, 64);
  ASSERT_EQ(small.size(), 1u);
  EXPECT_EQ(small[0].width, 64u);

  // 11500² × 4 bytes is about 504.5 MiB, so the pixels alone fit under 512 MiB; the whole-image
  // coefficients push the decode over the limit, and the file is refused.
  write_progressive_jpeg(images_ / "progressive.jpg", 11500, 11500);
  ASSERT_LT(fs::file_size(images_ / "progressive.jpg"), 64u << 20);
  long before = peak_memory_kib();
  EXPECT_TRUE(thumbs({images_ / "progressive.jpg"}).empty());
  EXPECT_LT(peak_memory_kib() - before, 64 * 1024) << "KiB of peak memory grew while refusing";

  // 8000 × 8000 pixels of 16-bit RGB in one deflated strip: the decoder unpacks the strip
  // whole (384 MB) besides the image (256 MB).
  const auto made = run_python(R"(
import struct, sys, zlib
side, row = 8000, bytes(8000 * 6)
packer = zlib.compressobj(9)
strip = b''.join(packer.compress(row) for _ in range(side)) + packer.flush()
# The header, the three sample widths at 8, the directory of nine entries at 16, the strip at 130.
entries = [(256, 4, 1, side), (257, 4, 1, side), (258, 3, 3, 8), (259, 3, 1, 8), (262, 3, 1, 2),
           (273, 4, 1, 130), (277, 3, 1, 3), (278, 4, 1, side), (279, 4, 1, len(strip))]
with open(sys.argv[1], 'wb') as out:
    out.write(b'II*\0' + struct.pack('<I', 16) + struct.pack('<3H', 16, 16, 16) + bytes(2))
    out.write(struct.pack('<H', len(entries)))
    for tag, kind, count, value in entries:
        inline_short = kind == 3 and count == 1
        out.write(struct.pack('<HHI', tag, kind, count) + struct.pack('<HH' if inline_short else '<I', *((value, 0) if inline_short else (value,))))
    out.write(struct.pack('<I', 0) + strip)
)",
                               {(images_ / "strip.tif").string()});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // 8000² × 6 bytes for the unpacked strip plus 8000² × 4 bytes for the image is 640 MB, over 512
  // MiB, so this file is refused too.
  before = peak_memory_kib();
  EXPECT_TRUE(thumbs({images_ / "strip.tif"}).empty());
  EXPECT_LT(peak_memory_kib() - before, 64 * 1024) << "KiB of peak memory grew while refusing";

  write_file(images_ / "tall.bmp", tall_rle_bmp());
  ASSERT_EQ(fs::file_size(images_ / "tall.bmp"), 1080u);
  before = peak_memory_kib();
  // 120,000,000 pixels × 4 bytes is about 458 MiB, so the image is decoded. The 600 MiB bound
  // leaves little room beyond that for filtering down to 1×64.
  const std::vector<ProofThumb> result = thumbs({images_ / "tall.bmp"}, 64);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result[0].width, 1u);
  EXPECT_EQ(result[0].height, 64u);
  EXPECT_LT(peak_memory_kib() - before, 600 * 1024) << "KiB of peak memory grew while scaling";
}

// An empty list still needs the app folder: it fails while the folder is missing and does not
// create it.
TEST_F(ThumbnailsTest, NeedsTheAppFolderEvenForAnEmptyList) {
  EXPECT_TRUE(thumbs({}).empty());

  fs::remove_all(app_);
  Answer<std::vector<ProofThumb>> missing = make_thumbnails({}, 100);
  ASSERT_TRUE(std::holds_alternative<Failure>(missing));
  EXPECT_EQ(std::get<Failure>(missing).text, "Could not resolve the app folder: No such file or directory");
  EXPECT_FALSE(fs::exists(app_));

  set_app_data_resolver([] { return AppDataResolution(std::string("no home")); });
  Answer<std::vector<ProofThumb>> unresolved = make_thumbnails({}, 100);
  ASSERT_TRUE(std::holds_alternative<Failure>(unresolved));
  EXPECT_EQ(std::get<Failure>(unresolved).text, "Could not resolve the app folder: no home");
}

}  // namespace
}  // namespace morvelan_gui
