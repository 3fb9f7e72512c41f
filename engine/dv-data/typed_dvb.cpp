#include "dv-data/typed_dvb.hpp"

namespace dv::data {

Result<RawWorld> read_raw_world_doc(TypedDocument doc) { return read_typed_counting<RawWorld>(std::move(doc)); }

Result<DvbChunk> read_dvb_chunk_doc(TypedDocument doc) { return read_typed_counting<DvbChunk>(std::move(doc)); }

Result<ditch::Doc> read_buildings_doc(TypedDocument doc) { return read_typed_counting<ditch::Doc>(std::move(doc)); }

}  // namespace dv::data
