/*
 * Finds a field's row by walking the table in order, and throws for a name without one.
 */
#include "sweep/record_fields.hpp"

#include <stdexcept>
#include <string>

namespace zun::results {

const RecordField& record_field(std::string_view name) {
  for (const RecordField& field : record_fields)
    if (field.name == name)
      return field;
  throw std::out_of_range("no record field \"" + std::string(name) + "\"");
}

} // namespace zun::results
