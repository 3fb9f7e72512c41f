#pragma once
// Strict reading of the sound documents (banks, clip tables, manifests): a missing required member,
// a member of the wrong type or a member given twice fails; unknown members are skipped; a record
// may also be written as an array of its members in declared order.
#include "dv-core/json_write.hpp"
#include "dv-core/result.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dv::audio {

using core::Json;

// Parses a document; duplicate members anywhere fail.
Result<Json> parse_document(std::span<const std::uint8_t> bytes);

// The members of a record named `type` in declared order (null where absent), from the object or
// the array form. `required` lists which members must be present.
Result<std::vector<const Json*>> record_fields(const Json& value, std::string_view type,
                                               std::initializer_list<std::string_view> names,
                                               std::initializer_list<bool> required);

Result<float> read_f32(const Json& v, std::string_view field);
Result<std::uint64_t> read_u64(const Json& v, std::string_view field);
// Absent or null gives none.
Result<std::optional<std::string>> read_opt_string(const Json* v, std::string_view field);

}  // namespace dv::audio
