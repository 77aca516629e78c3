# The show program reaches the PC only the way a DOS program reaches a real
# one: through pc/Program.h and the types it uses, pc/Types.h. This script
# stops the build at a file of the show that includes anything else of the
# project outside the show's own folders (the rest of src/pc, the host, the
# tools), and at a Program.h or Types.h that would let more of the PC through.
#
#   cmake -DSOURCE_DIR=<src> -DSHOW_FOLDERS=<a,b,...> [-DSTAMP=<file>] -P CheckShowBoundary.cmake
#
# An include is looked up where the compiler looks: beside the including
# file, then in SOURCE_DIR; one found in neither is a system header.
cmake_minimum_required(VERSION 3.20)

if(NOT SOURCE_DIR OR NOT SHOW_FOLDERS)
  message(FATAL_ERROR "CheckShowBoundary: SOURCE_DIR and SHOW_FOLDERS are needed")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
string(REPLACE "," ";" SHOW_FOLDERS "${SHOW_FOLDERS}")
set(faults "")

# Checks the includes of `file`: each must be one of the files in the list
# `allowed` (paths relative to SOURCE_DIR), or, when `own` is true, lie in a
# show folder.
function(check_includes file allowed own)
  file(RELATIVE_PATH who "${SOURCE_DIR}" "${file}")
  get_filename_component(dir "${file}" DIRECTORY)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
      list(APPEND faults "${who} includes a computed name: ${line}")
      continue()
    endif()
    set(name "${CMAKE_MATCH_1}")
    get_filename_component(target "${dir}/${name}" ABSOLUTE)
    if(NOT EXISTS "${target}")
      get_filename_component(target "${SOURCE_DIR}/${name}" ABSOLUTE)
      if(NOT EXISTS "${target}")
        continue()  # a system header
      endif()
    endif()
    file(RELATIVE_PATH rel "${SOURCE_DIR}" "${target}")
    if(rel IN_LIST allowed)
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" top "${rel}")
    if(own AND rel MATCHES "/" AND top IN_LIST SHOW_FOLDERS)
      continue()  # the show's own headers
    endif()
    list(APPEND faults "${who} includes ${rel}")
  endforeach()
  set(faults "${faults}" PARENT_SCOPE)
endfunction()

foreach(folder IN LISTS SHOW_FOLDERS)
  file(GLOB files "${SOURCE_DIR}/${folder}/*")
  foreach(file IN LISTS files)
    if(NOT IS_DIRECTORY "${file}")
      check_includes("${file}" "pc/Program.h;pc/Types.h" TRUE)
    endif()
  endforeach()
endforeach()
# What the show may include must not open the way to the rest of the PC.
foreach(gate pc/Program.h pc/Types.h)
  if(EXISTS "${SOURCE_DIR}/${gate}")
    check_includes("${SOURCE_DIR}/${gate}" "pc/Types.h" FALSE)
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR
    "The show reaches the PC only through pc/Program.h and pc/Types.h:\n  ${text}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
