/*
 * Keeps credentials in the keyring through SecretStore and turns its status numbers into
 * ClientError sentences. Storing is a write followed by a read of the same item, so a normal
 * return from save means the bytes came back equal. Listing drops names that save and remove would
 * refuse. The self-test drives these same functions on a throwaway alias, and the code holds no
 * state of its own beyond the keyring.
 */
#include "BrivelCore/Publishing/ChannelVault.hpp"

#include <algorithm>

#include "BrivelCore/Business/ChannelPlan.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/SecretStore.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel::ChannelVault {

namespace {

void check(int status) {
    if (status != SecretStore::success) throw ClientError(message(status));
}

// Removal after a failure must not hide the failure itself.
void removeQuietly(std::string_view platform, std::string_view alias) {
    try {
        remove(platform, alias);
    } catch (const ClientError&) {
    }
}

// False also covers a keyring that could not be read, because accounts answers a failure with an
// empty list.
bool listed(std::string_view alias) {
    const std::vector<std::string> aliases = accounts("test");
    return std::find(aliases.begin(), aliases.end(), alias) != aliases.end();
}

}  // namespace

std::string service(std::string_view platform) { return "local.brivel.staff.channel.v1." + std::string(platform); }

std::string message(int status) {
    switch (status) {
    case SecretStore::itemNotFound: return "钥匙串没有此账号，请重新连接。";
    case SecretStore::interactionNotAllowed:
    case SecretStore::authFailed:
    case SecretStore::userCanceled: return "钥匙串访问被取消或锁定。请解锁后重试。";
    case SecretStore::duplicateItem: return "该代号已绑定，请使用其他代号或在原账号上更新。";
    default: return "无法访问 Mac 钥匙串（" + std::to_string(status) + "）。";
    }
}

void save(const Data& bytes, std::string_view platform, std::string_view alias, bool replace) {
    if (!ChannelPlan::validAlias(alias) || bytes.empty()) throw ClientError("账号代号无效或凭证为空。");
    const std::string name = service(platform);
    int status = SecretStore::add(name, alias, bytes);
    // Adding is tried first even for a replacement, so an alias not stored yet is created and a
    // stored one is updated. Without `replace` the duplicate status goes on to check and throws.
    if (status == SecretStore::duplicateItem && replace) status = SecretStore::update(name, alias, bytes);
    check(status);
    if (read(platform, alias) != bytes) throw ClientError("钥匙串回读校验失败。");
}

Data read(std::string_view platform, std::string_view alias) {
    Data bytes;
    const int status = SecretStore::read(service(platform), alias, bytes);
    check(status);
    if (bytes.empty()) throw ClientError(message(0));  // a success without bytes
    return bytes;
}

void remove(std::string_view platform, std::string_view alias) {
    if (!ChannelPlan::validAlias(alias)) throw ClientError("账号代号无效。");
    const int status = SecretStore::remove(service(platform), alias);
    if (status != SecretStore::itemNotFound) check(status);
}

std::vector<std::string> accounts(std::string_view platform) {
    std::vector<std::string> aliases;
    // Locked, refused or empty alike: the caller shows no accounts.
    if (SecretStore::accounts(service(platform), aliases) != SecretStore::success) return {};
    std::erase_if(aliases, [](const std::string& alias) { return !ChannelPlan::validAlias(alias); });
    std::sort(aliases.begin(), aliases.end());
    return aliases;
}

void selfTest() {
    std::string alias = UUID().text();
    std::erase(alias, '-');
    // 0x6000 is 24,576 bytes, and save compares them all on the way back.
    save(Data(0x6000, 'A'), "test", alias, false);
    if (!listed(alias)) {
        removeQuietly("test", alias);
        throw ClientError("钥匙串账号索引验证失败");
    }
    try {
        // Three bytes take the place of 24,576. The comparison in save would fail if an old tail
        // stayed behind or the leading zero cut the value short.
        save(Data{0x00, 0x01, 0x02}, "test", alias, true);
        remove("test", alias);
        if (listed(alias)) throw ClientError("测试项清理失败");
    } catch (...) {
        removeQuietly("test", alias);
        throw;
    }
    removeQuietly("test", alias);
}

}  // namespace brivel::ChannelVault
