#include "dv-session/flavour_run.hpp"

#include "dv-session/hooks.hpp"

namespace dv::session {

std::optional<LampPayload> flavour_step(FlavourState& state, double x, double z) {
    // Street flavour streaming (furniture, parking, crowds) is not in this build: a run covers the
    // focus and brings nothing back.
    (void)x;
    (void)z;
    state.runs += 1;
    return std::nullopt;
}

void flavour_worker_main(std::shared_ptr<FlavourState> state, double x, double z, core::Sender<FlavourReply> tx) {
    std::optional<LampPayload> payload = state ? flavour_step(*state, x, z) : std::nullopt;
    tx.send(FlavourReply{std::move(state), std::move(payload)});
}

bool start_flavour_run(Session& s, double x, double z, const ThreadSpawner& spawn) {
    if (!s.flavour_state || s.flavour_worker) return false;
    std::shared_ptr<FlavourState> state = std::move(s.flavour_state);
    auto [tx, rx] = core::channel<FlavourReply>();
    s.flavour_worker.emplace(std::move(rx));
    auto thread = spawn("dv-flavour", [state, x, z, tx]() mutable { flavour_worker_main(std::move(state), x, z, std::move(tx)); });
    if (thread) {
        thread->detach();
        return true;
    }
    session_log("dv-flavour: " + thread.error() + "; running the step here");
    flavour_worker_main(std::move(state), x, z, std::move(tx));
    return true;
}

std::optional<std::optional<LampPayload>> take_flavour_reply(Session& s) {
    if (!s.flavour_worker) return std::nullopt;
    auto reply = s.flavour_worker->try_recv();
    if (!reply) {
        if (reply.error() == core::RecvError::Empty) return std::nullopt;
        s.flavour_worker.reset();  // the worker died without its state: flavour ends for this session
        return std::optional<LampPayload>{};
    }
    s.flavour_worker.reset();
    s.flavour_state = std::move(reply->state);
    return std::move(reply->payload);
}

}  // namespace dv::session
