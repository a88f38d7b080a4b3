// The names of the functions of the public header: what the shared library
// exports, nothing else. The list is cmake/velmora.def's (cmake/exports.cmake).
#pragma once

#include <set>
#include <string>

namespace velmora::test {

inline const std::set<std::string>& PublicFunctionNames() {
  static const std::set<std::string> names = {
#include "velmora_export_names.inc"
  };
  return names;
}

}  // namespace velmora::test
