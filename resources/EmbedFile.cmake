# Writes a C++ source that defines lumivex::AppPicturePng() over the bytes of INPUT.
# Usage: cmake -DINPUT=<file> -DOUTPUT=<cpp> -P EmbedFile.cmake
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "${INPUT} is empty")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# 16 bytes a line keeps the generated file readable in a debugger.
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
"// Generated from ${name} by EmbedFile.cmake; do not edit.
#include \"AppPicture.h\"

namespace lumivex {
namespace {
const uint8_t Bytes[] = {
    ${bytes}
};
}  // namespace

std::span<const uint8_t> AppPicturePng() { return Bytes; }

}  // namespace lumivex
")
# Only touch the output when it changes, so the library is not rebuilt for nothing.
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
