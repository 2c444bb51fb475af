#include "interpreter/native_functions/crypto/stream_aead.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zorv {
namespace {

using Bytes = std::vector<char>;

// Frame boundaries of a 10000-byte input sealed in 4096-byte chunks.
constexpr size_t kFrame0 = 21, kFrame1 = 4142, kFrame2 = 8263, kFinal = 10096, kEnd = 10121;

class StreamAeadTamper : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorv-aead-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        Bytes plain(10000);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 13);
        write(dir_ + "/plain", plain);
        auto sealed = encrypt_stream_aead_file(dir_ + "/plain", dir_ + "/sealed", "key", 4096);
        ASSERT_TRUE(sealed) << sealed.error();
        ASSERT_EQ(sealed->bytes_out, static_cast<int64_t>(kEnd));
        sealed_ = read(dir_ + "/sealed");
    }

    void TearDown() override {
        for (const std::string& name : names()) ::unlink((dir_ + "/" + name).c_str());
        ::rmdir(dir_.c_str());
    }

    static void write(const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        DIR* d = ::opendir(dir_.c_str());
        while (dirent* entry = d ? ::readdir(d) : nullptr) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") out.push_back(name);
        }
        if (d) ::closedir(d);
        return out;
    }

    // Decrypts a damaged copy: the message, after checking that nothing was
    // published and no temporary file stayed behind.
    std::string refusal(const Bytes& damaged) {
        write(dir_ + "/damaged", damaged);
        auto opened = decrypt_stream_aead_file(dir_ + "/damaged", dir_ + "/out", "key");
        if (opened) {
            ::unlink((dir_ + "/out").c_str());
            return "decrypted";
        }
        EXPECT_EQ(names().size(), 3u) << "output or temporary file left behind";
        return opened.error();
    }

    Bytes flipped(size_t offset, char mask = 0x01) const {
        Bytes copy = sealed_;
        copy[offset] = static_cast<char>(copy[offset] ^ mask);
        return copy;
    }

    std::string dir_;
    Bytes sealed_;
};

std::string auth_failed(int frame) { return "Stream AEAD authentication failed at frame " + std::to_string(frame); }

TEST_F(StreamAeadTamper, TheUntouchedFileDecrypts) {
    EXPECT_EQ(refusal(sealed_), "decrypted");
}

TEST_F(StreamAeadTamper, FlippedBytes) {
    struct Case {
        size_t offset;
        char mask;
        std::string message;
    };
    const std::string order = "Invalid stream AEAD frame order: expected 0, got ";
    const Case cases[] = {
        {0, 0x01, "Invalid stream AEAD magic"},
        {8, 0x01, "Invalid stream AEAD magic"},
        {9, 0x01, auth_failed(0)},                        // nonce prefix
        {19, 0x20, auth_failed(0)},                       // chunk size 4096 -> 12288
        {19, 0x10, "Invalid stream AEAD chunk size"},     // 4096 -> 0
        {kFrame0, 0x01, "Invalid stream AEAD final frame length"},  // kind 1 -> 0
        {kFrame0, 0x02, "Invalid stream AEAD frame type"},          // kind 1 -> 3
        {kFrame0 + 4, 0x01, order + "1"},
        {kFrame0 + 7, 0x20, "Stream AEAD frame exceeds declared chunk size"},
        {kFrame0 + 7, 0x10, auth_failed(0)},              // length 4096 -> 0
        {kFrame0 + 9, 0x01, auth_failed(0)},              // ciphertext
        {kFrame1 - 1, 0x01, auth_failed(0)},              // tag
        {kFrame1 + 100, 0x01, auth_failed(1)},
        {kFinal - 1, 0x01, auth_failed(2)},
        {kFinal, 0x01, auth_failed(3)},                   // the final frame posing as data
        {kFinal + 4, 0x01, "Invalid stream AEAD frame order: expected 3, got 2"},
        {kEnd - 1, 0x01, auth_failed(3)},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(flipped(c.offset, c.mask)), c.message) << "offset " << c.offset;
}

TEST_F(StreamAeadTamper, CutsAtEachBoundaryAndInside) {
    struct Case {
        size_t size;
        std::string message;
    };
    const std::string before_final = "Truncated stream AEAD input before authenticated final frame";
    const std::string inside = "Truncated stream AEAD frame ciphertext";
    const Case cases[] = {
        {0, "Invalid or truncated stream AEAD header: failed to fill whole buffer"},
        {20, "Invalid or truncated stream AEAD header: failed to fill whole buffer"},
        {kFrame0, before_final}, {kFrame0 + 5, before_final}, {kFrame0 + 9, inside},
        {kFrame1, before_final}, {kFrame2 - 1, inside}, {kFrame2, before_final},
        {kFinal, before_final}, {kFinal + 9, inside}, {kEnd - 1, inside},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refusal(Bytes(sealed_.begin(), sealed_.begin() + static_cast<std::ptrdiff_t>(c.size))), c.message)
            << "size " << c.size;
    }
    Bytes longer = sealed_;
    longer.push_back('\0');
    EXPECT_EQ(refusal(longer), "Trailing bytes after stream AEAD final frame");
}

TEST_F(StreamAeadTamper, ReorderedDroppedAndRepeatedFrames) {
    auto piece = [&](size_t from, size_t to) { return Bytes(sealed_.begin() + from, sealed_.begin() + to); };
    auto join = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    Bytes header = piece(0, kFrame0), f0 = piece(kFrame0, kFrame1), f1 = piece(kFrame1, kFrame2);
    Bytes f2 = piece(kFrame2, kFinal), final_frame = piece(kFinal, kEnd);
    EXPECT_EQ(refusal(join({header, f1, f0, f2, final_frame})), "Invalid stream AEAD frame order: expected 0, got 1");
    EXPECT_EQ(refusal(join({header, f0, f2, final_frame})), "Invalid stream AEAD frame order: expected 1, got 2");
    EXPECT_EQ(refusal(join({header, f0, f0, f1, f2, final_frame})), "Invalid stream AEAD frame order: expected 1, got 0");
    EXPECT_EQ(refusal(join({header, f0, f1, final_frame})), "Invalid stream AEAD frame order: expected 2, got 3");
    EXPECT_EQ(refusal(join({header, f0, f1, f2, final_frame, final_frame})),
              "Trailing bytes after stream AEAD final frame");
}

TEST_F(StreamAeadTamper, AnotherKeyFailsAtTheFirstFrame) {
    auto opened = decrypt_stream_aead_file(dir_ + "/sealed", dir_ + "/out", "other");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), auth_failed(0));
}

TEST(StreamAeadTemporaryPath, BesideTheOutput) {
    auto check = [](std::string_view output, std::string_view prefix) {
        auto path = stream_aead_temporary_path(output);
        ASSERT_TRUE(path);
        EXPECT_EQ(path->substr(0, prefix.size()), prefix) << output;
        EXPECT_EQ(path->size(), prefix.size() + 36) << output;
    };
    check("/data/report.bin", "/data/.report.bin.zorv-stream-");
    check("report.bin", ".report.bin.zorv-stream-");
    check("dir/sub/", "dir/.sub.zorv-stream-");
    check("dir/..", "dir/.output.zorv-stream-");
    check("bad\xff", ".output.zorv-stream-");
}

}  // namespace
}  // namespace zorv
