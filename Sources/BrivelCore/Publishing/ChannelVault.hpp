#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Data.hpp"

namespace brivel {

// The secret material of publishing channels, one keyring item per platform word and account
// alias: the local upload tool's browser sessions ("tencent", "xiaohongshu"), the official
// account's application credentials ("wechat-api"). The bytes are the callers' own and are never
// read here, logged or written anywhere but the keyring. Failures are ClientError.
namespace ChannelVault {

// "local.brivel.staff.channel.v1." followed by the platform word.
std::string service(std::string_view platform);

// Stores the bytes under the alias and proves them by reading them back (the item stays stored
// when the check fails). Without `replace` an alias already stored is an error.
void save(const Data& bytes, std::string_view platform, std::string_view alias, bool replace);
Data read(std::string_view platform, std::string_view alias);
// Removing an item that is not there succeeds.
void remove(std::string_view platform, std::string_view alias);
// The valid aliases stored for the platform, in byte order; empty on any failure.
std::vector<std::string> accounts(std::string_view platform);
// Stores, lists, replaces and deletes an item of its own under "test".
void selfTest();

// The sentence for a keyring status.
std::string message(int status);

}  // namespace ChannelVault

}  // namespace brivel
