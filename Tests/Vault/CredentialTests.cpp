#include "BrivelCore/Vault/Credential.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

Credential sample() {
    Credential record;
    record.id = *UUID::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    record.kind = Credential::Kind::password;
    record.state = Credential::State::ignored;
    record.host = "10.0.0.5";
    record.port = "2222";
    record.user = "root";
    record.note = "测试机/旧";
    record.sources = {Credential::Source{"Codex:s1", "部署", Date{700000000.5}}, Credential::Source{std::nullopt, "~/.ssh/id_rsa", std::nullopt}};
    record.mark = "0123456789abcdef01234567";
    record.origin = "root@10.0.0.5";
    return record;
}

TEST(CredentialTest, PlaceShowsThePortUnlessItIsEmptyOrTwentyTwo) {
    const struct {
        const char* port;
        const char* place;
    } cases[] = {{"", "host.lan"}, {"22", "host.lan"}, {"2222", "host.lan:2222"}, {"22 ", "host.lan:22 "}, {"022", "host.lan:022"}};
    for (const auto& c : cases) {
        Credential record;
        record.host = "host.lan";
        record.port = c.port;
        EXPECT_EQ(record.place(), c.place) << c.port;
    }
}

TEST(CredentialTest, SeenIsTheLatestDatedSource) {
    Credential record;
    EXPECT_EQ(record.seen(), std::nullopt);
    record.sources = {Credential::Source{"a", "t", std::nullopt}};
    EXPECT_EQ(record.seen(), std::nullopt);
    record.sources.push_back(Credential::Source{"b", "t", Date{50}});
    record.sources.push_back(Credential::Source{"c", "t", Date{20}});
    record.sources.push_back(Credential::Source{"d", "t", std::nullopt});
    EXPECT_EQ(record.seen(), Date{50});
}

TEST(CredentialTest, JsonFormUsesTheLabelsAndReadsBackEqual) {
    const Credential record = sample();
    const std::string text = encodeJson(record);
    EXPECT_EQ(text,
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":"密码","state":"不是密码","host":"10.0.0.5",)"
              R"("port":"2222","user":"root","note":"测试机\/旧","sources":[{"talk":"Codex:s1","title":"部署",)"
              R"("date":700000000.5},{"title":"~\/.ssh\/id_rsa"}],"mark":"0123456789abcdef01234567",)"
              R"("origin":"root@10.0.0.5"})");
    EXPECT_EQ(decodeJson<Credential>(text), record);
    for (const Credential::Kind kind : Credential::allKinds) {
        Credential other = record;
        other.kind = kind;
        other.state = Credential::State::kept;
        EXPECT_EQ(decodeJson<Credential>(encodeJson(other)), other);
    }
}

TEST(CredentialTest, RecordsWithMissingKeysOrUnknownLabelsCannotBeRead) {
    const std::string text = encodeJson(sample());
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    for (const std::string& broken : {
             replaced(R"("note":"测试机\/旧",)", ""),                      // a required key left out
             replaced(R"("mark":"0123456789abcdef01234567",)", ""),
             replaced(R"("kind":"密码")", R"("kind":"密码 ")"),           // a trailing blank
             replaced(R"("kind":"密码")", R"("kind":"password")"),        // the case name
             replaced(R"("state":"不是密码")", R"("state":"ignored")"),
             replaced(R"("port":"2222")", R"("port":2222)"),              // a number for a text
             replaced(R"({"title":"~\/.ssh\/id_rsa"})", R"({"talk":"x"})"),  // a source without its title
         }) {
        EXPECT_THROW(decodeJson<Credential>(broken), DecodingError) << broken;
    }
}

}  // namespace
}  // namespace brivel
