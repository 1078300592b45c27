// The decoder against files made by the real zstd and pzstd tools: every output must be
// byte-identical to `zstd -dc`.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Shell.hpp"
#include "BrivelUnzst/xxh64.h"
#include "Unzst/Decoding.hpp"

namespace brivel::testing {
namespace {

// Inputs that lead the compressor to the rarer encodings.
std::string randomText(size_t size, std::string_view alphabet, uint64_t seed) {
    std::mt19937_64 random(seed);
    std::string text(size, ' ');
    for (char& character : text) character = alphabet[random() % alphabet.size()];
    return text;
}

// Few symbols of very different frequency: Huffman weights written directly, not FSE-coded.
std::string smallAlphabet() {
    std::mt19937_64 random(4);
    std::geometric_distribution<int> skewed(0.5);
    std::string bytes(200'000, '\0');
    for (char& byte : bytes) byte = char(std::min(skewed(random), 7));
    return bytes;
}

// Copies of one text, each with an odd byte somewhere: the only literals left are that byte.
std::string oddBytes() {
    std::mt19937_64 random(5);
    const std::string copy = randomText(3000, "abcdefghijklmnopqrstuvwxyz ", 6);
    std::string text;
    for (int i = 0; i < 200; ++i) {
        const size_t at = random() % copy.size();
        text += copy.substr(0, at) + "Q" + copy.substr(at);
    }
    return text;
}

// Two-letter tokens in random order: blocks whose sequences all share one code.
std::string tokens() {
    std::mt19937_64 random(10);
    static const char* const pairs[] = {"ab", "cd", "ef", "gh"};
    std::string text;
    while (text.size() < 400'000) text += pairs[random() % 4];
    return text;
}

// Noise, part of it again, and new noise: large raw literals between matches.
std::string repeatedNoise() {
    const std::string first = noise(100'000, 8);
    return first + first.substr(0, 50'000) + noise(3'000, 9) + first.substr(20'000, 40'000);
}

class UnzstPeerTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder = std::make_unique<TemporaryFolder>("brivel-unzst-");
        Files::writeFileAtomically(path("small.jsonl"), jsonLines(300'000));
        Files::writeFileAtomically(path("large.jsonl"), jsonLines(3'000'000, 7));
        Files::writeFileAtomically(path("empty"), "");
        Files::writeFileAtomically(path("zeros"), std::string(3'000'000, '\0'));
        Files::writeFileAtomically(path("noise"), noise(400'000));
        Files::writeFileAtomically(path("tiny"), R"({"role":"user","text":"hello, hello, hello there"})" "\n");
        Files::writeFileAtomically(path("letters"), randomText(300'000, "abcdefghijklmnopqrstuvwxyz", 3));
        Files::writeFileAtomically(path("tokens"), tokens());
        Files::writeFileAtomically(path("small-alphabet"), smallAlphabet());
        Files::writeFileAtomically(path("odd-bytes"), oddBytes());
        Files::writeFileAtomically(path("repeated-noise"), repeatedNoise());
    }
    static void TearDownTestSuite() { folder.reset(); }

    static std::string path(const std::string& name) { return (folder->path() / name).string(); }

    // Runs `command` in the folder and returns what it wrote to standard output.
    static std::string run(const std::string& command) {
        const auto result = runShell("cd " + shellQuoted(folder->path().string()) + " && " + command);
        EXPECT_EQ(result.status, 0) << command;
        return result.output;
    }

    static std::unique_ptr<TemporaryFolder> folder;
};

std::unique_ptr<TemporaryFolder> UnzstPeerTests::folder;

TEST_F(UnzstPeerTests, DecodesWhatZstdDecodes) {
    struct Case {
        const char* name;
        const char* command;  // writes the compressed bytes to standard output
    };
    const Case cases[] = {
        {"level 1", "zstd -q -1 -c large.jsonl"},
        {"level 3", "zstd -q -3 -c large.jsonl"},
        {"level 19", "zstd -q -19 -c small.jsonl"},
        {"level 22", "zstd -q --ultra -22 -c small.jsonl"},
        // From a pipe the size is unknown, so the frame keeps its whole 128 MiB window.
        {"long=27", "zstd -q --long=27 -c < large.jsonl"},
        {"no checksum", "zstd -q --no-check -c large.jsonl"},
        {"no content size", "zstd -q --no-content-size -c large.jsonl"},
        // A 128 KiB window slides many times over 3 MB, with matches reaching across each move.
        {"small window", "zstd -q -3 --zstd=wlog=17 -c < large.jsonl"},
        {"pzstd", "pzstd -q -1 -p 2 -c large.jsonl"},
        {"concatenated", "zstd -q -c small.jsonl > a.zst && zstd -q -c noise > b.zst && cat a.zst b.zst"},
        {"empty input", "zstd -q -c empty"},
        {"zeros", "zstd -q -c zeros"},
        {"random bytes", "zstd -q -c noise"},
        {"single Huffman stream", "zstd -q -c tiny"},
        {"long literal sections", "zstd -q -c letters"},
        {"RLE sequence tables", "zstd -q -3 -c tokens"},
        {"direct Huffman weights", "zstd -q -3 -c small-alphabet"},
        {"RLE literals", "zstd -q -19 -c odd-bytes"},
        {"raw literals", "zstd -q -3 -c repeated-noise"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        const std::string compressed = run(each.command);
        Files::writeFileAtomically(path("case.zst"), compressed);
        const std::string expected = run("zstd -q -dc case.zst");
        const Decoded decoded = decode(compressed);
        EXPECT_EQ(decoded.result, int64_t(expected.size()));
        EXPECT_TRUE(decoded.output == expected);
        for (const size_t piece : decoded.pieces) {
            EXPECT_GT(piece, 0u);
            EXPECT_LE(piece, 131072u);
        }
    }
}

TEST_F(UnzstPeerTests, PzstdFramesAreLedBySkippableFrames) {
    // Guards the case above: pzstd must really have made several frames, each behind a
    // skippable frame.
    const std::string compressed = run("pzstd -q -1 -p 2 -c large.jsonl");
    ASSERT_EQ(compressed.substr(0, 4), std::string("\x50\x2A\x4D\x18", 4));
    size_t skippable = 0;
    for (size_t at = compressed.find("\x50\x2A\x4D\x18"); at != std::string::npos;
         at = compressed.find("\x50\x2A\x4D\x18", at + 1))
        ++skippable;
    EXPECT_GE(skippable, 2u);
    EXPECT_TRUE(decode(compressed).output == Files::readFile(path("large.jsonl")));
}

TEST_F(UnzstPeerTests, RefusesWindowsAbove128MiBAndDictionaries) {
    const std::string longWindow = run("zstd -q --long=28 -c < small.jsonl");
    const Decoded windowed = decode(longWindow);
    EXPECT_EQ(windowed.result, -1);
    EXPECT_TRUE(windowed.pieces.empty());

    run("mkdir samples && split -l 20 small.jsonl samples/part- && zstd -q --train --maxdict=8192 samples/* -o dictionary");
    const Decoded dictionary = decode(run("zstd -q -D dictionary -c small.jsonl"));
    EXPECT_EQ(dictionary.result, -1);
    EXPECT_TRUE(dictionary.pieces.empty());
}

// The hostile frames of the fuzz corpus: zstd refuses each as corrupt, and so must we.
TEST_F(UnzstPeerTests, RefusesWhatZstdRefusesAsCorrupt) {
    const std::string corpus = std::string(BRIVEL_FIXTURES) + "/../Fuzz/corpus/unzst/";
    for (const char* name : {"unzst-rle-block-larger-than-window.zst", "unzst-bad-checksum-accepted.zst"}) {
        SCOPED_TRACE(name);
        const auto peer = runShell("zstd -q -dc " + shellQuoted(corpus + name) + " >/dev/null 2>&1");
        EXPECT_NE(peer.status, 0);
        EXPECT_EQ(decode(Files::readFile(corpus + name)).result, -1);
    }
}

// XXH64's low 32 bits are the checksum zstd writes last in a frame; fed in pieces of any size,
// the hash is that of the whole.
TEST_F(UnzstPeerTests, HashesAsZstdChecksums) {
    std::mt19937_64 random(12);
    for (const size_t size : {0, 1, 3, 4, 7, 8, 12, 31, 32, 33, 63, 64, 65, 100, 1000, 300'000}) {
        SCOPED_TRACE(size);
        const std::string text = noise(size, size);
        Files::writeFileAtomically(path("hashed"), text);
        const std::string frame = run("zstd -q --check -c hashed");
        ASSERT_GE(frame.size(), 4u);
        uint32_t stored = 0;
        for (int i = 0; i < 4; ++i) stored |= uint32_t(uint8_t(frame[frame.size() - 4 + i])) << (8 * i);
        const uint64_t whole = unzst_xxh64(text.data(), text.size(), 0);
        EXPECT_EQ(uint32_t(whole), stored);

        unzst_xxh64_state state;
        unzst_xxh64_reset(&state, 0);
        for (size_t at = 0; at < size;) {
            const size_t piece = std::min<size_t>(size - at, random() % 70);
            unzst_xxh64_update(&state, text.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(unzst_xxh64_digest(&state), whole);
        EXPECT_EQ(decode(frame).result, int64_t(size));
    }
}

TEST_F(UnzstPeerTests, CommandDecodesToStandardOutputAndRefusesWithAReason) {
    const std::string tool = shellQuoted(std::string(BRIVEL_TOOLS) + "/unzst");
    run("zstd -q -3 -c small.jsonl > good.zst && zstd -q --long=28 -c < small.jsonl > refused.zst && mkdir -p folder");
    const std::string decoded = Files::readFile(path("small.jsonl"));
    struct Case {
        std::string arguments;
        int status;
        std::string output;  // how standard output (status 0) or standard error begins
        bool whole = false;  // the output is all of standard output
    };
    const Case cases[] = {
        {"good.zst", 0, decoded, true},
        {"< good.zst", 0, decoded, true},
        {"- < good.zst", 0, decoded, true},
        {"-h", 0, "usage: unzst [FILE.zst | -]\n"},
        {"--help good.zst", 0, "usage: unzst [FILE.zst | -]\n"},
        {"--bogus", 2, "unzst: unknown option --bogus\nusage: unzst"},
        {"good.zst refused.zst", 2, "unzst: more than one file given\n"},
        {"missing.zst", 1, "unzst: cannot open missing.zst: No such file or directory\n"},
        {"./--help", 1, "unzst: cannot open ./--help: No such file or directory\n"},
        {"folder", 1, "unzst: cannot read folder: Is a directory\n"},
        {"refused.zst", 1, "unzst: refused.zst is not a complete Zstandard stream that this decoder accepts\n"},
        {"< refused.zst", 1, "unzst: standard input is not a complete Zstandard stream"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.arguments);
        const auto result = runShell("cd " + shellQuoted(folder->path().string()) + " && " + tool + " " +
                                     each.arguments + " 2>error");
        EXPECT_EQ(result.status, each.status);
        const std::string error = Files::readFile(path("error"));
        if (each.status == 0) {
            EXPECT_TRUE(each.whole ? result.output == each.output : result.output.starts_with(each.output));
            EXPECT_EQ(error, "");
        } else {
            EXPECT_TRUE(error.starts_with(each.output)) << error;
        }
    }
}

}  // namespace
}  // namespace brivel::testing
