# Embeds a folder of page files into a program: every file is compressed with Brotli at build
# time by a small generator (cmake/asset_embedder/), which writes a C++ table of request paths to
# compressed bytes. The table is served by the shell's asset protocol.
#
#   veltrane_embed_assets(<target> <folder>)
#
# makes a static library <target> that defines veltrane::embedded_front_end()
# (shell/embedded_front_end.hpp). Link exactly one such library into a program, next to
# veltrane_shell.
include_guard(GLOBAL)

if(NOT TARGET veltrane_asset_embedder)
  pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
  add_executable(veltrane_asset_embedder
    "${CMAKE_CURRENT_LIST_DIR}/asset_embedder/asset_embedder.cpp")
  target_compile_options(veltrane_asset_embedder PRIVATE ${VELTRANE_WARNINGS})
  target_link_libraries(veltrane_asset_embedder PRIVATE PkgConfig::BROTLIENC)
endif()

function(veltrane_embed_assets target folder)
  # CONFIGURE_DEPENDS: adding or removing a file (a new page build) reconfigures.
  file(GLOB_RECURSE files CONFIGURE_DEPENDS "${folder}/*")
  set(generated "${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp")
  add_custom_command(
    OUTPUT "${generated}"
    COMMAND veltrane_asset_embedder "${folder}" "${generated}"
    DEPENDS veltrane_asset_embedder ${files}
    COMMENT "Embedding the page files of ${folder}"
    VERBATIM)
  add_library(${target} STATIC "${generated}")
  # Only the shell's header is needed; the program links the shell library it wants.
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${target} PRIVATE tl::expected nlohmann_json::nlohmann_json)
endfunction()
