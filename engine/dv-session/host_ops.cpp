#include "dv-session/session.hpp"

namespace dv::session {

std::string Session::device_lost_text() const {
    std::lock_guard lock(gpu_error->mutex);
    return gpu_error->text.value_or(std::string());
}

}  // namespace dv::session
