#include "core/net/root_certificates.hpp"

#include <cstddef>

namespace veltrane::net {
namespace detail {
extern const unsigned char kRootCertificatesPem[];
extern const std::size_t kRootCertificatesPemSize;
}  // namespace detail

std::string_view builtin_root_certificates() {
  return {reinterpret_cast<const char*>(detail::kRootCertificatesPem),
          detail::kRootCertificatesPemSize};
}

}  // namespace veltrane::net
