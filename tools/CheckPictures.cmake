# Runs the picture generator into an empty folder and compares every file it writes, and every
# file it should write, with the committed copy. Regenerate with:
#   lumivex_picture_gen resources
set(expected
  Lumivex.ico
  Lumivex48.png
  icons/hicolor/16x16/apps/lumivex.png
  icons/hicolor/32x32/apps/lumivex.png
  icons/hicolor/48x48/apps/lumivex.png
  icons/hicolor/256x256/apps/lumivex.png)

file(REMOVE_RECURSE ${OUT_DIR})
file(MAKE_DIRECTORY ${OUT_DIR})
execute_process(COMMAND ${GENERATOR} ${OUT_DIR} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "generator failed: ${rc}")
endif()

file(GLOB_RECURSE written RELATIVE ${OUT_DIR} ${OUT_DIR}/*)
list(SORT written)
set(sorted_expected ${expected})
list(SORT sorted_expected)
if(NOT written STREQUAL sorted_expected)
  message(FATAL_ERROR "generator wrote [${written}], expected [${sorted_expected}]")
endif()

set(failed "")
foreach(f IN LISTS expected)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT_DIR}/${f} ${COMMITTED_DIR}/${f}
    RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    list(APPEND failed ${f})
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "differs from the committed file (or it is missing): ${failed}")
endif()
message(STATUS "all pictures reproduced")
