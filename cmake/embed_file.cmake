# Compiles a file's bytes into a target.
#
#   quill_embed_file(<target> <file> <namespace> <function>)
#
# adds to <target> a generated source defining
#   std::span<const std::byte> <namespace>::<function>();
# over the file's bytes in read-only data. The source is written again when the
# file changes. Run as a script (cmake -P) this file writes that source.

if(CMAKE_SCRIPT_MODE_FILE)
  # cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DFUNCTION=... -P embed_file.cmake
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "embed_file: ${INPUT} is empty")
  endif()
  # Two hex digits per byte, sixteen bytes per line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${INPUT} by cmake/embed_file.cmake: do not edit.\n"
    "#include <cstddef>\n#include <span>\n\n"
    "namespace {\nconstexpr unsigned char bytes[] = {\n  ${bytes}\n};\n} // namespace\n\n"
    "namespace ${NAMESPACE} {\n"
    "std::span<const std::byte> ${FUNCTION}() { return std::as_bytes(std::span(bytes)); }\n"
    "} // namespace ${NAMESPACE}\n")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(QUILL_EMBED_FILE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(quill_embed_file target input namespace function)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/generated/${function}.cpp")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAMESPACE=${namespace} -DFUNCTION=${function}
            -P "${QUILL_EMBED_FILE_SCRIPT}"
    DEPENDS "${input}" "${QUILL_EMBED_FILE_SCRIPT}"
    COMMENT "Embedding ${input}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
