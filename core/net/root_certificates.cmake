# Compiles a PEM bundle of public root certificates into the core library, so that TLS
# verification never depends on the certificate store of the machine the program runs on.
# The bundle is read at build time; Debian's ca-certificates package provides the default.
set(VELTRANE_CA_BUNDLE "/etc/ssl/certs/ca-certificates.crt" CACHE FILEPATH
    "PEM bundle of public root certificates compiled into the program")
if(NOT EXISTS "${VELTRANE_CA_BUNDLE}")
  message(FATAL_ERROR "Root certificate bundle not found: ${VELTRANE_CA_BUNDLE} "
                      "(install ca-certificates or set VELTRANE_CA_BUNDLE)")
endif()

set(_veltrane_ca_source "${CMAKE_CURRENT_BINARY_DIR}/generated/root_certificates_data.cpp")
add_custom_command(
  OUTPUT "${_veltrane_ca_source}"
  COMMAND "${CMAKE_COMMAND}" "-DINPUT=${VELTRANE_CA_BUNDLE}" "-DOUTPUT=${_veltrane_ca_source}"
          -P "${CMAKE_CURRENT_LIST_DIR}/embed_root_certificates.cmake"
  DEPENDS "${VELTRANE_CA_BUNDLE}" "${CMAKE_CURRENT_LIST_DIR}/embed_root_certificates.cmake"
  COMMENT "Embedding the root certificate bundle"
  VERBATIM)
target_sources(veltrane_core PRIVATE "${_veltrane_ca_source}")
