#include <gtest/gtest.h>

#include "BrivelCore/Publishing/OverseasProfile.hpp"
#include "BrivelCore/Publishing/PublishingAccount.hpp"
#include "Publishing/PublishingSupport.hpp"

namespace brivel {
namespace {

using namespace testing;

const std::string invalid = "请填写有效的账号标识和接口令牌，不要填密码。";
const std::string secret = "sk_live_0123456789";

std::string repeated(std::string_view text, std::size_t count) {
    std::string result;
    for (std::size_t i = 0; i < count; ++i) result += text;
    return result;
}

TEST(PublishingAccount, TrimsAndValidatesBothFields) {
    const PublishingAccount account("  shop_01  ", "\n" + secret + " \t");
    EXPECT_EQ(account.profile, "shop_01");
    EXPECT_EQ(account.secret, secret);

    const std::pair<std::string, std::string> accepted[] = {
        {repeated("店", 150), secret}, {"a.b@c-d_1", secret}, {"٣ab", secret}, {"cafe\u0301", secret}, {"x", std::string(8, '!')},
        {"x", std::string(4096, 'k')}, {"x", "~!@#$%^&*()_+{}|:\"<>?"},
    };
    for (const auto& [profile, key] : accepted) EXPECT_EQ(clientError([&profile = profile, &key = key] { PublishingAccount(profile, key); }), "") << profile;

    const std::pair<std::string, std::string> refused[] = {
        {repeated("店", 151), secret}, {"", secret},      {"   ", secret},    {"a/b", secret},
        {"a+b", secret},               {"a#b", secret},   {"a b", secret},    {"x", std::string(7, 'k')},
        {"x", std::string(4097, 'k')}, {"x", "abc defgh"}, {"a\u200Bb", secret}, {"x", "abc\tdefgh"}, {"x", "abcdefgh密"},
    };
    for (const auto& [profile, key] : refused) EXPECT_EQ(clientError([&profile = profile, &key = key] { PublishingAccount(profile, key); }), invalid) << profile << "|" << key;
}

TEST(PublishingAccount, JsonIsReadWithoutValidation) {
    const PublishingAccount read = decodeJson<PublishingAccount>(R"({"secret":"k","profile":" a ","more":1})");
    EXPECT_EQ(read.profile, " a ");
    EXPECT_EQ(read.secret, "k");
    EXPECT_EQ(clientError([&] { read.validated(); }), invalid);
    EXPECT_EQ(encodeJson(read), R"({"profile":" a ","secret":"k"})");
    EXPECT_THROW(decodeJson<PublishingAccount>(R"({"profile":"a"})"), DecodingError);

    const PublishingAccount stored = decodeJson<PublishingAccount>(R"({"profile":" shop ","secret":")" + secret + R"("})");
    EXPECT_EQ(stored.validated(), PublishingAccount("shop", secret));
}

TEST(OverseasProfile, DefaultsOutletsAndLabels) {
    const OverseasProfile profile("acme");
    EXPECT_TRUE(profile.channels.empty());
    EXPECT_TRUE(profile.expired.empty());
    EXPECT_EQ(profile, OverseasProfile("acme", {}, {}));
    EXPECT_NE(profile, OverseasProfile("acme", {}, {Outlet::x}));

    std::vector<Outlet::Case> overseas;
    for (const Outlet::Case outlet : Outlet::allCases)
        if (OverseasProfile::overseas(outlet)) overseas.push_back(outlet);
    EXPECT_EQ(overseas, std::vector<Outlet::Case>(OverseasProfile::outlets.begin(), OverseasProfile::outlets.end()));
    EXPECT_EQ(overseas.front(), Outlet::youtube);
    EXPECT_EQ(overseas.size(), 6u);

    EXPECT_EQ(OverseasProfile::label("acme", "Acme Shop", "acme_shop"), "acme · Acme Shop [acme_shop]");
    EXPECT_EQ(OverseasProfile::label("acme", "", "acme_shop"), "acme ·  [acme_shop]");
    EXPECT_EQ(OverseasProfile::label("acme", "A\u0007c\u200Dm\ne", "u"), "acme · Acme [u]");
    EXPECT_EQ(OverseasProfile::label("a", repeated("名", 130), "u"), "a · " + repeated("名", 120) + " [u]");
}

}  // namespace
}  // namespace brivel
