# Generates a C++ source that embeds text tables as RCDATA resources of the
# module it is compiled into. Each file NNN.txt becomes resource number NNN.
#   cmake -DOUT=<file.cpp> "-DTABLES=<a.txt;b.txt>" -P embed_resources.cmake
set(code "// Generated at build time: the embedded tables of this module.\n#include \"resources.h\"\n\nnamespace {\n")
set(registrations "")
foreach(table IN LISTS TABLES)
  get_filename_component(id "${table}" NAME_WE)
  file(READ "${table}" hex HEX)
  string(LENGTH "${hex}" hexlen)
  math(EXPR size "${hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND code "const unsigned char table_${id}[] = {${bytes} 0};\n")
  string(APPEND registrations "ResourceRegistration register_${id} PLATFORM_EARLY_INIT(THIS_MODULE, ${id}, 10, table_${id}, ${size});\n")
endforeach()
string(APPEND code "${registrations}}  // namespace\n")
file(WRITE "${OUT}.tmp" "${code}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
file(REMOVE "${OUT}.tmp")
