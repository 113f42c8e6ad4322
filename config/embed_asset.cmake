# cmake -P embed_asset.cmake -DINPUT=<brotli stream> -DOUTPUT=<.cpp> -DKEY=</index.html>
# Writes a source that defines embedded_assets() with the stream's bytes under KEY.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR byte_count "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the array into lines of 16 bytes so the generated file stays readable.
string(REPEAT "0x[0-9a-f][0-9a-f]," 16 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp" "// Generated from the fallback page when the program is built. Do not edit.
#include <array>
#include <cstdint>

#include \"asset_table.h\"

namespace quillane {

namespace {

constexpr std::array<std::uint8_t, ${byte_count}> index_html_br{
    ${bytes}
};

constexpr std::array<embedded_asset, 1> assets{{
    {\"${KEY}\", index_html_br, {}},
}};

}  // namespace

std::span<const embedded_asset> embedded_assets() noexcept { return assets; }

}  // namespace quillane
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
