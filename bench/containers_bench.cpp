// The byte layers of chunk-sized containers: a gzip-compressed pack and a gzip-compressed dvb
// file of a few MB with meshes in every codec. Each benchmark reports the input rate and the
// share of its time that inflating takes (measured in the same run).
#include "dv-data/dvb_buffers.hpp"
#include "dv-data/dvb_container.hpp"
#include "dv-data/gz.hpp"
#include "dv-data/pack.hpp"
#include "testkit/dvb_writer.hpp"
#include "testkit/pack_writer.hpp"

#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// One mesh: a terrain-like grid with f32 positions (12 bytes) and triangle indices.
struct Mesh {
    Bytes positions;
    std::vector<std::uint32_t> indices;
    std::size_t vertex_count = 0;
};

Mesh grid_mesh(unsigned n, float phase) {
    Mesh m;
    m.vertex_count = std::size_t(n + 1) * (n + 1);
    m.positions.resize(m.vertex_count * 12);
    for (unsigned z = 0; z <= n; ++z)
        for (unsigned x = 0; x <= n; ++x) {
            const float p[3] = {float(x), std::sin(float(x) * 0.2f + phase) * std::cos(float(z) * 0.1f), float(z)};
            std::memcpy(m.positions.data() + (z * (n + 1) + x) * 12, p, 12);
        }
    for (unsigned z = 0; z < n; ++z)
        for (unsigned x = 0; x < n; ++x) {
            const std::uint32_t a = z * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
            m.indices.insert(m.indices.end(), {a, b, c, b, d, c});
        }
    meshopt_optimizeVertexCache(m.indices.data(), m.indices.data(), m.indices.size(), m.vertex_count);
    return m;
}

Bytes encode_vertices(const Mesh& m) {
    meshopt_encodeVertexVersion(0);
    Bytes b(meshopt_encodeVertexBufferBound(m.vertex_count, 12));
    b.resize(meshopt_encodeVertexBuffer(b.data(), b.size(), m.positions.data(), m.vertex_count, 12));
    return b;
}

Bytes encode_sequence(const Mesh& m) {
    Bytes b(meshopt_encodeIndexSequenceBound(m.indices.size(), m.vertex_count));
    b.resize(meshopt_encodeIndexSequence(b.data(), b.size(), m.indices.data(), m.indices.size()));
    return b;
}

Bytes encode_triangles(const Mesh& m) {
    meshopt_encodeIndexVersion(1);
    Bytes b(meshopt_encodeIndexBufferBound(m.indices.size(), m.vertex_count));
    b.resize(meshopt_encodeIndexBuffer(b.data(), b.size(), m.indices.data(), m.indices.size()));
    return b;
}

Bytes raw_indices(const Mesh& m) {
    Bytes b(m.indices.size() * 4);
    std::memcpy(b.data(), m.indices.data(), b.size());
    return b;
}

// Twelve meshes of 65 × 65 to 120 × 120 cells, alternating raw and encoded buffers, and a large
// building list in the header: about 4 MB inflated.
struct Chunk {
    Bytes pack_gz;
    Bytes dvb_gz;
    std::size_t pack_size = 0;
    std::size_t dvb_size = 0;
    // The dvb buffer table, as the header reader would give it.
    struct Entry {
        dv::data::DvbBufferRange range;
        dv::data::DvbBufferCodec codec;
    };
    std::vector<Entry> dvb_entries;
};

std::string buildings_json() {
    std::string s = "[";
    for (int i = 0; i < 4000; ++i)
        s += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"h\":" + std::to_string(3 + i % 17) +
             ".5,\"p\":[" + std::to_string(i % 97) + ".25," + std::to_string(i % 89) + ".75]}";
    return s + "]";
}

const Chunk& chunk() {
    static const Chunk c = [] {
        Chunk c;
        std::string pack_header = "{\"key\":\"12_7\",\"buildings\":" + buildings_json() + ",\"meshes\":[";
        std::string dvb_buffers = "[";
        Bytes area;
        dv::testkit::DvbBinary binary;
        auto pack_add = [&](const Bytes& b) {
            while (area.size() % 4) area.push_back(0);
            const std::size_t at = area.size();
            area.insert(area.end(), b.begin(), b.end());
            return at;
        };
        for (int k = 0; k < 12; ++k) {
            const Mesh m = grid_mesh(65 + 5 * unsigned(k), float(k));
            const bool encoded = k % 2 == 1;
            const Bytes pos = encoded ? encode_vertices(m) : m.positions;
            const Bytes idx = encoded ? encode_sequence(m) : raw_indices(m);
            const std::size_t pos_at = pack_add(pos), idx_at = pack_add(idx);
            const std::string vc = std::to_string(m.vertex_count), ic = std::to_string(m.indices.size());
            pack_header += std::string(k ? "," : "") + "{\"material\":" + std::to_string(k) + ",\"geometry\":{\"attributes\":{\"position\":{\"array\":";
            pack_header += encoded ? "{\"$buffer\":" + std::to_string(pos_at) + ",\"type\":\"Float32Array\",\"length\":" +
                                         std::to_string(m.vertex_count * 3) + ",\"mode\":\"vertex\",\"bytes\":" +
                                         std::to_string(pos.size()) + ",\"count\":" + vc + ",\"stride\":12}"
                                   : "{\"$buffer\":" + std::to_string(pos_at) + ",\"type\":\"Float32Array\",\"length\":" +
                                         std::to_string(m.vertex_count * 3) + "}";
            pack_header += ",\"size\":3}},\"index\":";
            pack_header += encoded ? "{\"$buffer\":" + std::to_string(idx_at) + ",\"type\":\"Uint32Array\",\"length\":" + ic +
                                         ",\"mode\":\"index\",\"bytes\":" + std::to_string(idx.size()) + ",\"count\":" + ic +
                                         ",\"stride\":4}"
                                   : "{\"$buffer\":" + std::to_string(idx_at) + ",\"type\":\"Uint32Array\",\"length\":" + ic + "}";
            pack_header += "}}";

            // dvb: positions raw or "vertex", indices "tri".
            const Bytes tri = encode_triangles(m);
            const std::uint64_t po = binary.add(pos, 16), io = binary.add(tri, 16);
            Chunk::Entry pe{{po, pos.size()}, {{dv::data::ElemType::F32, 3, m.vertex_count, dv::data::ElemType::F32, 3}, std::nullopt, 12, 0, nullptr}};
            if (encoded) pe.codec.mode = "vertex";
            Chunk::Entry ie{{io, tri.size()}, {{dv::data::ElemType::U32, 3, m.indices.size() / 3, dv::data::ElemType::U32, 3}, "tri", 0, 0, nullptr}};
            c.dvb_entries.push_back(pe);
            c.dvb_entries.push_back(ie);
        }
        pack_header += "]}";
        const Bytes pack = dv::testkit::pack_file(pack_header, area);
        c.pack_size = pack.size();
        c.pack_gz = dv::data::gzip_to_vec(pack, 6);
        const Bytes dvb = dv::testkit::dvb_file("DVB2", "{\"doc\":{\"buildings\":" + buildings_json() + "},\"buffers\":[]}",
                                            binary.bytes);
        c.dvb_size = dvb.size();
        c.dvb_gz = dv::data::gzip_to_vec(dvb, 6);
        return c;
    }();
    return c;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void report(benchmark::State& state, std::size_t input, double total, double inflate) {
    state.counters["input_MBps"] = double(input) * double(state.iterations()) / total / 1e6;
    state.counters["inflate_share"] = inflate / total;
}

void BM_pack_chunk(benchmark::State& state) {
    const Chunk& c = chunk();
    double total = 0, inflate = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto plain = dv::data::maybe_gunzip(c.pack_gz);
        const auto t1 = Clock::now();
        std::size_t arrays = 0;
        auto doc = dv::data::read_pack_parts(plain->bytes(), [&](dv::data::ElemType, std::span<const std::uint8_t> b) {
            arrays += b.size();
        });
        benchmark::DoNotOptimize(doc);
        const auto t2 = Clock::now();
        inflate += seconds(t1 - t0);
        total += seconds(t2 - t0);
    }
    report(state, c.pack_gz.size(), total, inflate);
    state.counters["inflated_MB"] = double(c.pack_size) / 1e6;
}
BENCHMARK(BM_pack_chunk)->Unit(benchmark::kMillisecond);

// The dvb byte layer of a compressed chunk read with a profile: one pass over the stream, every
// buffer decoded by its codec. The inflate share is measured by a pass that only reads.
void BM_dvb_chunk_streamed(benchmark::State& state) {
    const Chunk& c = chunk();
    double total = 0, inflate = 0;
    const dv::data::DvbEarlierArrays none{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            dv::data::DvbStream stream(c.dvb_gz);
            auto block = dv::data::dvb_header_limit_check(stream);
            auto layout = dv::data::read_dvb_layout(*block);
            auto source = dv::data::DvbBufferSource::streamed(stream, layout->binary_offset);
            for (const auto& e : c.dvb_entries) {
                auto stored = source.read(e.range);
                auto decoded = dv::data::decode_dvb_buffer(*stored, e.codec, none);
                benchmark::DoNotOptimize(decoded);
            }
            benchmark::DoNotOptimize(source.finish());
        }
        const auto t1 = Clock::now();
        {
            dv::data::DvbStream stream(c.dvb_gz);
            benchmark::DoNotOptimize(dv::data::dvb_header_limit_check(stream));
            benchmark::DoNotOptimize(dv::data::drain_dvb_stream(stream));
        }
        const auto t2 = Clock::now();
        total += seconds(t1 - t0);
        inflate += seconds(t2 - t1);
    }
    report(state, c.dvb_gz.size(), total, inflate);
    state.counters["inflated_MB"] = double(c.dvb_size) / 1e6;
}
BENCHMARK(BM_dvb_chunk_streamed)->Unit(benchmark::kMillisecond);

}  // namespace
