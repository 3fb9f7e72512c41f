#include "dv-data/gz.hpp"

#include "dv-core/memtrack.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace dv::data {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes sample(std::size_t n, unsigned seed = 1) {
    // Compressible but not trivial: words from a small vocabulary.
    std::mt19937 rng(seed);
    static const char* words[] = {"road ", "canal ", "dike ", "polder ", "{\"$\":", "12.5,", "\n"};
    Bytes out;
    while (out.size() < n) {
        const char* w = words[rng() % 7];
        out.insert(out.end(), w, w + std::char_traits<char>::length(w));
    }
    out.resize(n);
    return out;
}

// maybe_gunzip and both inflaters behind it behave alike.
using Inflater = AssetResult<Bytes> (*)(std::span<const std::uint8_t>, std::uint64_t);
AssetResult<Bytes> via_maybe_gunzip(std::span<const std::uint8_t> in, std::uint64_t limit) {
    auto v = maybe_gunzip(in, limit);
    if (!v) return std::unexpected(v.error());
    return std::move(*v).into_vec();
}
const Inflater kInflaters[] = {via_maybe_gunzip, detail::gunzip_zlib, detail::gunzip_libdeflate};

TEST(Gz, PlainBytesPassThroughBorrowed) {
    for (const Bytes& in : {Bytes{}, Bytes{0x1F}, Bytes{0x1F, 0x8B}, Bytes{0x1F, 0x00, 0x08}, text_bytes("DVB1")}) {
        const auto got = maybe_gunzip(in);
        ASSERT_TRUE(got);
        EXPECT_FALSE(got->owned());
        EXPECT_EQ(got->bytes().data(), in.data());
        EXPECT_EQ(got->size(), in.size());
    }
}

TEST(Gz, RoundTripAtLevels) {
    for (int level : {0, 1, 6, 9})
        for (std::size_t n : {0u, 1u, 1000u, 300000u}) {
            const Bytes in = sample(n);
            const Bytes z = gzip_to_vec(in, level);
            ASSERT_GE(z.size(), 3u);
            EXPECT_EQ(z[0], 0x1F);
            EXPECT_EQ(z[1], 0x8B);
            EXPECT_EQ(z[2], 0x08);
            EXPECT_TRUE(maybe_gunzip(z)->owned());
            for (Inflater inflate : kInflaters) {
                const auto got = inflate(z, kInflateLimit);
                ASSERT_TRUE(got) << got.error().display();
                EXPECT_EQ(*got, in) << level << " " << n;
            }
        }
}

TEST(Gz, MembersBackToBackJoin) {
    const Bytes a = text_bytes("first member, "), b = sample(70000, 2);
    Bytes z = gzip_to_vec(a, 1);
    const Bytes zb = gzip_to_vec(b, 9);
    z.insert(z.end(), zb.begin(), zb.end());
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    for (Inflater inflate : kInflaters) {
        const auto got = inflate(z, kInflateLimit);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(*got, joined);
    }
}

TEST(Gz, CorruptInputFailsAsGzip) {
    const Bytes good = gzip_to_vec(sample(5000), 6);
    Bytes bad_crc = good;
    bad_crc.at(bad_crc.size() - 8) ^= 1;
    Bytes bad_len = good;
    bad_len.at(bad_len.size() - 1) ^= 1;
    Bytes garbage_after = good;
    garbage_after.push_back(0);
    garbage_after.push_back(0);
    const Bytes cases[] = {
        Bytes{0x1F, 0x8B, 0x00},                         // not a deflate member
        Bytes(good.begin(), good.end() - 1),             // ends inside the trailer
        Bytes(good.begin(), good.begin() + good.size() / 2),  // ends inside the data
        bad_crc, bad_len, garbage_after,
    };
    for (Inflater inflate : kInflaters)
        for (const Bytes& c : cases) {
            const auto got = inflate(c, kInflateLimit);
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error().kind, AssetError::Kind::Gzip) << got.error().display();
            EXPECT_FALSE(got.error().text.empty());
        }
}

TEST(Gz, InflatedSizeIsCapped) {
    // 4 MiB of zeros compress to a few KiB: a small bomb.
    const Bytes zeros(4u << 20, 0);
    const Bytes bomb = gzip_to_vec(zeros, 6);
    ASSERT_LT(bomb.size(), 16u << 10);

    for (Inflater inflate : kInflaters) {
        const auto capped = inflate(bomb, 1u << 20);
        ASSERT_FALSE(capped);
        EXPECT_EQ(capped.error(), AssetError::gzip("inflated size exceeds limit"));

        // The cap is inclusive: exactly the limit inflates.
        const auto exact = inflate(bomb, zeros.size());
        ASSERT_TRUE(exact);
        EXPECT_EQ(exact->size(), zeros.size());
        EXPECT_FALSE(inflate(bomb, zeros.size() - 1));
    }
}

// Members of 64 MiB of zeros each (64 KiB compressed): `count` of them make a small bomb.
Bytes zero_members(int count) {
    static const Bytes member = gzip_to_vec(Bytes(64u << 20, 0), 9);
    Bytes out;
    for (int i = 0; i < count; ++i) out.insert(out.end(), member.begin(), member.end());
    return out;
}

// The most the calling thread has held at once in `f` and in every earlier call (the tracker's
// peak only grows), counted in a category nothing else in this program uses: below a bound only
// if every call stayed below it.
template <class F>
std::uint64_t peak_while(F&& f) {
    const auto previous = core::memtrack_enter_category(core::MemCategory::Habitats);
    const auto before = core::memtrack_category(core::MemCategory::Habitats);
    f();
    const auto after = core::memtrack_category(core::MemCategory::Habitats);
    core::memtrack_restore_category(previous);
    return after.peak - before.live;
}

TEST(Gz, TrailerSizeIsNeverTrusted) {
    if (!core::memtrack_hook_installed()) GTEST_SKIP() << "allocations are not tracked in this build";
    // 1 MiB that does not compress and 16 MiB of zeros, whose trailer claims 1 GiB: the output
    // grows with the data, so the false size costs nothing before the check refuses it.
    Bytes plain(1u << 20);
    std::mt19937 rng(7);
    for (auto& b : plain) b = static_cast<std::uint8_t>(rng());
    plain.resize(plain.size() + (16u << 20), 0);
    Bytes z = gzip_to_vec(plain, 1);
    const std::uint32_t claimed = 1u << 30;
    std::memcpy(z.data() + z.size() - 4, &claimed, 4);
    for (Inflater inflate : kInflaters) {
        AssetResult<Bytes> got = Bytes{};
        const auto peak = peak_while([&] { got = inflate(z, kInflateLimit); });
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().kind, AssetError::Kind::Gzip);
        EXPECT_LT(peak, 96u << 20);
    }
}

TEST(Gz, StatedSizeIsOnlyAGuess) {
    // Whatever the last trailer states, the output is exactly the inflated data: a size too
    // small, too large, zero, or that of one member of several.
    const Bytes plain = sample(300000, 3);
    const Bytes z = gzip_to_vec(plain, 6);
    auto stating = [&](std::uint32_t size) {
        Bytes out = z;
        std::memcpy(out.data() + out.size() - 4, &size, 4);
        return out;
    };
    Bytes two = z;
    two.insert(two.end(), z.begin(), z.end());
    Bytes both = plain;
    both.insert(both.end(), plain.begin(), plain.end());
    const std::pair<Bytes, const Bytes*> cases[] = {
        {z, &plain}, {two, &both},
    };
    for (Inflater inflate : kInflaters) {
        for (const auto& [in, want] : cases) {
            const auto got = inflate(in, kInflateLimit);
            ASSERT_TRUE(got) << got.error().display();
            EXPECT_EQ(*got, *want);
        }
        // A wrong size fails the member's own check, as zlib finds it; never a padded output.
        for (std::uint32_t size : {0u, 10u, 299999u, 300001u, 4000000u}) {
            const auto got = inflate(stating(size), kInflateLimit);
            ASSERT_FALSE(got) << size;
            EXPECT_EQ(got.error().kind, AssetError::Kind::Gzip);
        }
    }
}

TEST(Gz, BombIsRefusedWithoutFillingTheCap) {
    if (!core::memtrack_hook_installed()) GTEST_SKIP() << "allocations are not tracked in this build";
    // 1088 MiB from 1.1 MB: the whole-buffer path refuses it at the 1 GiB cap with no more than
    // a fraction of that held.
    const Bytes bomb = zero_members(17);
    AssetResult<ByteView> got = ByteView::borrow({});
    const auto peak = peak_while([&] { got = maybe_gunzip(bomb); });
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), AssetError::gzip(std::string(kInflateLimitText)));
    EXPECT_LT(peak, 160u << 20);
    // A smaller cap given by the caller holds the same way.
    for (Inflater inflate : kInflaters) {
        AssetResult<Bytes> capped = Bytes{};
        const auto small_peak = peak_while([&] { capped = inflate(zero_members(3), 150u << 20); });
        ASSERT_FALSE(capped);
        EXPECT_EQ(capped.error(), AssetError::gzip(std::string(kInflateLimitText)));
        EXPECT_LT(small_peak, 160u << 20);
    }
    // Past the measuring size, output that fits is still inflated whole and exactly.
    const Bytes two = zero_members(2);
    for (Inflater inflate : kInflaters) {
        const auto got = inflate(two, kInflateLimit);
        ASSERT_TRUE(got) << got.error().display();
        EXPECT_EQ(got->size(), std::size_t{128} << 20);
        EXPECT_FALSE(inflate(two, (128u << 20) - 1));
    }
}

TEST(Gz, ReaderStopsAtItsLimit) {
    const Bytes z = zero_members(1);
    GzipReader reader(z, (64u << 20) - 1);
    std::vector<std::uint8_t> block(1u << 20);
    AssetResult<std::size_t> n = 0;
    std::uint64_t total = 0;
    while ((n = reader.read(block)) && *n > 0) total += *n;
    ASSERT_FALSE(n);
    EXPECT_EQ(n.error(), AssetError::gzip(std::string(kInflateLimitText)));
    EXPECT_LT(total, 64u << 20);
}

TEST(Gz, ReaderStreamsLikeWholeInflate) {
    const Bytes in = sample(200000, 3);
    Bytes z = gzip_to_vec(in, 1);
    const Bytes tail = gzip_to_vec(text_bytes("tail"), 1);
    z.insert(z.end(), tail.begin(), tail.end());

    GzipReader reader(z);
    Bytes got;
    std::uint8_t buf[777];
    for (;;) {
        auto n = reader.read(buf);
        ASSERT_TRUE(n) << n.error().display();
        if (*n == 0) break;
        got.insert(got.end(), buf, buf + *n);
    }
    Bytes expected = in;
    expected.insert(expected.end(), {'t', 'a', 'i', 'l'});
    EXPECT_EQ(got, expected);

    GzipReader exact(z);
    Bytes head(10);
    ASSERT_TRUE(exact.read_exact(head));
    EXPECT_EQ(head, Bytes(in.begin(), in.begin() + 10));
    Bytes too_much(expected.size());
    const auto r = exact.read_exact(too_much);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, AssetError::Kind::Gzip);
}

}  // namespace
}  // namespace dv::data
