#include "BrivelCore/Vault/VaultKey.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Persistence/TeamFiles.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

using testing::clientError;
using testing::runChecked;
using testing::shellQuoted;

constexpr const char* incomplete = "恢复码不完整。";
constexpr const char* unknownCharacter = "恢复码里有不认识的字符。";
constexpr const char* mismatch = "打不开：钥匙和保险箱不匹配。";

VaultKey counting() {
    Data bytes;
    for (int i = 0; i < 32; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    return VaultKey::fromData(bytes);
}

const UUID record = *UUID::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

TEST(VaultKeyTest, CodeIsCrockfordBase32InThirteenGroupsOfFour) {
    EXPECT_EQ(counting().code(), "000G-40R4-0M30-E209-185G-R38E-1W81-24GK-2GAH-C5RR-34D1-P70X-3RFG");
    EXPECT_EQ(VaultKey::fromData(Data(32, 0)).code(), "0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000-0000");
    EXPECT_EQ(VaultKey::fromData(Data(32, 0xFF)).code(), "ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZG");
    for (int i = 0; i < 20; ++i) {
        const std::string code = VaultKey().code();
        ASSERT_EQ(code.size(), 64u);
        for (std::size_t at = 4; at < 64; at += 5) EXPECT_EQ(code[at], '-') << code;
        EXPECT_TRUE(code.back() == '0' || code.back() == 'G') << code;
        EXPECT_EQ(code.find_first_not_of(std::string(VaultKey::letters) + "-"), std::string::npos) << code;
    }
    EXPECT_NE(VaultKey().data(), VaultKey().data());
}

TEST(VaultKeyTest, CodeReadsBackAsTyped) {
    const VaultKey key = counting();
    const Data bytes = key.data();
    for (const char* typed : {
             "000G-40R4-0M30-E209-185G-R38E-1W81-24GK-2GAH-C5RR-34D1-P70X-3RFG",
             "000g-40r4-0m30-e209-185g-r38e-1w81-24gk-2gah-c5rr-34d1-p70x-3rfg",  // lower case
             "000G40R40M30E209185GR38E1W8124GK2GAHC5RR34D1P70X3RFG",              // no "-"
             " 000G 40R4 0M30 E209\n185G\tR38E 1W81 24GK\r\n2GAH C5RR 34D1 P70X 3RFG\n",
             "000G-40R4-0M30-E209-185G-R38E-1W81-24GK-2GAH-C5RR-34D1-P70X-3RFH",  // low bits of the last symbol
             "OOOG-4OR4-OM3O-E2O9-I85G-R38E-LW8I-24GK-2GAH-C5RR-34DL-P7OX-3RFG",  // O for 0, I and L for 1
             "000G--40R4-0M30-E209-185G-R38E-1W81-24GK-2GAH-C5RR-34D1-P70X-3RFG\u3000",  // ideographic space
         }) {
        EXPECT_EQ(VaultKey::fromCode(typed).data(), bytes) << typed;
    }
    const VaultKey fresh;
    EXPECT_EQ(VaultKey::fromCode(fresh.code()).data(), fresh.data());
}

TEST(VaultKeyTest, BadCodesAndBytesAreRefused) {
    const std::string code = "000G-40R4-0M30-E209-185G-R38E-1W81-24GK-2GAH-C5RR-34D1-P70X-3RFG";
    const struct {
        std::string typed;
        const char* error;
    } cases[] = {
        {"000U" + code.substr(4), unknownCharacter},     // U is not in the alphabet
        {code.substr(0, 63) + "_", unknownCharacter},    // punctuation other than "-"
        {code + ".", unknownCharacter},
        {"０00G" + code.substr(4), unknownCharacter},    // a full-width digit
        {code.substr(0, 63), incomplete},                // 51 symbols
        {code + "0", incomplete},                        // 53 symbols
        {code + code, incomplete},
        {code + code + "U", unknownCharacter},           // a bad character wins, wherever it stands
        {"", incomplete},
        {"- \n", incomplete},
    };
    for (const auto& c : cases) EXPECT_EQ(clientError([&] { VaultKey::fromCode(c.typed); }), c.error) << c.typed;
    EXPECT_EQ(clientError([] { VaultKey::fromData(Data(31, 1)); }), incomplete);
    EXPECT_EQ(clientError([] { VaultKey::fromData(Data(33, 1)); }), incomplete);
    EXPECT_EQ(clientError([] { VaultKey::fromData(Data()); }), incomplete);
}

TEST(VaultKeyTest, SealedBoxOpensOnlyUnderItsKeyForItsRecord) {
    const VaultKey key;
    const std::string box = key.seal("p@ss 密码", record);
    EXPECT_EQ(key.open(box, record), "p@ss 密码");
    EXPECT_NE(key.seal("p@ss 密码", record), box);  // a fresh nonce every time

    const auto bytes = *base64Decoded(box);
    ASSERT_EQ(bytes.size(), 12 + std::string("p@ss 密码").size() + 16);
    std::vector<std::string> refused = {
        base64Encoded(std::span(bytes).first(27)), box + "\n", " " + box, box.substr(0, box.size() - 1), "", "!!!!",
    };
    for (const std::size_t at : {std::size_t(0), std::size_t(12), bytes.size() - 1}) {  // nonce, ciphertext, tag
        Data changed = bytes;
        changed[at] ^= 0x80;
        refused.push_back(base64Encoded(changed));
    }
    for (const std::string& text : refused) EXPECT_EQ(clientError([&] { key.open(text, record); }), mismatch) << text;
    EXPECT_EQ(clientError([&] { VaultKey().open(box, record); }), mismatch);
    EXPECT_EQ(clientError([&] { key.open(box, UUID()); }), mismatch);

    // The associated data is the upper-case text: a box sealed for the lower-case text does not open.
    const Data raw = key.data();
    const std::string lowerText = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    const auto lowerBox = Crypto::AESGCM::seal(Crypto::AESGCM::Key(raw.data(), 32), Crypto::bytes("x"), Crypto::bytes(lowerText));
    EXPECT_EQ(clientError([&] { key.open(base64Encoded(*lowerBox), *UUID::parse(lowerText)); }), mismatch);

    // Exactly nonce and tag: the empty text. Invalid UTF-8 comes out replaced.
    const std::string empty = key.seal("", record);
    EXPECT_EQ(base64Decoded(empty)->size(), 28u);
    EXPECT_EQ(key.open(empty, record), "");
    EXPECT_EQ(key.open(key.seal("a\xFF" "b", record), record), "a\uFFFDb");
}

TEST(VaultKeyTest, BoxAndMarkMatchTheOpenSSLCommand) {
    const VaultKey key;
    const Data raw = key.data();
    const std::string secret = "Tr0ub4dor&3 口令";
    TemporaryFolder folder("brivel-vault-key-");
    const auto write = [&](const std::string& name, std::span<const std::uint8_t> bytes) {
        const auto path = folder.path() / name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return shellQuoted(path.string());
    };
    const std::string hexKey = Crypto::hexadecimal(raw);

    // The mark is the first 12 bytes of HMAC-SHA256 under the raw key.
    std::string mac = runChecked("openssl mac -digest SHA256 -macopt hexkey:" + hexKey + " -in " +
                                 write("secret", Crypto::bytes(secret)) + " HMAC | tr A-F a-f").output;
    EXPECT_EQ(key.mark(secret), mac.substr(0, 24));
    EXPECT_EQ(key.mark(secret).size(), 24u);
    EXPECT_EQ(key.mark(secret), key.mark(secret));
    EXPECT_NE(VaultKey().mark(secret), key.mark(secret));
    EXPECT_NE(key.mark(secret + " "), key.mark(secret));

    // The box is nonce, counter-mode ciphertext, tag: openssl's counter mode from block 2 reads
    // the secret back.
    const Data box = *base64Decoded(key.seal(secret, record));
    const std::string nonce = Crypto::hexadecimal(std::span(box).first(12));
    const std::string plain =
        runChecked("openssl enc -d -aes-256-ctr -K " + hexKey + " -iv " + nonce + "00000002 -in " +
                   write("ciphertext", std::span(box).subspan(12, box.size() - 28)))
            .output;
    EXPECT_EQ(plain, secret);
    // With no text the tag is the GMAC of the record's upper-case text.
    const Data empty = *base64Decoded(key.seal("", record));
    const std::string gmac = runChecked("openssl mac -cipher AES-256-GCM -macopt hexkey:" + hexKey + " -macopt hexiv:" +
                                        Crypto::hexadecimal(std::span(empty).first(12)) + " -in " +
                                        write("record", Crypto::bytes(record.text())) + " GMAC | tr A-F a-f")
                                 .output;
    EXPECT_EQ(Crypto::hexadecimal(std::span(empty).subspan(12)) + "\n", gmac);
}

}  // namespace
}  // namespace brivel
