#include "dv-data/typed_pack.hpp"

namespace dv::data {

FieldOrKey RawVehicle::visit_field(std::string_view key) { return field_or_key<RawVehicle>(key); }

Result<PackChunk> read_pack_chunk_shared(const TypedDocument& doc) { return read_typed_shared<PackChunk>(doc); }

Result<RawVehicle> read_raw_vehicle_shared(const TypedDocument& doc) { return read_typed_shared<RawVehicle>(doc); }

}  // namespace dv::data
