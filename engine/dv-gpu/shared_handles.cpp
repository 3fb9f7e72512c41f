#include "dv-gpu/shared_handles.hpp"

namespace dv::gpu {

SharedHandleTable& shared_handle_table() {
    static SharedHandleTable table;
    return table;
}

}  // namespace dv::gpu
