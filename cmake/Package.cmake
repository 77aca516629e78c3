# What an installed Tanzhaus holds (cmake --install) and its Debian package
# (the `package` target, or cpack -G DEB in the build directory): the two
# programs, their manual pages, the show's data set, a desktop entry with an
# icon made from the title picture, AppStream metadata, and completions for
# bash, zsh and fish made from the programs' own help.
include(GNUInstallDirs)
set(PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(PACKAGED_DIR ${PROJECT_BINARY_DIR}/packaged)
set(TANZHAUS_APP_ID org.molvik.tanzhaus)
set(TANZHAUS_DATA_DIR ${CMAKE_INSTALL_DATADIR}/tanzhaus)
set(TANZHAUS_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/tanzhaus)
# Debian keeps the programs of its games section in /usr/games (in the PATH of
# every login), the tools beside them in /usr/bin.
set(TANZHAUS_GAMES_DIR games CACHE STRING "where tanzhaus is installed, under the prefix")

# The manual pages and the changelog, compressed as Debian keeps them (gzip
# -9n: the same bytes on every build).
set(PACKAGED_TEXTS)
foreach(text docs/tanzhaus.6 docs/tanzhaus-tool.1 packaging/changelog)
  get_filename_component(name ${text} NAME)
  add_custom_command(
    OUTPUT ${PACKAGED_DIR}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${text} ${PACKAGED_DIR}/${name}
    COMMAND gzip -9nf ${PACKAGED_DIR}/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${text}
    COMMENT "Compressing ${text}")
  list(APPEND PACKAGED_TEXTS ${PACKAGED_DIR}/${name}.gz)
endforeach()

# The icon: the letters of the title picture (the tool decodes the data set's
# fondrik.plm), in the sizes of an icon theme.
set(TANZHAUS_ICON_SIZES 16 24 32 48 64 128 256)
set(ICON_FILES)
foreach(size ${TANZHAUS_ICON_SIZES})
  list(APPEND ICON_FILES ${PACKAGED_DIR}/icons/${size}x${size}/apps/tanzhaus.png)
endforeach()
set(TITLE_PICTURE ${PROJECT_BINARY_DIR}/builtin/data/data/fondrik.plm)
file(GLOB_RECURSE PICTURE_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/assets/pictures/*)
add_custom_command(
  OUTPUT ${ICON_FILES}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PACKAGED_DIR}/icons
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGED_DIR}/icons
  COMMAND tanzhaus-tool plm decode ${TITLE_PICTURE} ${PACKAGED_DIR}/icons/title.png
  COMMAND tanzhaus-icon ${PACKAGED_DIR}/icons/title.png 24 0 280 140 ${PACKAGED_DIR}/icons tanzhaus
          ${TANZHAUS_ICON_SIZES}
  DEPENDS tanzhaus-tool tanzhaus-icon tanzhaus_builtin ${PICTURE_SOURCES}
  COMMENT "Making the icon from the title picture")

# The completions, made from what the programs say of themselves.
set(COMPLETION_FILES bash/tanzhaus bash/tanzhaus-tool zsh/_tanzhaus zsh/_tanzhaus-tool fish/tanzhaus.fish
    fish/tanzhaus-tool.fish)
list(TRANSFORM COMPLETION_FILES PREPEND ${PACKAGED_DIR}/completions/)
add_custom_command(
  OUTPUT ${COMPLETION_FILES}
  COMMAND bash ${PACKAGING_DIR}/completions.sh $<TARGET_FILE:tanzhaus> $<TARGET_FILE:tanzhaus-tool>
          ${PACKAGED_DIR}/completions
  DEPENDS tanzhaus tanzhaus-tool ${PACKAGING_DIR}/completions.sh
  COMMENT "Making the shell completions")
add_custom_target(tanzhaus_packaged ALL DEPENDS ${PACKAGED_TEXTS} ${ICON_FILES} ${COMPLETION_FILES})

install(TARGETS tanzhaus tanzhaus-tool RUNTIME DESTINATION ${TANZHAUS_GAMES_DIR})
install(FILES ${PACKAGED_DIR}/tanzhaus.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PACKAGED_DIR}/tanzhaus-tool.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The data set as files, the same as the one compiled in: for a look at them,
# and as a start for a data set of one's own (tanzhaus --data).
install(DIRECTORY ${PROJECT_BINARY_DIR}/builtin/data/ DESTINATION ${TANZHAUS_DATA_DIR})
install(FILES ${PACKAGING_DIR}/${TANZHAUS_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PACKAGING_DIR}/${TANZHAUS_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${PACKAGED_DIR}/icons/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor
        FILES_MATCHING PATTERN "*x*/apps/tanzhaus.png")
install(FILES ${PACKAGED_DIR}/completions/bash/tanzhaus ${PACKAGED_DIR}/completions/bash/tanzhaus-tool
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PACKAGED_DIR}/completions/zsh/_tanzhaus ${PACKAGED_DIR}/completions/zsh/_tanzhaus-tool
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PACKAGED_DIR}/completions/fish/tanzhaus.fish ${PACKAGED_DIR}/completions/fish/tanzhaus-tool.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
install(FILES ${PACKAGING_DIR}/copyright ${PACKAGED_DIR}/changelog.gz DESTINATION ${TANZHAUS_DOC_DIR})

# The Debian package: tanzhaus_VERSION_ARCH.deb, its dependencies those of the
# libraries the programs link (dpkg-shlibdeps), the programs stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tanzhaus)
set(CPACK_PACKAGE_VENDOR Molvik)
set(CPACK_PACKAGE_CONTACT "Molvik <tanzhaus@molvik.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "self-running demo for a DOS PC of the early nineties")
set(CPACK_PACKAGE_DESCRIPTION
    "Tanzhaus is a demo by Molvik for a DOS PC with a VGA card and a Gravis
UltraSound, played on a small emulated PC of its own: a text-mode start-up,
pictures that a fire burns away, two texture-mapped figures dancing with
fading trails, a drum scene and an end scroller, to three MOD tunes played on
the emulated sound card.
.
It plays in a window with sound, where it can be paused and sought like a
video, headless, or into a video or sound file, the same to the frame and the
sample on every run. tanzhaus-tool makes the show's data from its sources and
converts and inspects every kind of file the show reads.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# A video recording needs FFmpeg's libraries, which a program may load only
# when it records: the packages that hold them are named here as well, from
# the files the build found.
set(LIBAV_PACKAGES)
find_program(DPKG_QUERY dpkg-query)
foreach(library ${LIBAV_LINK_LIBRARIES})
  get_filename_component(file ${library} REALPATH)
  if(DPKG_QUERY)
    execute_process(COMMAND ${DPKG_QUERY} -S ${file} OUTPUT_VARIABLE owner ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    string(REGEX MATCH "^[^:]+" owner "${owner}")
    if(owner)
      list(APPEND LIBAV_PACKAGES ${owner})
    endif()
  endif()
endforeach()
list(JOIN LIBAV_PACKAGES ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
include(CPack)
