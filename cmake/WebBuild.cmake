# The web build (configured with emscripten's toolchain): the PC, the show and
# the host core as natively, the web host (src/web) as the program. The data
# set and the character generator are made by a native build's programs
# (TANZHAUS_NATIVE_BIN), and the page's poster by the native player; there is
# no libpng, libsoxr, SDL or libav.
set(TANZHAUS_NATIVE_BIN "" CACHE PATH
    "the bin/ of a native build, whose tanzhaus-assets, tanzhaus-vgafont and tanzhaus make the data")
set(TANZHAUS_VGAFONT_PROGRAM ${TANZHAUS_NATIVE_BIN}/tanzhaus-vgafont)
set(TANZHAUS_ASSETS_PROGRAM ${TANZHAUS_NATIVE_BIN}/tanzhaus-assets)
set(TANZHAUS_PLAYER_PROGRAM ${TANZHAUS_NATIVE_BIN}/tanzhaus)
if(NOT EXISTS "${TANZHAUS_ASSETS_PROGRAM}" OR NOT EXISTS "${TANZHAUS_VGAFONT_PROGRAM}" OR
   NOT EXISTS "${TANZHAUS_PLAYER_PROGRAM}")
  message(FATAL_ERROR "the web build needs -DTANZHAUS_NATIVE_BIN=<native build>/bin with "
                      "tanzhaus-assets, tanzhaus-vgafont and tanzhaus built")
endif()
set(TANZHAUS_NATIVE_HOST OFF)
set(TANZHAUS_MEDIA_LIBS OFF)
# emscripten's assembler has no .incbin.
set(TANZHAUS_EMBED_OPTIONS --strings)

# JavaScript exceptions: binaryen cannot combine wasm exceptions with Asyncify.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# wasm's 128-bit SIMD (every engine of the last years has it): the mixing
# loop's and the frame hash's vector forms, the textured filler's SSSE3 loop
# through emscripten's SSSE3 in SIMD, and what the compiler vectorises
# itself.
add_compile_options(-msimd128 -mssse3)

# xxhash is header-only with XXH_INLINE_ALL: the system's xxhash.h alone,
# where the system's pkg-config finds libxxhash (emscripten points
# pkg-config at its own sysroot), copied into the build, since the rest of
# the system's headers are not for this compiler.
find_program(TANZHAUS_SYSTEM_PKG_CONFIG pkg-config)
if(TANZHAUS_SYSTEM_PKG_CONFIG)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH
            ${TANZHAUS_SYSTEM_PKG_CONFIG} --variable=includedir libxxhash
    OUTPUT_VARIABLE XXHASH_SYSTEM_INCLUDEDIR OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
find_file(TANZHAUS_XXHASH_HEADER xxhash.h PATHS ${XXHASH_SYSTEM_INCLUDEDIR}
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH DOC "the system's xxhash.h")
if(NOT TANZHAUS_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h is missing (Debian: libxxhash-dev); -DTANZHAUS_XXHASH_HEADER=<file> names it")
endif()
configure_file(${TANZHAUS_XXHASH_HEADER} ${PROJECT_BINARY_DIR}/xxhash/xxhash.h COPYONLY)
add_library(tanzhaus_xxhash INTERFACE)
target_include_directories(tanzhaus_xxhash SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/xxhash)

# nlohmann-json is header-only too: the system's nlohmann/ folder alone,
# copied likewise.
find_path(TANZHAUS_JSON_INCLUDEDIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH DOC "the folder that holds the system's nlohmann/json.hpp")
if(NOT TANZHAUS_JSON_INCLUDEDIR)
  message(FATAL_ERROR "nlohmann/json.hpp is missing (Debian: nlohmann-json3-dev); "
                      "-DTANZHAUS_JSON_INCLUDEDIR=<folder> names the folder that holds it")
endif()
file(COPY ${TANZHAUS_JSON_INCLUDEDIR}/nlohmann DESTINATION ${PROJECT_BINARY_DIR}/json)
add_library(tanzhaus_json INTERFACE)
target_include_directories(tanzhaus_json SYSTEM INTERFACE ${PROJECT_BINARY_DIR}/json)
