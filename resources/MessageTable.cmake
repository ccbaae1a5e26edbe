# Turns the message table's list (one "code text" a line, '#' starts a comment line) into the
# two forms the builds link: a resource script that windres compiles into the RCDATA resource
# "MSGTABLE", and natively a C++ array of the same bytes. Each entry is the code as a 16-bit
# little-endian word and the text with one zero byte; the end entry (code 0, empty text)
# closes the table.

# The two bytes of a 16-bit code, low first, as octal escapes.
function(quor_code_escaped code out)
  math(EXPR word "(${code} + 65536) % 65536")
  math(EXPR low "${word} % 256")
  math(EXPR high "${word} / 256")
  quor_octal_byte(${low} first)
  quor_octal_byte(${high} second)
  set(${out} "${first}${second}" PARENT_SCOPE)
endfunction()

# quor_message_table(<list file> <name>): writes <name>.rc and <name>.cpp into the current
# binary directory (the C++ bytes as the tundril::NativeData <name> named "MSGTABLE" in
# namespace quor_resources) and sets <name>_RC and <name>_CPP to their paths.
function(quor_message_table list name)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list})
  file(STRINGS ${list} lines ENCODING UTF-8)
  get_filename_component(source ${list} NAME)
  set(rc "// Generated from ${source}; edit the list, not this file.\n#pragma code_page(1252)\n")
  string(APPEND rc "MSGTABLE RCDATA\nBEGIN\n")
  set(cpp "// Generated from ${source}; edit the list, not this file.\n")
  string(APPEND cpp "#include \"linked_resources.h\"\n\nnamespace quor_resources {\n\n")
  string(APPEND cpp "namespace {\nconst char kBytes[] =\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#" OR line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^(-?[0-9]+) (.*)$")
      message(FATAL_ERROR "message table ${list}: cannot read \"${line}\"")
    endif()
    set(code ${CMAKE_MATCH_1})
    quor_cp1252_escaped("${CMAKE_MATCH_2}" text)
    quor_code_escaped(${code} codeBytes)
    string(APPEND rc "  ${code}, \"${text}\\000\",\n")
    string(APPEND cpp "    \"${codeBytes}\" \"${text}\\000\"\n")
  endforeach()
  string(APPEND rc "  0, \"\\000\"\nEND\n")
  string(APPEND cpp "    \"\\000\\000\\000\";\n}  // namespace\n\n")
  string(APPEND cpp "const tundril::NativeData ${name}{\"MSGTABLE\", kBytes, sizeof kBytes - 1};\n")
  string(APPEND cpp "\n}  // namespace quor_resources\n")
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc CONTENT "${rc}" @ONLY)
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp CONTENT "${cpp}" @ONLY)
  set(${name}_RC ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc PARENT_SCOPE)
  set(${name}_CPP ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp PARENT_SCOPE)
endfunction()
