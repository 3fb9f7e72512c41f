#include "dv-data/furniture.hpp"

namespace dv::data::furniture {

Result<Doc> read_doc(std::string_view text) { return read_json_text<Doc>(text); }

bool is_no_tune(const TuneRaw& tune) {
    return tune.near == 0.0f && tune.far == 0.0f && tune.cull == 0.0f && tune.brk == 0.0f && !tune.topple;
}

}  // namespace dv::data::furniture
