// Streaming decoders for the compression methods the reader supports: deflate (8), bzip2 (12)
// and Zstandard (93). Stored data (0) needs none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <tl/expected.hpp>

namespace veltrane::zip {

inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflate = 8;
inline constexpr std::uint16_t kMethodBzip2 = 12;
inline constexpr std::uint16_t kMethodZstd = 93;

// Whether the reader can decode entries of this compression method.
bool is_supported_method(std::uint16_t method);

struct DecodeStep {
  std::size_t consumed = 0;  // input bytes used
  std::size_t produced = 0;  // output bytes written
  bool finished = false;     // the compressed stream ended
};

class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // Decodes from `in` into `out`. `last_input` says no input follows this buffer. An error is a
  // detail for "invalid Zip archive: {detail}".
  virtual tl::expected<DecodeStep, std::string> decode(const std::uint8_t* in, std::size_t in_len,
                                                       std::uint8_t* out, std::size_t out_len,
                                                       bool last_input) = 0;
};

// A decoder for a compressed method, or an error detail; not for stored data.
tl::expected<std::unique_ptr<StreamDecoder>, std::string> make_stream_decoder(std::uint16_t method);

}  // namespace veltrane::zip
