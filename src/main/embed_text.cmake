# cmake -DINPUT=<file> -DOUTPUT=<file.cpp> -DHEADER=<declaring header> -DFUNCTION=<name> -P embed_text.cmake
# Writes a C++ source defining `std::string_view quillane::<name>()` that returns the input
# file's bytes unchanged. Every byte is written as a \x escape, so no content of the file can
# end the literal early or be read as anything but text.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
set(body "")
set(offset 0)
while(offset LESS hex_length)
  string(SUBSTRING "${hex}" ${offset} 64 chunk)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
  string(APPEND body "      \"${chunk}\"\n")
  math(EXPR offset "${offset} + 64")
endwhile()
math(EXPR byte_count "${hex_length} / 2")
get_filename_component(input_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${input_name} at build time; edit that file instead.
#include \"${HEADER}\"

#include <string_view>

namespace quillane {

std::string_view ${FUNCTION}() {
  static constexpr char text[] =
${body}      \"\";
  return std::string_view(text, ${byte_count});
}

}  // namespace quillane
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
