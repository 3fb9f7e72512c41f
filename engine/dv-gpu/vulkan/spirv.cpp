#include "dv-gpu/vulkan/spirv.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

extern char** environ;

namespace dv::gpu {

namespace {

std::string shortest(double v) {
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    return ec == std::errc() ? std::string(buf.data(), end) : std::string("0");
}

// A WGSL expression of the override's type for a pipeline value, converted as WebGPU converts it.
Result<std::string> literal(const ShaderOverride& o, double v) {
    const std::string bad = "Pipeline overridable constant \"" + o.name + "\" has a value (" + shortest(v) +
                            ") that does not fit its type " + (o.type.empty() ? "" : o.type) + ".";
    if (!std::isfinite(v)) return fail(bad);
    if (o.type == "bool") return std::string(v != 0.0 ? "true" : "false");
    if (o.type == "u32" || o.type == "i32") {
        const double t = std::trunc(v);
        const double lo = o.type == "u32" ? 0.0 : -2147483648.0;
        const double hi = o.type == "u32" ? 4294967295.0 : 2147483647.0;
        if (t < lo || t > hi) return fail(bad);
        return o.type + "(" + shortest(t) + ")";
    }
    if (o.type == "f32") {
        if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) return fail(bad);
        return "f32(" + shortest(static_cast<double>(static_cast<float>(v))) + ")";
    }
    if (o.type == "f16") return "f16(" + shortest(v) + ")";
    return shortest(v);  // no type named: the abstract value
}

}  // namespace

Result<std::string> apply_overrides(const std::string& wgsl, const ShaderReflection& reflection,
                                    const std::vector<ConstantEntry>& constants) {
    std::vector<const ShaderOverride*> order;
    for (const ShaderOverride& o : reflection.overrides) order.push_back(&o);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->begin < b->begin; });
    std::string out;
    std::size_t at = 0;
    for (const ShaderOverride* o : order) {
        if (o->begin < at || o->keyword_end > o->end || o->end > wgsl.size())
            return fail("wgsl: override \"" + o->name + "\" out of place in the text");
        out.append(wgsl, at, o->begin - at);
        // The last value given for a name wins, as with a record of constants.
        const ConstantEntry* given = nullptr;
        for (const ConstantEntry& c : constants)
            if (c.key == o->name) given = &c;
        if (given) {
            auto lit = literal(*o, given->value);
            if (!lit) return fail(lit.error());
            out += "const " + o->name + (o->type.empty() ? "" : ": " + o->type) + " = " + *lit + ";";
        } else if (o->has_default) {
            // Attributes such as @id go; the rest of the declaration stays as written.
            out += "const";
            out.append(wgsl, o->keyword_end, o->end - o->keyword_end);
        } else {
            return fail("Pipeline overridable constant \"" + o->name + "\" is not set and has no default.");
        }
        at = o->end;
    }
    out.append(wgsl, at, std::string::npos);
    return out;
}

Result<std::vector<std::uint32_t>> run_wgsl_translator(const std::string& script, const std::string& wgsl) {
    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0) return fail("wgsl translator: no pipe");
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]);
        return fail("wgsl translator: no pipe");
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        return fail("wgsl translator: no pipe");
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // The script's path goes as one argument: no shell ever reads it.
    std::string node = "node";
    std::vector<char*> argv{node.data(), const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "node", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]), close(out[1]), close(err[1]);
    if (rc != 0) {
        close(in[1]), close(out[0]), close(err[0]);
        return fail("wgsl translator: cannot run node: " + std::string(std::strerror(rc)));
    }
    // A helper that exits before reading its input must not end this process with SIGPIPE: the
    // signal is held for this thread while writing, and a pending one taken back afterwards.
    sigset_t pipe_only, before;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
    // Write, read and read errors together, so that no pipe fills while another is waited on.
    std::string spirv, report;
    std::size_t written = 0;
    int fds[3] = {in[1], out[0], err[0]};
    if (wgsl.empty()) close(fds[0]), fds[0] = -1;
    while (fds[0] >= 0 || fds[1] >= 0 || fds[2] >= 0) {
        pollfd p[3];
        for (int i = 0; i < 3; ++i) p[i] = {fds[i], static_cast<short>(i == 0 ? POLLOUT : POLLIN), 0};
        if (poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0] >= 0 && (p[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = (p[0].revents & POLLOUT) ? write(fds[0], wgsl.data() + written, wgsl.size() - written) : -1;
            if (n > 0) written += static_cast<std::size_t>(n);
            if (n <= 0 || written == wgsl.size()) close(fds[0]), fds[0] = -1;
        }
        for (int i = 1; i < 3; ++i) {
            if (fds[i] < 0 || !(p[i].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            char buf[65536];
            const ssize_t n = read(fds[i], buf, sizeof buf);
            if (n > 0) (i == 1 ? spirv : report).append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR) close(fds[i]), fds[i] = -1;
        }
    }
    for (int fd : fds)
        if (fd >= 0) close(fd);
    sigpending(&pending);
    if (!was_pending && sigismember(&pending, SIGPIPE) == 1) {
        const timespec none{0, 0};
        sigtimedwait(&pipe_only, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        while (!report.empty() && (report.back() == '\n' || report.back() == ' ')) report.pop_back();
        return fail("wgsl translator: " + (report.empty() ? std::string("failed") : report));
    }
    constexpr std::uint32_t kSpirvMagic = 0x07230203;
    if (spirv.size() < 20 || spirv.size() % 4 != 0) return fail("wgsl translator: no SPIR-V in its output");
    std::vector<std::uint32_t> words(spirv.size() / 4);
    std::memcpy(words.data(), spirv.data(), spirv.size());
    if (words[0] != kSpirvMagic) return fail("wgsl translator: no SPIR-V in its output");
    return words;
}

Result<std::vector<std::uint32_t>> SpirvCache::translate(const std::string& wgsl) {
    {
        std::lock_guard lock(mutex_);
        if (auto it = done_.find(wgsl); it != done_.end()) return it->second;
    }
    // Translated outside the lock: two threads may both translate one text, which costs time only.
    auto words = run_wgsl_translator(script_, wgsl);
    if (!words) return words;
    std::lock_guard lock(mutex_);
    done_.emplace(wgsl, *words);
    return words;
}

std::size_t SpirvCache::size() const {
    std::lock_guard lock(mutex_);
    return done_.size();
}

}  // namespace dv::gpu
