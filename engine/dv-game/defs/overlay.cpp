#include "dv-game/defs/overlay.hpp"

namespace dv::game::overlay {

Result<File> read_overlays(std::string_view text) { return read_text<File>(text); }

const File& overlays() {
    static const File file = read_compiled<File>(kDocument);
    return file;
}

}  // namespace dv::game::overlay
