#include "media/decoder_factory.h"
#include "media/image_decoder.h"
#include "mov_builder.h"
#include "picture_util.h"
#include "video_corpus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace vh::test;
namespace fs = std::filesystem;

TEST(StillImage, PathRules) {
    struct Case {
        const char* path;
        bool still;
        const char* format;
    } cases[] = {{"/a/b.PNG", true, "PNG"},  {"x.Jpeg", true, "JPEG"}, {"x.jpg", true, "JPEG"},
                 {"x.bmp", true, "BMP"},     {"x.TGA", true, "TGA"},   {"x.gif", false, "image"},
                 {"/a/noext", false, "image"}, {"/a/.png", false, "image"}, {"..", false, "image"}};
    for (const Case& c : cases) {
        EXPECT_EQ(vh::is_still_image_path(c.path), c.still) << c.path;
        EXPECT_EQ(vh::still_format_name(vh::lowercase_extension(c.path)), c.format) << c.path;
    }
}

// A PNG made of its signature and IHDR alone: enough for the size check, nothing to decode.
std::vector<uint8_t> png_header(uint32_t w, uint32_t h) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put32(b, 13);
    append(b, std::string("IHDR"));
    put32(b, w);
    put32(b, h);
    b.insert(b.end(), {8, 6, 0, 0, 0});
    put32(b, 0); // CRC (not checked)
    return b;
}

TEST(StillImage, DecodesLikeFfmpeg) {
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    TempDir dir;
    struct Case {
        const char* name;
        const char* args; // ffmpeg output options
        int tolerance;
    } cases[] = {
        {"a.png", "-pix_fmt rgba", 0},      {"grey.png", "-pix_fmt gray", 0},
        {"rgb.png", "-pix_fmt rgb24", 0},   {"a.bmp", "-pix_fmt bgr24", 0},
        {"a.tga", "-pix_fmt bgra", 0},      {"a.jpg", "-pix_fmt yuvj444p -q:v 2", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        ASSERT_TRUE(ffmpeg("-f lavfi -i \"testsrc2=size=37x23,format=rgba,geq=r='r(X,Y)':g='g(X,Y)':"
                           "b='b(X,Y)':a='X*6'\" -frames:v 1 " + std::string(c.args) + " " + quoted(file)));
        ASSERT_TRUE(ffmpeg("-i " + quoted(file) + " -f rawvideo -pix_fmt rgba " + quoted(dir / "ref.rgba")));
        const auto ref = read_bytes(dir / "ref.rgba");

        auto dec = vh::make_video_decoder(file.string());
        std::string error;
        ASSERT_TRUE(dec->open(file.string(), error)) << error;
        const vh::VideoInfo& info = dec->info();
        EXPECT_EQ(info.width, 37);
        EXPECT_EQ(info.height, 23);
        EXPECT_TRUE(info.still);
        EXPECT_TRUE(info.playable);
        EXPECT_EQ(info.frame_bytes, 37u * 23u * 4u);
        vh::VideoFrame f;
        ASSERT_TRUE(dec->read(f));
        EXPECT_EQ(f.format, vh::PixelFormat::RGBA8);
        ASSERT_EQ(f.bytes.size(), ref.size());
        EXPECT_LE(max_difference(f.bytes, ref), c.tolerance);
        if (std::string(c.args).find("rgba") == std::string::npos &&
            std::string(c.args).find("bgra") == std::string::npos) {
            for (size_t i = 3; i < f.bytes.size(); i += 4) ASSERT_EQ(f.bytes[i], 255);
        }
    }
}

TEST(StillImage, DeliversOncePerSeek) {
    TempDir dir;
    const fs::path file = dir / "p.png";
    if (!have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc2=size=8x8 -frames:v 1 " + quoted(file)));
    vh::ImageDecoder dec;
    std::string error;
    ASSERT_TRUE(dec.open(file.string(), error));
    vh::VideoFrame a, b, c;
    ASSERT_TRUE(dec.read(a));
    EXPECT_FALSE(dec.read(b));
    EXPECT_TRUE(dec.seek(-3));
    ASSERT_TRUE(dec.read(c));
    EXPECT_GE(a.serial, 1073741824u);
    EXPECT_GT(c.serial, a.serial);
    EXPECT_EQ(a.bytes, c.bytes);
    EXPECT_EQ(c.time, 0);
    // A failed open leaves nothing to read or seek.
    EXPECT_FALSE(dec.open((dir / "none.png").string(), error));
    EXPECT_FALSE(dec.read(b));
    EXPECT_FALSE(dec.seek(0));
}

TEST(StillImage, Refusals) {
    TempDir dir;
    const auto path = [&](const char* n) { return (dir / n).string(); };
    write_bytes(dir / "empty.png", {});
    write_bytes(dir / "gif.png", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
    write_bytes(dir / "wide.png", png_header(16385, 1));
    write_bytes(dir / "none.png", png_header(0, 5));
    auto cut = png_header(4, 4); // a header with no image data
    write_bytes(dir / "cut.png", cut);
    ASSERT_EQ(mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.jpg");
    const std::string not_regular = "The file is not a regular file (a folder, pipe or device), so it is not read.";
    struct Case {
        std::string file;
        std::string message;
    } cases[] = {
        {path("missing.png"), "The file could not be opened."},
        {path("empty.png"), "The file is empty."},
        {path("gif.png"), "Not a picture Cuevane can read (unknown image type)."},
        {path("wide.png"), "The picture is 16385x1; Cuevane shows stills up to 16384 pixels a side."},
        {path("cut.png"), "The picture could not be decoded ("},
        {path("pipe.png"), not_regular},  // at once: nothing may wait for a writer
        {path("folder.jpg"), not_regular},
    };
    for (const Case& c : cases) {
        vh::ImageDecoder dec;
        std::string error;
        EXPECT_FALSE(dec.open(c.file, error)) << c.file;
        EXPECT_EQ(error.substr(0, c.message.size()), c.message) << c.file;
    }
    std::string error;
    vh::ImageDecoder dec;
    EXPECT_FALSE(dec.open(path("none.png"), error));
    EXPECT_FALSE(error.empty());
    vh::VideoInfo info;
    EXPECT_FALSE(vh::probe_video_file(path("pipe.png"), info, error));
    EXPECT_EQ(error, not_regular);
}

// A JPEG whose Huffman table declares 272 codes: the decoder must refuse it before stb_image's
// table builder writes past its arrays (ASan reports that write when the check is missing).
TEST(StillImage, RefusesAnOversizedJpegHuffmanTable) {
    std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC4};
    const int codes = 16 * 17;
    const int length = 2 + 17 + codes;
    jpeg.push_back(uint8_t(length >> 8));
    jpeg.push_back(uint8_t(length & 0xFF));
    jpeg.push_back(0x00); // DC table 0
    for (int i = 0; i < 16; ++i) jpeg.push_back(17);
    for (int i = 0; i < codes; ++i) jpeg.push_back(uint8_t(i));
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    vh::VideoInfo info;
    std::vector<uint8_t> picture;
    std::string error;
    EXPECT_FALSE(vh::decode_still_bytes(jpeg.data(), jpeg.size(), "bad.jpg", info, &picture, error));
    EXPECT_EQ(error, "Not a picture Cuevane can read (a JPEG Huffman table is damaged).");
}

// A PNG whose second data chunk claims 1.6 GB in a file of under 200 bytes: stb_image would
// allocate 2 GB for it before finding the bytes missing.
TEST(StillImage, RefusesAPngChunkLongerThanTheFile) {
    std::vector<uint8_t> png = png_header(8, 6);
    png.resize(8 + 8 + 13 + 4); // signature and the header chunk with its CRC
    const uint8_t data_chunk[] = {0, 0, 0, 4, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0x63, 0xf8, 1, 2, 3, 4};
    png.insert(png.end(), std::begin(data_chunk), std::end(data_chunk));
    const uint8_t huge_chunk[] = {0x65, 0x00, 0x00, 0x25, 'I', 'D', 'A', 'T', 0x78, 0x9c, 0x63};
    png.insert(png.end(), std::begin(huge_chunk), std::end(huge_chunk));
    png.resize(png.size() + 60, 0);
    vh::VideoInfo info;
    std::vector<uint8_t> picture;
    std::string error;
    EXPECT_FALSE(vh::decode_still_bytes(png.data(), png.size(), "bad.png", info, &picture, error));
    EXPECT_EQ(error, "Not a picture Cuevane can read (a PNG chunk is longer than the file).");
}

TEST(StillImage, ProbeAndFileSizeLimits) {
    TempDir dir;
    // The probe reads the size of a very large picture without decoding it.
    write_bytes(dir / "big.jpg", png_header(16384, 16384));
    vh::VideoInfo info;
    std::string error;
    ASSERT_TRUE(vh::probe_still((dir / "big.jpg").string(), info, error)) << error;
    EXPECT_EQ(info.width, 16384);
    EXPECT_EQ(info.height, 16384);
    EXPECT_EQ(info.codec, "JPEG"); // named by the file's name, not its contents
    EXPECT_TRUE(info.still);

    // Exactly 512 MiB is read (and then found not to be a picture); one byte more is refused.
    const fs::path at = dir / "at.png", over = dir / "over.png";
    write_bytes(at, png_header(4, 4));
    write_bytes(over, png_header(4, 4));
    ASSERT_EQ(::truncate(at.c_str(), 536870912), 0);
    ASSERT_EQ(::truncate(over.c_str(), 536870913), 0);
    EXPECT_FALSE(vh::probe_still(over.string(), info, error));
    EXPECT_EQ(error, "The file is over 512 MB, which is too large for a still image.");
    EXPECT_TRUE(vh::probe_still(at.string(), info, error)) << error; // the header is all it reads
}

} // namespace
