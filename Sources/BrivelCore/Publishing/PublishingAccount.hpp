#pragma once

#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// The account identifier and API credential handed to each call of a publishing interface:
// for Upload-Post the profile name and API key, for Douyin the open_id and access token, for
// Kuaishou the app_id and access token. The system keeps no accounts itself.
struct PublishingAccount {
    std::string profile;
    std::string secret;

    PublishingAccount() = default;  // for reading, which does not validate
    // Trims both texts and validates them: a profile of 1 to 150 characters, each a letter or a
    // number of any script or one of "_", "@", ".", "-"; a secret of 8 to 4096 printable ASCII
    // characters without spaces. ClientError otherwise.
    PublishingAccount(std::string_view profile, std::string_view secret);

    // The account made again from the stored fields: trimmed, or ClientError.
    PublishingAccount validated() const { return PublishingAccount(profile, secret); }

    bool operator==(const PublishingAccount&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("profile", self.profile);
        field("secret", self.secret);
    }
};

}  // namespace brivel
