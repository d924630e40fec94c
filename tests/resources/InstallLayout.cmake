# Installs the Linux build into a scratch prefix and checks that the program finds the manual's
# contents file where it looks (its own folder followed by the path the Qt desktop names) and the pages
# beside it.
# Usage: cmake -DBUILD_DIR=<build> -DPREFIX=<scratch> -DHELP_SOURCE=<src/qt/QtDesktop.cpp> -P InstallLayout.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
file(STRINGS ${HELP_SOURCE} line REGEX "HelpContentsFile = \"")
string(REGEX REPLACE ".*HelpContentsFile = \"([^\"]*)\".*" "\\1" relative "${line}")
if(relative STREQUAL "" OR relative STREQUAL "${line}")
  message(FATAL_ERROR "no HelpContentsFile in ${HELP_SOURCE}")
endif()
foreach(f bin/lumivex "bin/${relative}")
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${PREFIX}/${f}")
  endif()
endforeach()
get_filename_component(pages "${PREFIX}/bin/${relative}" DIRECTORY)
foreach(page index.htm tracking.htm reading.htm settings.htm monitors.htm)
  if(NOT EXISTS ${pages}/${page})
    message(FATAL_ERROR "page not installed beside the contents: ${page}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "the installed program finds bin/${relative}")
