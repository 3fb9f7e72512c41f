#include "dv-data/typed_dvb.hpp"

namespace dv::data {

int world_pack_field_id(std::string_view key) {
    const int i = identify_field<RawWorld>(key);
    return i < 0 ? static_cast<int>(field_count<RawWorld>) : i;
}

FieldOrKey TextureEntry::visit_field(std::string_view key) { return field_or_key<TextureEntry>(key); }

Result<RawWorld> read_raw_world_doc(TypedDocument doc) { return read_typed_counting<RawWorld>(std::move(doc)); }

Result<DvbChunk> read_dvb_chunk_doc(TypedDocument doc) { return read_typed_counting<DvbChunk>(std::move(doc)); }

Result<ditch::Doc> read_buildings_doc(TypedDocument doc) { return read_typed_counting<ditch::Doc>(std::move(doc)); }

}  // namespace dv::data
