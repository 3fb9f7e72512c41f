#pragma once
// One street-flavour run off the frame thread: the session lends its flavour state to a
// "dv-flavour" worker and takes it back with the run's lamp payload. The worker holds only shared
// state and a channel, never the session, so a world reset may drop the session mid-run.
#include "dv-core/result.hpp"
#include "dv-session/session.hpp"

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace dv::session {

using ThreadSpawner = std::function<Result<std::thread>(std::string name, std::function<void()> body)>;

// One flavour step on the state at the focus; its lamp payload when it produced one.
std::optional<LampPayload> flavour_step(FlavourState& state, double x, double z);

// The worker's body: one step, then the state and payload back on the channel. A receiver that is
// gone drops both.
void flavour_worker_main(std::shared_ptr<FlavourState> state, double x, double z, core::Sender<FlavourReply> tx);

// Lends the session's flavour state to a new "dv-flavour" worker. When the thread cannot be
// started the step runs here instead, and its reply waits on the same channel. False when there is
// no state to lend (outside national mode, or a run already in flight).
bool start_flavour_run(Session& s, double x, double z, const ThreadSpawner& spawn);

// The finished run's lamp payload, with the state handed back to the session; none while the run
// is in flight. A worker that ended without replying leaves the session without flavour state.
std::optional<std::optional<LampPayload>> take_flavour_reply(Session& s);

}  // namespace dv::session
