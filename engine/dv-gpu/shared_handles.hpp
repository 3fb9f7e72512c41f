#pragma once
// The process's table of shared-frame handles. A handle stands for a texture or a fence that one
// device made shareable; any device in the process, of any instance, opens it by number, as the
// operating system's own handles would be opened by a second device of the host application.
#include "dv-gpu/gpu.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace dv::gpu {

struct SharedHandleTable {
    std::mutex mutex;
    std::map<std::uint64_t, std::weak_ptr<TextureObj>> textures;
    std::map<std::uint64_t, std::uint64_t> fences;  // handle -> last signalled value
    std::uint64_t next_handle = 1;
};

// The one table of this process (handles are unique across instances).
SharedHandleTable& shared_handle_table();

}  // namespace dv::gpu
