# The library's exports, listed once: the names under EXPORTS in
# cmake/velmora.def. Everything that names the exports follows that list:
# velmora.dll's export table (the .def itself), the Linux version script, the
# tests' list of the exported functions and the Debian symbols file. Adding
# a function to the library's interface is one line there.
#   VELMORA_EXPORTS               the names, in the order of the .def
#   VELMORA_EXPORTS_VERSION_SCRIPT the version script for the Linux link
#   VELMORA_EXPORTS_NAMES_INC     a C++ initializer list of the names (tests)
#   <build>/libvelmora.symbols    the Debian symbols file (debian/rules): each
#                                 name with the version it came in, from the
#                                 "; since X.Y.Z" line above it, or else 0.1.0
set(VELMORA_EXPORTS_DEF ${PROJECT_SOURCE_DIR}/cmake/velmora.def)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_EXPORTS_DEF})
file(STRINGS ${VELMORA_EXPORTS_DEF} velmora_def_lines)
set(VELMORA_EXPORTS "")
set(velmora_in_exports FALSE)
set(velmora_symbols "libvelmora.so.${PROJECT_VERSION_MAJOR} libvelmora${PROJECT_VERSION_MAJOR} #MINVER#\n")
string(APPEND velmora_symbols "* Build-Depends-Package: libvelmora-dev\n")
foreach(line IN LISTS velmora_def_lines)
  # A "; since X.Y.Z" line gives the version of the name below it.
  if(line MATCHES "^[ \t]*;[ \t]*since[ \t]+([0-9]+\\.[0-9]+\\.[0-9]+)")
    set(next_since ${CMAKE_MATCH_1})
    continue()
  endif()
  string(REGEX REPLACE ";.*$" "" line "${line}")
  string(STRIP "${line}" line)
  if(line STREQUAL "")
    continue()
  elseif(line STREQUAL "EXPORTS")
    set(velmora_in_exports TRUE)
  elseif(velmora_in_exports)
    if(NOT line MATCHES "^Velmora[A-Za-z0-9]+$")
      message(FATAL_ERROR "cmake/velmora.def: '${line}' is not an export name")
    endif()
    if(DEFINED next_since)
      set(since ${next_since})
      unset(next_since)
    else()
      set(since 0.1.0)
    endif()
    list(APPEND VELMORA_EXPORTS ${line})
    string(APPEND velmora_symbols " ${line}@Base ${since}\n")
  endif()
endforeach()
if(NOT VELMORA_EXPORTS)
  message(FATAL_ERROR "cmake/velmora.def lists no exports")
endif()

set(VELMORA_EXPORTS_VERSION_SCRIPT ${PROJECT_BINARY_DIR}/velmora.map)
list(JOIN VELMORA_EXPORTS ";\n    " velmora_globals)
file(CONFIGURE OUTPUT ${VELMORA_EXPORTS_VERSION_SCRIPT} CONTENT
  "{\n  global:\n    ${velmora_globals};\n  local:\n    *;\n};\n")

set(VELMORA_EXPORTS_NAMES_INC ${PROJECT_BINARY_DIR}/generated/velmora_export_names.inc)
list(JOIN VELMORA_EXPORTS "\",\n\"" velmora_quoted)
file(CONFIGURE OUTPUT ${VELMORA_EXPORTS_NAMES_INC} CONTENT "\"${velmora_quoted}\",\n")

file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/libvelmora.symbols CONTENT "${velmora_symbols}")
