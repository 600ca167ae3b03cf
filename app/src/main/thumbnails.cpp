#include "main/thumbnails.hpp"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>
// jpeglib.h needs FILE and size_t declared first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "main/decode_memory.hpp"
#include "main/file_descriptor.hpp"

namespace morvelan_gui {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kSmallestEdge = 64;
constexpr std::uint32_t kLargestEdge = 400;
constexpr std::uint64_t kMaxFileBytes = 64ull << 20;
constexpr std::uint64_t kMaxDecodedBytes = 512ull << 20;
constexpr int kJpegQuality = 72;
constexpr const char* kDataUrlPrefix = "data:image/jpeg;base64,";

// ---- Choosing the decoder -------------------------------------------------------------

// The gdk-pixbuf loader for the file name's extension; the content is not looked at.
const char* loader_type_for(const fs::path& path) {
  static constexpr std::array<std::pair<const char*, const char*>, 9> kLoaders = {{
      {"jpg", "jpeg"}, {"jpeg", "jpeg"}, {"jfif", "jpeg"}, {"png", "png"}, {"apng", "png"},
      {"gif", "gif"}, {"tif", "tiff"}, {"tiff", "tiff"}, {"bmp", "bmp"},
  }};
  std::string extension = path.extension().native();
  if (extension.empty()) return nullptr;
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  for (const auto& [known, loader] : kLoaders) {
    if (extension == known) return loader;
  }
  return nullptr;
}

bool within_file_limits(std::uint64_t size) { return size >= 1 && size <= kMaxFileBytes; }

// ---- Decoding -------------------------------------------------------------------------

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using LoaderPtr = std::unique_ptr<GdkPixbufLoader, GObjectUnref>;
using PixbufPtr = std::unique_ptr<GdkPixbuf, GObjectUnref>;

// Set by the loader's "size-prepared" signal, which reports the image's size before
// any pixel memory is allocated; an image whose pixels and the decoder's working
// buffers together pass the limit is stopped right there.
struct SizeGuard {
  DecodeBytes decode_bytes;
  bool too_large = false;
};

void refuse_oversized_image(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* guard = static_cast<SizeGuard*>(data);
  const auto columns = static_cast<std::uint64_t>(std::max(width, 0));
  const auto rows = static_cast<std::uint64_t>(std::max(height, 0));
  if (guard->decode_bytes(columns, rows) > kMaxDecodedBytes) {
    guard->too_large = true;
    // A zero size tells the loader to allocate nothing further and fail.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// Hands the file to the loader piece by piece; false on a read or decoding error, or when
// the file has grown past the size limit since it was examined.
bool feed_loader(int fd, GdkPixbufLoader* loader, const SizeGuard& guard) {
  std::array<guchar, 65536> buffer{};
  std::uint64_t total = 0;
  while (!guard.too_large) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    total += static_cast<std::uint64_t>(n);
    if (total > kMaxFileBytes) return false;
    GError* error = nullptr;
    if (!gdk_pixbuf_loader_write(loader, buffer.data(), static_cast<gsize>(n), &error)) {
      g_clear_error(&error);
      return false;
    }
  }
  return false;
}

// The first frame or page of the image, as 8-bit RGB or RGBA, or nothing.
PixbufPtr decode_image(const fs::path& path, const char* loader_type) {
  // Opened without blocking, in case the file was swapped for a pipe after it was examined.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat status {};
  if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
      !within_file_limits(static_cast<std::uint64_t>(status.st_size))) {
    return nullptr;
  }

  SizeGuard guard{decode_bytes_for(file.get(), loader_type, static_cast<std::uint64_t>(status.st_size))};
  GError* error = nullptr;
  LoaderPtr loader(gdk_pixbuf_loader_new_with_type(loader_type, &error));
  if (!loader) {
    g_clear_error(&error);
    return nullptr;
  }
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(refuse_oversized_image), &guard);
  const bool fed = feed_loader(file.get(), loader.get(), guard);
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &error);
  g_clear_error(&error);
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!fed || !closed || guard.too_large || pixbuf == nullptr) return nullptr;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
      (channels != 3 && channels != 4) || gdk_pixbuf_get_width(pixbuf) < 1 || gdk_pixbuf_get_height(pixbuf) < 1) {
    return nullptr;
  }
  return PixbufPtr(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// ---- Scaling --------------------------------------------------------------------------

struct Size {
  std::uint32_t width;
  std::uint32_t height;
};

// The longer side becomes the edge, the shorter keeps the proportion (never below 1).
Size thumbnail_size(std::uint32_t width, std::uint32_t height, std::uint32_t edge) {
  const double ratio = std::min(static_cast<double>(edge) / width, static_cast<double>(edge) / height);
  const auto scaled = [ratio](std::uint32_t side) {
    return static_cast<std::uint32_t>(std::max(1.0, std::round(side * ratio)));
  };
  return {scaled(width), scaled(height)};
}

// The source samples one target sample covers, [first, last), with the share of each in
// its area. The shares are worked out as they are needed, so that a span over millions
// of samples takes no memory.
struct BoxSpan {
  std::size_t first = 0;
  std::size_t last = 0;
  double start = 0;
  double end = 0;
  double total = 0;  // the overlaps together; the first is never 0

  double overlap(std::size_t s) const {
    return std::max(0.0, std::min(end, static_cast<double>(s + 1)) - std::max(start, static_cast<double>(s)));
  }
  double weight(std::size_t s) const { return overlap(s) / total; }
};

std::vector<BoxSpan> box_spans(std::size_t source, std::size_t target) {
  const double scale = static_cast<double>(source) / static_cast<double>(target);
  std::vector<BoxSpan> spans(target);
  for (std::size_t t = 0; t < target; ++t) {
    BoxSpan& span = spans[t];
    span.start = static_cast<double>(t) * scale;
    span.end = std::min(static_cast<double>(t + 1) * scale, static_cast<double>(source));
    span.first = std::min(static_cast<std::size_t>(span.start), source - 1);
    span.last = std::max(span.first + 1, std::min(static_cast<std::size_t>(std::ceil(span.end)), source));
    for (std::size_t s = span.first; s < span.last; ++s) span.total += span.overlap(s);
  }
  return spans;
}

struct RgbImage {
  Size size;
  std::vector<unsigned char> pixels;  // rows of red, green, blue
};

// Area-averaging resize straight into 8-bit RGB. Alpha is dropped without blending, so
// transparent pixels keep the colours they were stored with.
RgbImage box_scale_to_rgb(const GdkPixbuf* pixbuf, Size target) {
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  const auto stride = static_cast<std::size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const auto channels = static_cast<std::size_t>(gdk_pixbuf_get_n_channels(pixbuf));
  const std::vector<BoxSpan> columns = box_spans(static_cast<std::size_t>(gdk_pixbuf_get_width(pixbuf)), target.width);
  const std::vector<BoxSpan> rows = box_spans(static_cast<std::size_t>(gdk_pixbuf_get_height(pixbuf)), target.height);

  RgbImage image{target, std::vector<unsigned char>(std::size_t{target.width} * target.height * 3)};
  std::vector<double> sums(std::size_t{target.width} * 3);
  for (std::size_t y = 0; y < target.height; ++y) {
    std::fill(sums.begin(), sums.end(), 0.0);
    for (std::size_t row = rows[y].first; row < rows[y].last; ++row) {
      const guchar* line = pixels + row * stride;
      const double row_weight = rows[y].weight(row);
      for (std::size_t x = 0; x < target.width; ++x) {
        const BoxSpan& column = columns[x];
        for (std::size_t s = column.first; s < column.last; ++s) {
          const guchar* pixel = line + s * channels;
          const double weight = row_weight * column.weight(s);
          for (std::size_t c = 0; c < 3; ++c) sums[x * 3 + c] += weight * pixel[c];
        }
      }
    }
    unsigned char* out = image.pixels.data() + y * target.width * 3;
    for (std::size_t k = 0; k < sums.size(); ++k) {
      out[k] = static_cast<unsigned char>(std::clamp(std::round(sums[k]), 0.0, 255.0));
    }
  }
  return image;
}

// ---- JPEG encoding --------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

[[noreturn]] void jump_out_of_libjpeg(j_common_ptr codec) {
  std::longjmp(reinterpret_cast<JpegErrors*>(codec->err)->jump, 1);
}

void stay_quiet(j_common_ptr) {}

// Runs the compressor; libjpeg's errors come back here through longjmp, so this function
// holds nothing that needs a destructor.
bool compress(jpeg_compress_struct& codec, JpegErrors& errors, const RgbImage& image, unsigned char** output,
              unsigned long* output_size) {
  codec.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = jump_out_of_libjpeg;
  errors.manager.output_message = stay_quiet;
  if (setjmp(errors.jump) != 0) return false;
  jpeg_create_compress(&codec);
  jpeg_mem_dest(&codec, output, output_size);
  codec.image_width = image.size.width;
  codec.image_height = image.size.height;
  codec.input_components = 3;
  codec.in_color_space = JCS_RGB;
  // Defaults: JFIF header, YCbCr, standard Huffman tables, Y on table 0, Cb and Cr on 1.
  jpeg_set_defaults(&codec);
  jpeg_set_quality(&codec, kJpegQuality, TRUE);
  for (int c = 0; c < codec.num_components; ++c) {
    codec.comp_info[c].h_samp_factor = 1;
    codec.comp_info[c].v_samp_factor = 1;
  }
  jpeg_start_compress(&codec, TRUE);
  const std::size_t row_bytes = std::size_t{image.size.width} * 3;
  while (codec.next_scanline < codec.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + codec.next_scanline * row_bytes);
    jpeg_write_scanlines(&codec, &row, 1);
  }
  jpeg_finish_compress(&codec);
  return true;
}

std::optional<std::vector<unsigned char>> encode_jpeg(const RgbImage& image) {
  jpeg_compress_struct codec{};
  JpegErrors errors{};
  unsigned char* output = nullptr;
  unsigned long output_size = 0;
  const bool encoded = compress(codec, errors, image, &output, &output_size);
  jpeg_destroy_compress(&codec);
  std::optional<std::vector<unsigned char>> jpeg;
  if (encoded) jpeg.emplace(output, output + output_size);
  std::free(output);
  return jpeg;
}

// ---- Text -----------------------------------------------------------------------------

std::string base64(const std::vector<unsigned char>& bytes) {
  gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
  std::string text(encoded);
  g_free(encoded);
  return text;
}

std::string lossy_utf8(const std::string& bytes) {
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

}  // namespace

void to_json(nlohmann::ordered_json& json, const ProofThumb& thumb) {
  json = nlohmann::ordered_json{{"sourcePath", thumb.source_path},
                                {"name", thumb.name},
                                {"dataUrl", thumb.data_url},
                                {"width", thumb.width},
                                {"height", thumb.height}};
}

std::optional<ProofThumb> thumbnail_one(const fs::path& canonical_path, std::uint32_t edge) {
  std::error_code error;
  if (!fs::is_regular_file(canonical_path, error)) return std::nullopt;
  const std::uintmax_t size = fs::file_size(canonical_path, error);
  if (error || !within_file_limits(size)) return std::nullopt;
  const char* loader_type = loader_type_for(canonical_path);
  if (loader_type == nullptr) return std::nullopt;

  PixbufPtr pixbuf = decode_image(canonical_path, loader_type);
  if (!pixbuf) return std::nullopt;
  const Size target = thumbnail_size(static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf.get())),
                                     static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf.get())), edge);
  const RgbImage thumbnail = box_scale_to_rgb(pixbuf.get(), target);
  pixbuf.reset();
  std::optional<std::vector<unsigned char>> jpeg = encode_jpeg(thumbnail);
  if (!jpeg) return std::nullopt;
  return ProofThumb{lossy_utf8(canonical_path.native()), lossy_utf8(canonical_path.filename().native()),
                    kDataUrlPrefix + base64(*jpeg), target.width, target.height};
}

Answer<std::vector<ProofThumb>> make_thumbnails(const std::vector<std::string>& paths, std::uint32_t max_edge) {
  const std::uint32_t edge = std::clamp(max_edge, kSmallestEdge, kLargestEdge);
  Answer<fs::path> folder = app_folder();
  if (const auto* failure = std::get_if<Failure>(&folder)) return *failure;
  Answer<fs::path> canonical_folder = canonical_app_folder(std::get<fs::path>(folder));
  if (const auto* failure = std::get_if<Failure>(&canonical_folder)) return *failure;

  std::vector<ProofThumb> thumbs;
  for (const std::string& path : paths) {
    Answer<fs::path> file = resolved_inside_app_data(path, std::get<fs::path>(canonical_folder));
    if (!std::holds_alternative<fs::path>(file)) continue;
    if (std::optional<ProofThumb> thumb = thumbnail_one(std::get<fs::path>(file), edge)) {
      thumbs.push_back(*std::move(thumb));
    }
  }
  return thumbs;
}

}  // namespace morvelan_gui
