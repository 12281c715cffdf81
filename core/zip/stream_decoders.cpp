/*
 * Wraps zlib, bzip2 and Zstandard behind one decode step that reports input used, output written
 * and whether the stream ended. make_stream_decoder picks the wrapper by method number and returns
 * it only after its library state is set up. Each wrapper owns that state and releases it in its
 * destructor.
 */
#include "core/zip/stream_decoders.hpp"

#include <bzlib.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <climits>

namespace veltrane::zip {
namespace {

// zlib and bzip2 count in 32-bit units.
unsigned int clamp_uint(std::size_t n) {
  // Larger buffers are fed in pieces of at most UINT_MAX; the reported counts show how much was
  // taken.
  return static_cast<unsigned int>(std::min<std::size_t>(n, UINT_MAX));
}

class DeflateDecoder final : public StreamDecoder {
 public:
  // Negative window bits select raw deflate without a zlib header, as ZIP stores it. ready_ is set
  // only on success, so the destructor ends only a started stream.
  bool init() { return inflateInit2(&stream_, -MAX_WBITS) == Z_OK && (ready_ = true); }
  ~DeflateDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }

  tl::expected<DecodeStep, std::string> decode(const std::uint8_t* in, std::size_t in_len,
                                               std::uint8_t* out, std::size_t out_len,
                                               bool) override {
    stream_.next_in = const_cast<Bytef*>(in);
    stream_.avail_in = clamp_uint(in_len);
    stream_.next_out = out;
    stream_.avail_out = clamp_uint(out_len);
    // The counts are how far avail_in and avail_out fell during the call.
    unsigned int in_before = stream_.avail_in, out_before = stream_.avail_out;
    int rc = inflate(&stream_, Z_NO_FLUSH);
    DecodeStep step{in_before - stream_.avail_in, out_before - stream_.avail_out,
                    rc == Z_STREAM_END};
    // Z_BUF_ERROR only means no progress was possible; it comes back as a zero step, and the
    // caller decides whether that is truncation.
    if (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR) return step;
    return tl::unexpected(std::string("Invalid deflate data"));
  }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

class Bzip2Decoder final : public StreamDecoder {
 public:
  // Zero verbosity and the normal, non-small memory mode.
  bool init() { return BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK && (ready_ = true); }
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }

  tl::expected<DecodeStep, std::string> decode(const std::uint8_t* in, std::size_t in_len,
                                               std::uint8_t* out, std::size_t out_len,
                                               bool) override {
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    stream_.avail_in = clamp_uint(in_len);
    stream_.next_out = reinterpret_cast<char*>(out);
    stream_.avail_out = clamp_uint(out_len);
    unsigned int in_before = stream_.avail_in, out_before = stream_.avail_out;
    int rc = BZ2_bzDecompress(&stream_);
    DecodeStep step{in_before - stream_.avail_in, out_before - stream_.avail_out,
                    rc == BZ_STREAM_END};
    if (rc == BZ_OK || rc == BZ_STREAM_END) return step;
    return tl::unexpected(std::string("Invalid bzip2 data"));
  }

 private:
  bz_stream stream_{};
  bool ready_ = false;
};

class ZstdDecoder final : public StreamDecoder {
 public:
  bool init() { return (context_ = ZSTD_createDCtx()) != nullptr; }
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }

  tl::expected<DecodeStep, std::string> decode(const std::uint8_t* in, std::size_t in_len,
                                               std::uint8_t* out, std::size_t out_len,
                                               bool last_input) override {
    // After a complete frame with no input left, the data ends exactly when no more input follows,
    // so no library call is needed.
    if (in_len == 0 && frame_complete_) return DecodeStep{0, 0, last_input};
    ZSTD_inBuffer input{in, in_len, 0};
    ZSTD_outBuffer output{out, out_len, 0};
    std::size_t rc = ZSTD_decompressStream(context_, &output, &input);
    if (ZSTD_isError(rc))
      return tl::unexpected(std::string("Invalid Zstandard data: ") + ZSTD_getErrorName(rc));
    // Frames may follow one another; the data ends with the input after a complete frame.
    frame_complete_ = rc == 0;
    // Finishing needs a complete frame, no later input and this buffer fully used; otherwise
    // another frame may start.
    bool finished = frame_complete_ && last_input && input.pos == input.size;
    return DecodeStep{input.pos, output.pos, finished};
  }

 private:
  ZSTD_DCtx* context_ = nullptr;
  bool frame_complete_ = false;
};

template <typename Decoder>
tl::expected<std::unique_ptr<StreamDecoder>, std::string> make() {
  auto decoder = std::make_unique<Decoder>();
  // A library setup failure becomes an error, never a half-made decoder.
  if (!decoder->init()) return tl::unexpected(std::string("Decoder could not be set up"));
  return std::unique_ptr<StreamDecoder>(std::move(decoder));
}

}  // namespace

bool is_supported_method(std::uint16_t method) {
  return method == kMethodStored || method == kMethodDeflate || method == kMethodBzip2 ||
         method == kMethodZstd;
}

tl::expected<std::unique_ptr<StreamDecoder>, std::string> make_stream_decoder(
    std::uint16_t method) {
  switch (method) {
    case kMethodDeflate:
      return make<DeflateDecoder>();
    case kMethodBzip2:
      return make<Bzip2Decoder>();
    case kMethodZstd:
      return make<ZstdDecoder>();
    default:
      // Stored (0) lands here as well, since it needs no decoder.
      return tl::unexpected(std::string("Compression method not supported"));
  }
}

}  // namespace veltrane::zip
