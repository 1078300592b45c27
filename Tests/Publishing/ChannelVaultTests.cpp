/*
 * Saves, reads, lists and removes account credentials through ChannelVault, and judges the outcome
 * by the bytes read back or by the exact message shown to the user. An item is addressed by a
 * platform word and an alias together. The fixture's keyring has to exist before the first vault
 * call. Later tests lock or stop it midway to see which calls fail and which just return an empty
 * list.
 */
#include "BrivelCore/Publishing/ChannelVault.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/SecretStore.hpp"
#include "Support/Failure.hpp"
#include "Support/SecretService.hpp"

namespace brivel {
namespace {

Data bytes(std::string_view text) { return Data(text.begin(), text.end()); }

using testing::failure;

// Every test of this file runs against a keyring of its own, whether the tests run one by one or
// all in one process.
class ChannelVaultTest : public ::testing::Test {
protected:
    testing::SecretService keyring;
};

TEST_F(ChannelVaultTest, SavesReadsReplacesAndRemoves) {
    ChannelVault::save(bytes(R"({"cookies":[]})"), "tencent", "shop_01", false);
    EXPECT_EQ(ChannelVault::read("tencent", "shop_01"), bytes(R"({"cookies":[]})"));

    // The last argument allows replacing. With false an existing item is refused and, as the next
    // read shows, keeps its old bytes. With true it is overwritten.
    EXPECT_EQ(failure([] { ChannelVault::save(bytes("other"), "tencent", "shop_01", false); }),
              "该代号已绑定，请使用其他代号或在原账号上更新。");
    EXPECT_EQ(ChannelVault::read("tencent", "shop_01"), bytes(R"({"cookies":[]})"));
    ChannelVault::save(bytes("newer"), "tencent", "shop_01", true);
    EXPECT_EQ(ChannelVault::read("tencent", "shop_01"), bytes("newer"));

    // Platform words name independent items.
    ChannelVault::save(bytes("rednote"), "xiaohongshu", "shop_01", false);
    EXPECT_EQ(ChannelVault::read("tencent", "shop_01"), bytes("newer"));
    EXPECT_EQ(ChannelVault::read("xiaohongshu", "shop_01"), bytes("rednote"));

    ChannelVault::remove("tencent", "shop_01");
    EXPECT_EQ(failure([] { ChannelVault::read("tencent", "shop_01"); }), "钥匙串没有此账号，请重新连接。");
    ChannelVault::remove("tencent", "shop_01");  // already gone: still a success
    EXPECT_EQ(ChannelVault::read("xiaohongshu", "shop_01"), bytes("rednote"));
}

TEST_F(ChannelVaultTest, RefusesBadAliasesAndEmptyBytesBeforeTheKeyring) {
    // An alias may not be empty, start with a dash, hold a space, dot or non-ASCII character, or
    // run past 32 characters; 33 is the first length refused.
    for (const std::string& alias : std::vector<std::string>{"", std::string(33, 'a'), "a b", "a.b", "店铺", "-shop"}) {
        EXPECT_EQ(failure([&] { ChannelVault::save(bytes("x"), "aliases", alias, false); }), "账号代号无效或凭证为空。")
            << alias;
    }
    EXPECT_EQ(failure([] { ChannelVault::save(Data{}, "tencent", "shop", false); }), "账号代号无效或凭证为空。");
    EXPECT_EQ(failure([] { ChannelVault::remove("tencent", "a.b"); }), "账号代号无效。");
    EXPECT_TRUE(ChannelVault::accounts("tencent").empty());

    // 4 + 28 = 32 characters, the longest alias accepted, using both cases, digits, underscore and
    // dash. The list afterwards holds this one alias, so the refused ones stored nothing.
    const std::string longest = "Ab_-" + std::string(28, '9');
    ChannelVault::save(bytes("x"), "aliases", longest, false);
    EXPECT_EQ(ChannelVault::accounts("aliases"), std::vector<std::string>{longest});
}

TEST_F(ChannelVaultTest, ListsValidAliasesInByteOrder) {
    for (const char* alias : {"b", "A", "a_1"}) ChannelVault::save(bytes("x"), "listing", alias, false);
    // Stored past the vault, since save would refuse the dot. Listing has to drop such foreign
    // entries.
    keyring.storeRaw(ChannelVault::service("listing"), "with.dot", "x");
    // A platform word that begins with another one must not show up in that one's list.
    ChannelVault::save(bytes("x"), "listing-other", "other", false);
    // Byte order puts capitals before small letters: A is 65, a is 97 and b is 98.
    EXPECT_EQ(ChannelVault::accounts("listing"), (std::vector<std::string>{"A", "a_1", "b"}));
    EXPECT_TRUE(ChannelVault::accounts("never-used").empty());
}

TEST_F(ChannelVaultTest, SelfTestLeavesNothingBehind) {
    ChannelVault::selfTest();
    EXPECT_TRUE(ChannelVault::accounts("test").empty());
}

TEST_F(ChannelVaultTest, LockedKeyringAsksToUnlock) {
    // Has to come before the lock, because a locked keyring refuses new items too.
    ChannelVault::save(bytes("x"), "locking", "shop", false);
    keyring.lock();
    const std::string locked = "钥匙串访问被取消或锁定。请解锁后重试。";
    EXPECT_EQ(failure([] { ChannelVault::read("locking", "shop"); }), locked);
    EXPECT_EQ(failure([] { ChannelVault::save(bytes("y"), "locking", "new", false); }), locked);
    EXPECT_EQ(failure([] { ChannelVault::save(bytes("y"), "locking", "shop", true); }), locked);
    EXPECT_EQ(failure([] { ChannelVault::remove("locking", "shop"); }), locked);
    EXPECT_EQ(failure([] { ChannelVault::selfTest(); }), locked);
    // Listing reports no error when the keyring is locked. The saved item is still there, so an
    // empty list does not prove that no account exists.
    EXPECT_TRUE(ChannelVault::accounts("locking").empty());
}

TEST_F(ChannelVaultTest, MissingServiceGivesItsStatusInTheLastSentence) {
    keyring.stopKeyring();
    EXPECT_EQ(failure([] { ChannelVault::read("tencent", "shop"); }),
              "无法访问 Mac 钥匙串（" + std::to_string(SecretStore::notAvailable) + "）。");
    EXPECT_TRUE(ChannelVault::accounts("tencent").empty());
    // A status without a sentence of its own is put into the general one. Zero is treated the same
    // way and has no success text.
    EXPECT_EQ(ChannelVault::message(-4), "无法访问 Mac 钥匙串（-4）。");
    EXPECT_EQ(ChannelVault::message(0), "无法访问 Mac 钥匙串（0）。");
}

}  // namespace
}  // namespace brivel
