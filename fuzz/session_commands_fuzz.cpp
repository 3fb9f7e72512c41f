// Arbitrary command texts into a session over the generated town, each followed by the status and
// diagnostics documents: nothing throws, crashes or writes a document that does not read back.
#include "dv-core/json_read.hpp"
#include "dv-session/hooks.hpp"
#include "dv-session/session.hpp"
#include "dv-session/tests/session_fixture.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

dv::session::Session* session() {
    static std::shared_ptr<dv::session::Session> s = [] {
        namespace t = dv::session::testing;
        dv::session::session_set_log_sink([](std::string_view) {});
        static const t::Gpu gpu = t::headless_gpu();
        auto made = t::make_session(gpu, t::core_world_store());
        return made ? *made : nullptr;
    }();
    return s.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    dv::session::Session* s = session();
    if (!s) std::abort();
    std::string_view all(reinterpret_cast<const char*>(data), size);
    // One command per line; the documents after the last.
    while (!all.empty()) {
        const auto nl = all.find('\n');
        (void)s->handle_command(all.substr(0, nl));
        all = nl == std::string_view::npos ? std::string_view{} : all.substr(nl + 1);
    }
    if (!dv::core::parse_json(s->status_text())) std::abort();
    if (!dv::core::parse_json(s->diag_json())) std::abort();
    (void)s->status_value();
    s->ui_events.clear();
    return 0;
}
