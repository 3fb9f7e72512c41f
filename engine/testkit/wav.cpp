#include "testkit/wav.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace dv::testkit {

namespace {
void put_u16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put_u32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

int run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", 1, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

std::vector<std::uint8_t> fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
    std::vector<std::uint8_t> b;
    const std::uint32_t block = static_cast<std::uint32_t>(channels) * ((bits + 7u) / 8u);
    put_u16(b, tag);
    put_u16(b, channels);
    put_u32(b, rate);
    put_u32(b, rate * block);
    put_u16(b, static_cast<std::uint16_t>(block));
    put_u16(b, bits);
    return b;
}

std::vector<std::uint8_t> riff_wave(const std::vector<WavChunk>& chunks) {
    std::vector<std::uint8_t> body = {'W', 'A', 'V', 'E'};
    for (const WavChunk& c : chunks) {
        body.insert(body.end(), c.id.begin(), c.id.begin() + 4);
        put_u32(body, c.declared_size.value_or(static_cast<std::uint32_t>(c.body.size())));
        body.insert(body.end(), c.body.begin(), c.body.end());
        if (c.body.size() & 1) body.push_back(0);
    }
    std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
    put_u32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::vector<std::uint8_t> wav_pcm16(std::uint32_t rate, std::uint16_t channels, std::span<const std::int16_t> samples) {
    std::vector<std::uint8_t> data;
    for (std::int16_t s : samples) put_u16(data, static_cast<std::uint16_t>(s));
    return riff_wave({{"fmt ", fmt_body(1, channels, rate, 16), {}}, {"data", data, {}}});
}

bool sox_available() {
    static const bool ok = run({"sox", "--version"}) == 0;
    return ok;
}

std::optional<std::vector<std::uint8_t>> sox_wav(const std::vector<std::string>& args) {
    char path[] = "/tmp/dv-sox-XXXXXX.wav";
    const int fd = mkstemps(path, 4);
    if (fd < 0) return std::nullopt;
    close(fd);
    std::vector<std::string> argv = {"sox"};
    for (const auto& a : args) argv.push_back(a == "OUT" ? std::string(path) : a);
    std::optional<std::vector<std::uint8_t>> out;
    if (run(argv) == 0) {
        std::ifstream f(path, std::ios::binary);
        out = std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    std::remove(path);
    return out;
}

}  // namespace dv::testkit
