#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/jpeg.hpp"
#include "support/temp_dir.hpp"

namespace kroa {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kW = 160, kH = 96;

// A picture with detail in every block, so that upsampling and a lost scan both show.
Bytes busy_bgrx(uint32_t w, uint32_t h) {
    Bytes f(std::size_t{w} * h * 4);
    uint32_t seed = 7;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint8_t* p = &f[(std::size_t{y} * w + x) * 4];
            p[0] = static_cast<uint8_t>(x * 3 + (seed >> 28));
            p[1] = static_cast<uint8_t>(y * 2 + ((x / 8) % 2) * 90);
            p[2] = static_cast<uint8_t>(255 - x - y + (seed >> 29));
            p[3] = 0;
        }
    return f;
}

// The reference: TurboJPEG's own compressor and decompressor (flags as given, quality 90).
Bytes tj_encode(uint32_t w, uint32_t h, int subsamp, int flags) {
    const Bytes pixels = busy_bgrx(w, h);
    tjhandle t = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(t, pixels.data(), static_cast<int>(w), static_cast<int>(w * 4), static_cast<int>(h),
                               TJPF_BGRX, &out, &size, subsamp, 90, flags);
    Bytes jpeg = rc == 0 ? Bytes(out, out + size) : Bytes{};
    tjFree(out);
    tjDestroy(t);
    return jpeg;
}

struct TjDecoded {
    Bytes bgra;
    bool warned = false;  // the library drew the picture but said something on the way
    std::string text;
};

TjDecoded tj_decode(const Bytes& jpeg, uint32_t w, uint32_t h) {
    TjDecoded d{Bytes(std::size_t{w} * h * 4), false, ""};
    tjhandle t = tjInitDecompress();
    if (tjDecompress2(t, jpeg.data(), jpeg.size(), d.bgra.data(), static_cast<int>(w), static_cast<int>(w * 4),
                      static_cast<int>(h), TJPF_BGRA, 0) != 0) {
        d.warned = tjGetErrorCode(t) == TJERR_WARNING;
        d.text = tjGetErrorStr2(t);
    }
    tjDestroy(t);
    return d;
}

// Offset of the header's first segment with this marker (the scan's own header included).
std::size_t segment_at(const Bytes& jpeg, uint8_t marker) {
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
        if (jpeg[i + 1] == marker) return i;
        if (jpeg[i + 1] == 0xDA) break;
        i += 2 + (std::size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    }
    ADD_FAILURE() << "no marker " << int{marker};
    return 0;
}

Bytes inserted(Bytes jpeg, std::size_t at, const Bytes& what) {
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), what.begin(), what.end());
    return jpeg;
}

Bytes erased(Bytes jpeg, std::size_t at, std::size_t n) {
    jpeg.erase(jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.begin() + static_cast<std::ptrdiff_t>(at + n));
    return jpeg;
}

Bytes with_byte(Bytes jpeg, std::size_t at, uint8_t v) {
    jpeg.at(at) = v;
    return jpeg;
}

Bytes file_bytes(const std::string& name) {
    const std::string s = test_support::read_file(std::string(KROA_TEST_DATA) + "/platform/" + name);
    return Bytes(s.begin(), s.end());
}

TEST(PlatformJpeg, DrawsTheSamePixelsAsTurboJpeg) {
    struct Case {
        const char* name;
        int subsamp;
        int flags;
    };
    const Case cases[] = {
        {"4:2:0", TJSAMP_420, 0},
        {"4:2:2", TJSAMP_422, 0},
        {"4:4:4", TJSAMP_444, 0},
        {"grey", TJSAMP_GRAY, 0},
        {"progressive 4:2:0", TJSAMP_420, TJFLAG_PROGRESSIVE},
    };
    JpegDecoder decoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = tj_encode(kW, kH, c.subsamp, c.flags);
        ASSERT_FALSE(jpeg.empty());
        const TjDecoded reference = tj_decode(jpeg, kW, kH);
        ASSERT_EQ(reference.text, "");
        Bytes bgra(std::size_t{kW} * kH * 4, 7);
        const Status drawn = decoder.decode(jpeg, kW, kH, bgra);
        ASSERT_TRUE(drawn.ok()) << drawn.error();
        EXPECT_TRUE(bgra == reference.bgra);
    }
}

// Each frame is decoded by one decoder, after `before` when a case has one; right after it
// the same decoder must draw a clean frame as if nothing had come before.
TEST(PlatformJpeg, AFrameCountsOnlyWhenNoPictureDataWasLost) {
    const Bytes clean = tj_encode(kW, kH, TJSAMP_420, 0);
    ASSERT_FALSE(clean.empty());
    const Bytes reference = tj_decode(clean, kW, kH).bgra;
    const std::size_t eoi = clean.size() - 2, sos = segment_at(clean, 0xDA), app0 = segment_at(clean, 0xE0);
    ASSERT_EQ(clean[eoi + 1], 0xD9);
    const Bytes padded_end = inserted(clean, eoi, Bytes(64, 0));
    const Bytes padded_head = inserted(clean, sos, Bytes(16, 0x20));
    // The first component's tables byte in the scan's header: AC table 10, which no frame has.
    const Bytes undefined_table = with_byte(clean, sos + 6, 0x0A);
    ASSERT_EQ(clean[sos + 5], 1) << "the scan's first component";
    // The JFIF segment traded for an Adobe one (version 100, transform 7).
    const Bytes adobe = inserted(erased(clean, app0, 18),
                                 app0, {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 7});
    const Bytes issue = file_bytes("mjpeg_undefined_huffman_table.jpg");

    struct Case {
        const char* name;
        std::optional<Bytes> before;
        Bytes frame;
        uint32_t w, h;  // the picture's own size
        // Part of TurboJPEG's word on the frame: its first warning, or the error it stopped
        // at (empty: nothing), so that each frame is known to be what its name says.
        std::string library_says;
        std::string error;  // empty: drawn, and the same as the clean frame
        uint32_t asked_h = 0;  // the height the camera said (0: the picture's own)
    };
    const Case cases[] = {
        {"clean", {}, clean, kW, kH, "", ""},
        {"zeros between the scan and its end", {}, padded_end, kW, kH,
         "extraneous bytes before marker 0xd9", ""},
        {"junk before the scan", {}, padded_head, kW, kH,
         "Corrupt JPEG data: 16 extraneous bytes before marker 0xda", ""},
        {"unknown JFIF revision", {}, with_byte(clean, app0 + 9, 2), kW, kH,
         "Warning: unknown JFIF revision number 2.01", ""},
        {"unknown Adobe transform", {}, adobe, kW, kH, "Unknown Adobe color transform code 7", ""},
        {"the camera's frame that drew nothing", {}, issue, 160, 90, "Huffman table 0x0a was not defined",
         "jpeg|Invalid SOS parameters for sequential JPEG"},
        {"the same after a padded frame", padded_end, issue, 160, 90, "Huffman table 0x0a was not defined",
         "jpeg|Invalid SOS parameters for sequential JPEG"},
        {"cut short: 300 bytes and the end missing", {}, Bytes(clean.begin(), clean.end() - 302), kW, kH,
         "Premature end of JPEG file", "jpeg|Premature end of JPEG file"},
        {"300 bytes missing before the end", {}, erased(clean, eoi - 300, 300), kW, kH,
         "Corrupt JPEG data: premature end of data segment", "jpeg|Corrupt JPEG data: premature end of data segment"},
        {"junk before the scan, then an undefined Huffman table", {}, inserted(undefined_table, sos, Bytes(16, 0x20)),
         kW, kH, "Huffman table 0x0a was not defined", "jpeg|Huffman table 0x0a was not defined"},
        {"an undefined Huffman table after a padded frame", padded_end, undefined_table, kW, kH,
         "Huffman table 0x0a was not defined", "jpeg|Huffman table 0x0a was not defined"},
        {"only the start", {}, Bytes(clean.begin(), clean.begin() + 20), kW, kH, "JPEG datastream contains no image",
         "jpeg|Premature end of JPEG file"},
        {"another size", {}, clean, kW, kH, "", "jpeg|marime 160x96", 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string says = tj_decode(c.frame, c.w, c.h).text;
        EXPECT_TRUE(c.library_says.empty() ? says.empty() : says.find(c.library_says) != std::string::npos) << says;
        JpegDecoder decoder;
        Bytes bgra(std::size_t{kW} * kH * 4);  // room for every case
        if (c.before) {
            ASSERT_TRUE(decoder.decode(*c.before, kW, kH, bgra).ok());
        }
        const Status drawn = decoder.decode(c.frame, c.w, c.asked_h != 0 ? c.asked_h : c.h, bgra);
        if (c.error.empty()) {
            EXPECT_TRUE(drawn.ok()) << drawn.error();
            EXPECT_TRUE(bgra == reference);
        } else {
            EXPECT_EQ(drawn.ok() ? "drawn" : drawn.error(), c.error);
        }
        Bytes next(std::size_t{kW} * kH * 4);
        const Status again = decoder.decode(clean, kW, kH, next);
        EXPECT_TRUE(again.ok()) << again.error();
        EXPECT_TRUE(next == reference) << "the next frame is drawn whole";
    }
}

}  // namespace
}  // namespace kroa
