# The adapter's character generator, made at build time from a console font
# of the system (console-setup-linux), the same for the native and the web
# build, so that every machine that builds the program shows the same glyphs.
set(TANZHAUS_TEXT_FONT /usr/share/consolefonts/Uni2-VGA16.psf.gz CACHE FILEPATH
    "the console font that the adapter's character generator is made from")
if(NOT EXISTS ${TANZHAUS_TEXT_FONT})
  message(FATAL_ERROR "${TANZHAUS_TEXT_FONT} is missing (Debian: console-setup-linux)")
endif()
set(TANZHAUS_VGA_FONT_SOURCE ${PROJECT_BINARY_DIR}/rom/VgaFont.cpp)

# Adds the step that writes the generated source with `generator`.
function(tanzhaus_vga_font generator)
  add_custom_command(
    OUTPUT ${TANZHAUS_VGA_FONT_SOURCE}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/rom
    COMMAND ${generator} ${TANZHAUS_TEXT_FONT} ${TANZHAUS_VGA_FONT_SOURCE}
    DEPENDS ${generator} ${TANZHAUS_TEXT_FONT}
    COMMENT "Making the adapter's character generator")
endfunction()
