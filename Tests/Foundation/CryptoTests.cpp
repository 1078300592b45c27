/*
 * Checks hashing, HMAC, AES-GCM, random bytes and wiping against standard vectors and, for HMAC
 * and AES-GCM, against the openssl command as a second implementation that can also judge random
 * input. The OpenSSL class passes keys and nonces as hexadecimal arguments, writes messages to
 * files and returns lower-case hexadecimal, which compares directly with what hex() gives. The
 * tests that use it need an openssl command that has the mac subcommand.
 */
#include "BrivelCore/Foundation/Crypto.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

using testing::runChecked;
using testing::shellQuoted;

// Reads two digits per byte, so "0aff" gives 0x0A and 0xFF. A single digit left at the end is
// ignored, and std::stoi throws if a pair does not start with a hexadecimal digit.
Data unhex(std::string_view hex) {
    Data bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return bytes;
}

Data data(std::string_view text) { return Data(text.begin(), text.end()); }

std::string hex(std::span<const std::uint8_t> bytes) { return Crypto::hexadecimal(bytes); }

std::string lower(std::string text) {
    // std::tolower is defined only for unsigned char values and EOF, so a negative char must be
    // converted first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The openssl command's answers, read from a private folder; each strips the line break.
class OpenSSL {
public:
    // HMAC-SHA256, hexadecimal.
    std::string hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
        return lower(run("openssl mac -digest SHA256 -macopt hexkey:" + hex(key) + " -in " + file(message) + " HMAC"));
    }
    // What AES-256-GCM puts between nonce and tag: the counter mode stream from block 2.
    std::string counterStream(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                              std::span<const std::uint8_t> plaintext) {
        // The 12-byte nonce and the 4-byte counter 00000002 form the 16-byte starting block. GCM
        // keeps counter 1 for masking the tag, so the text starts at 2. od and tr turn the raw
        // output into one run of hexadecimal digits.
        return run("openssl enc -aes-256-ctr -K " + hex(key) + " -iv " + hex(nonce) + "00000002 -in " + file(plaintext) +
                   " | od -An -v -tx1 | tr -d ' \\n'");
    }
    // The tag of an empty plaintext with `associated` as its authenticated data (GMAC).
    std::string gmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                     std::span<const std::uint8_t> associated) {
        return lower(run("openssl mac -cipher AES-256-GCM -macopt hexkey:" + hex(key) + " -macopt hexiv:" + hex(nonce) +
                         " -in " + file(associated) + " GMAC"));
    }

private:
    std::string file(std::span<const std::uint8_t> bytes) {
        // The counter gives every input its own name, so a later call does not overwrite an
        // earlier file.
        const auto path = folder_.path() / ("input-" + std::to_string(files_++));
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the command reads it. Binary mode keeps them unchanged.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return shellQuoted(path.string());
    }
    static std::string run(const std::string& command) {
        std::string output = runChecked(command).output;
        while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
        return output;
    }

    TemporaryFolder folder_{"brivel-crypto-"};
    int files_ = 0;
};

TEST(CryptoTest, SHA256OfKnownTexts) {
    EXPECT_EQ(Crypto::hexadecimal(Crypto::sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Crypto::hexadecimal(Crypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Covers input of many blocks: 1000000 bytes are 15625 blocks of 64.
    const std::string million(1'000'000, 'a');
    EXPECT_EQ(Crypto::hexadecimal(Crypto::sha256(million)), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // The explicit length keeps the zero byte and the "b" after it. A hash that stopped at the
    // zero would equal that of "a".
    const std::string withZero("a\0b", 3);
    EXPECT_NE(Crypto::sha256(withZero), Crypto::sha256("a"));
}

TEST(CryptoTest, HMACSHA256MatchesTheStandardVectorsAndTheOpenSSLCommand) {
    // RFC 4231 cases 1, 2 and 6 (a key longer than the hash block is hashed first).
    const struct {
        Data key;
        std::string message;
        const char* mac;
    } cases[] = {
        {Data(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {Data{'J', 'e', 'f', 'e'}, "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {Data(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    OpenSSL openssl;
    for (const auto& c : cases) {
        EXPECT_EQ(hex(Crypto::hmacSHA256(c.key, c.message)), c.mac) << c.message;
        EXPECT_EQ(openssl.hmac(c.key, Crypto::bytes(c.message)), c.mac) << c.message;
    }
    // Random keys and messages with zero bytes and non-ASCII text, and an empty message.
    for (const std::size_t length : {0, 1, 63, 64, 65, 1000}) {
        const Data key = Crypto::randomBytes(32);
        Data message = Crypto::randomBytes(length);
        // Random bytes need not contain a zero, so one is put in; the shortest messages stay as
        // they are.
        if (length > 3) message[1] = 0;
        EXPECT_EQ(hex(Crypto::hmacSHA256(key, message)), openssl.hmac(key, message)) << length;
    }
}

TEST(CryptoTest, AESGCMMatchesTheStandardVectorsAndTheOpenSSLCommand) {
    // The 256-bit cases of the GCM submission: an empty text, one zero block, and a text of
    // 60 bytes with 20 bytes of associated data.
    const struct {
        const char* key;
        const char* nonce;
        const char* plaintext;
        const char* associated;
        const char* ciphertext;
        const char* tag;
    } cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657"
         "ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0a"
         "bcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    OpenSSL openssl;
    for (const auto& c : cases) {
        const Data key = unhex(c.key), nonce = unhex(c.nonce), plaintext = unhex(c.plaintext), associated = unhex(c.associated);
        // Key and Nonce are made from a pointer and a length, so the vectors must hold at least 32
        // and 12 bytes, that is 64 and 24 hexadecimal digits.
        const auto box = Crypto::AESGCM::seal(Crypto::AESGCM::Key(key.data(), 32), Crypto::AESGCM::Nonce(nonce.data(), 12),
                                              plaintext, associated);
        ASSERT_TRUE(box);
        // Fixes the layout of a box: nonce first, then ciphertext, then tag.
        EXPECT_EQ(hex(*box), std::string(c.nonce) + c.ciphertext + c.tag);
        EXPECT_EQ(openssl.counterStream(key, nonce, plaintext), c.ciphertext);
        EXPECT_EQ(Crypto::AESGCM::open(Crypto::AESGCM::Key(key.data(), 32), *box, associated), plaintext);
    }

    // A random key, nonce and text: the ciphertext is the counter stream, and with no text the
    // tag is the GMAC of the associated data.
    const Data key = Crypto::randomBytes(32), nonce = Crypto::randomBytes(12), plaintext = Crypto::randomBytes(1000);
    const Data associated = data("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    const Crypto::AESGCM::Key keySpan(key.data(), 32);
    const Crypto::AESGCM::Nonce nonceSpan(nonce.data(), 12);
    const auto box = Crypto::AESGCM::seal(keySpan, nonceSpan, plaintext, associated);
    ASSERT_TRUE(box);
    // Skips the 12 bytes of nonce and takes the 1000 bytes of ciphertext, leaving out the 16-byte
    // tag.
    EXPECT_EQ(hex(std::span(*box).subspan(12, 1000)), openssl.counterStream(key, nonce, plaintext));
    const auto empty = Crypto::AESGCM::seal(keySpan, nonceSpan, {}, associated);
    ASSERT_TRUE(empty);
    // With no ciphertext in the box, what follows the nonce is the tag alone.
    EXPECT_EQ(hex(std::span(*empty).subspan(12)), openssl.gmac(key, nonce, associated));
}

TEST(CryptoTest, AESGCMOpensOnlyTheUnchangedBoxUnderItsKeyAndData) {
    const Data key = Crypto::randomBytes(32);
    const Crypto::AESGCM::Key keySpan(key.data(), 32);
    const auto associated = Crypto::bytes("record");
    const auto box = Crypto::AESGCM::seal(keySpan, Crypto::bytes("secret text"), associated);
    ASSERT_TRUE(box);
    // Nonce, the 11 bytes of "secret text", and tag: 39 in all. So the offsets below are the first
    // and last byte of the nonce (0, 11), of the ciphertext (12, 22) and of the tag (23, 38).
    ASSERT_EQ(box->size(), 12 + 11 + 16u);
    EXPECT_EQ(Crypto::AESGCM::open(keySpan, *box, associated), data("secret text"));

    // One flipped bit anywhere: in the nonce, the ciphertext and the tag.
    for (const std::size_t at : {std::size_t(0), std::size_t(11), std::size_t(12), std::size_t(22), std::size_t(23), box->size() - 1}) {
        Data changed = *box;
        changed[at] ^= 0x01;
        EXPECT_EQ(Crypto::AESGCM::open(keySpan, changed, associated), std::nullopt) << at;
    }
    // The associated data is not stored in the box but is covered by the tag, so even a change of
    // letter case must make open fail.
    EXPECT_EQ(Crypto::AESGCM::open(keySpan, *box, Crypto::bytes("Record")), std::nullopt);
    EXPECT_EQ(Crypto::AESGCM::open(keySpan, *box, {}), std::nullopt);
    const Data other = Crypto::randomBytes(32);
    EXPECT_EQ(Crypto::AESGCM::open(Crypto::AESGCM::Key(other.data(), 32), *box, associated), std::nullopt);
    // 27 bytes are one fewer than nonce and tag need together, so this cannot be a box at all. The
    // next line cuts only the last byte of the tag.
    EXPECT_EQ(Crypto::AESGCM::open(keySpan, std::span(*box).first(27), associated), std::nullopt);
    EXPECT_EQ(Crypto::AESGCM::open(keySpan, std::span(*box).first(box->size() - 1), associated), std::nullopt);

    // A box of exactly nonce and tag holds the empty text; every seal takes a fresh nonce.
    const auto empty = Crypto::AESGCM::seal(keySpan, {}, associated);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 28u);
    // An opened empty text is a value holding no bytes, which differs from the std::nullopt of a
    // failed open.
    EXPECT_EQ(Crypto::AESGCM::open(keySpan, *empty, associated), Data());
    const auto again = Crypto::AESGCM::seal(keySpan, {}, associated);
    // Compares the nonces alone. GCM loses its protection when a nonce is used twice under one
    // key.
    EXPECT_NE(std::vector(empty->begin(), empty->begin() + 12), std::vector(again->begin(), again->begin() + 12));
}

TEST(CryptoTest, RandomBytesAreFreshAndWipeClearsBytes) {
    const Data a = Crypto::randomBytes(32), b = Crypto::randomBytes(32);
    EXPECT_EQ(a.size(), 32u);
    // Two equal draws of 32 random bytes are too unlikely to make this check fail by chance.
    EXPECT_NE(a, b);
    EXPECT_TRUE(Crypto::randomBytes(0).empty());
    Data bytes = a;
    Crypto::wipe(std::span(bytes));
    EXPECT_EQ(bytes, Data(32, 0));
    std::string text = "secret";
    Crypto::wipe(text);
    // Wiping overwrites the characters but keeps the length, so six zero bytes remain and not an
    // empty string.
    EXPECT_EQ(text, std::string(6, '\0'));
}

}  // namespace
}  // namespace brivel
