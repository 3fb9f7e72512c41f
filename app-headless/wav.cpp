#include "wav.hpp"

#include <cstring>
#include <fstream>

namespace dv::headless {

namespace {
void put(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

bool write_wav_f32(const std::string& path, const std::vector<float>& samples, std::uint32_t rate) {
    const std::uint64_t data_bytes = samples.size() * 4;
    if (data_bytes > 0xFFFFFFFFull - 36) return false;
    std::string head = "RIFF";
    put(head, static_cast<std::uint32_t>(36 + data_bytes), 4);
    head += "WAVEfmt ";
    put(head, 16, 4);
    put(head, 3, 2);  // IEEE float
    put(head, 2, 2);
    put(head, rate, 4);
    put(head, rate * 8, 4);
    put(head, 8, 2);
    put(head, 32, 2);
    head += "data";
    put(head, static_cast<std::uint32_t>(data_bytes), 4);
    std::ofstream f(path, std::ios::binary);
    if (!f) return false;
    f.write(head.data(), static_cast<std::streamsize>(head.size()));
    for (float s : samples) {
        std::uint32_t bits;
        std::memcpy(&bits, &s, 4);
        std::string b;
        put(b, bits, 4);
        f.write(b.data(), 4);
    }
    return static_cast<bool>(f);
}

}  // namespace dv::headless
