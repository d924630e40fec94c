# Writes one page (or the contents file) of the manual as the Linux program installs it: the UTF-8 source with its
# character set declared as UTF-8 (the compiled help gets the same page in code page 932).
# Usage: cmake -DINPUT=<page> -DOUTPUT=<page> -P HelpPage.cmake
file(READ ${INPUT} page)
string(FIND "${page}" "charset=shift_jis" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${INPUT} declares no charset=shift_jis to replace")
endif()
string(REPLACE "charset=shift_jis" "charset=utf-8" page "${page}")
file(WRITE ${OUTPUT} "${page}")
