#include "dv-session/session.hpp"

namespace dv::session {

Session::Session(game::Game g, std::unique_ptr<render::Renderer> r) : game(std::move(g)), renderer(std::move(r)) {
    audio_sources.reserve(8);
}

Session::~Session() = default;

}  // namespace dv::session
