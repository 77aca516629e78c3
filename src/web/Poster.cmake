# cmake -DPROGRAM=<native tanzhaus> -DPOSTER=<file> -P Poster.cmake: the
# picture at 28 s of show time, the title held before the fire, as PNG;
# what the show prints stays out of the build's log unless it fails.
execute_process(
  COMMAND ${PROGRAM} --headless --time-of-day 12:00:00 --end 28.1 --force --shot 28=${POSTER}
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the poster: ${PROGRAM} ended with ${status}: ${errors}")
endif()
