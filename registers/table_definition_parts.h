// The pieces a provider of the table dictionary builds its definitions from.
#pragma once

#include <string>

#include "platform/core/value.h"

namespace kpr::definition_parts {

inline Value index_def(const char* file, const char* key, const char* for_text = "") {
  return make_array({std::string(file), std::string(key), false, std::string(for_text)});
}

// A field; fill (an expression text or a block) gives the value of a field
// added to an older file.
inline Value field(const char* name, const char* type, int width, int dec = 0, Value fill = {}) {
  Value f = make_array({std::string(name), std::string(type), width, dec});
  if (!fill.is_nil()) f.arr().push_back(std::move(fill));
  return f;
}

inline Value definition(int id, const char* alias, const char* file, const char* memo, const char* group,
                        Value indexes, Value fields) {
  return make_array({id, std::string(alias), Value(), Value(), std::string(file),
                     memo ? Value(std::string(memo)) : Value(), std::string(group), std::move(indexes),
                     std::move(fields)});
}

}  // namespace kpr::definition_parts
