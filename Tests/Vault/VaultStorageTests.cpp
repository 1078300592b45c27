#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"
#include "BrivelCore/Vault/VaultKey.hpp"
#include "Persistence/TeamFiles.hpp"

namespace brivel {
namespace {

using testing::clientError;
using Kind = Credential::Kind;
using State = Credential::State;

constexpr const char* keyMismatch = "钥匙和保险箱不匹配，请输入恢复码。";

Credential::Source from(const char* talk, std::optional<double> date = std::nullopt, const char* title = "部署") {
    return Credential::Source{talk ? std::optional<std::string>(talk) : std::nullopt, title,
                              date ? std::optional(Date{*date}) : std::nullopt};
}

Finding found(const std::string& value, const std::string& host, const std::string& user,
              Credential::Source source = from("Codex:a", 100), const std::string& port = "",
              Kind kind = Kind::password) {
    return Finding(kind, value, host, port, user, std::move(source));
}

class VaultStorageTest : public testing::TeamFileTest {
protected:
    TeamDatabase database{path};
    VaultKey key;

    void SetUp() override { database.startVault(key); }

    // The stored records as "host|user|port|state|number of sources", in insertion order.
    std::vector<std::string> summary() {
        std::vector<std::string> lines;
        for (const Credential& record : database.credentials()) {
            lines.push_back(record.host + "|" + record.user + "|" + record.port + "|" +
                            std::string(Credential::stateLabels.rawValue(record.state)) + "|" +
                            std::to_string(record.sources.size()));
        }
        return lines;
    }
    std::string items() const { return query("SELECT id,data,sealed FROM vault_items ORDER BY rowid"); }
};

TEST_F(VaultStorageTest, TheCheckRowTellsWhichKeyFits) {
    TemporaryFolder other("brivel-vault-");
    TeamDatabase fresh(other.path() / "team.sqlite3");
    EXPECT_FALSE(fresh.hasVault());
    EXPECT_EQ(fresh.vaultFits(key), std::nullopt);
    EXPECT_EQ(clientError([&] { fresh.collect({found("Secr3t!!", "h", "u")}, key, State::found); }), keyMismatch);

    EXPECT_TRUE(database.hasVault());
    EXPECT_EQ(database.vaultFits(key), true);
    EXPECT_EQ(database.vaultFits(VaultKey()), false);
    EXPECT_EQ(database.vaultFits(VaultKey::fromCode(key.code())), true);  // the recovery code opens it again

    // The check row is the check text sealed for the fixed identifier; a second start is refused
    // by the primary key and the first row stays.
    const std::string check = query("SELECT value FROM vault_meta WHERE key='check'");
    EXPECT_EQ(key.open(check.substr(0, check.size() - 1), TeamDatabase::vaultCheck), "brivel");
    EXPECT_FALSE(clientError([&] { database.startVault(VaultKey()); }).empty());
    EXPECT_EQ(query("SELECT value FROM vault_meta WHERE key='check'"), check);
    EXPECT_EQ(database.vaultFits(key), true);

    // A wrong key writes nothing; an empty list with the right key makes nothing.
    EXPECT_EQ(clientError([&] { database.collect({found("Secr3t!!", "h", "u")}, VaultKey(), State::found); }), keyMismatch);
    EXPECT_EQ(database.collect({}, key, State::found), 0);
    EXPECT_EQ(items(), "");
}

TEST_F(VaultStorageTest, StoredRowsHoldNoSecretInClear) {
    const std::string secret = "Zq8#unique-secret-7731";
    EXPECT_EQ(database.collect({found(secret, "db.lan", "admin", from("Codex:a", 100), "5432")}, key, State::found), 1);
    const Credential record = database.credentials().at(0);
    EXPECT_EQ(database.secret(record.id, key), secret);
    EXPECT_EQ(record.mark, key.mark(secret));
    EXPECT_EQ(record.origin, "admin@db.lan");

    // What the sqlite3 shell reads: the record's JSON and a Base64 box, never the secret; nor do
    // the file and its log hold it anywhere.
    const std::string dump = query(".dump");
    EXPECT_EQ(dump.find(secret), std::string::npos);
    EXPECT_EQ(dump.find(base64Encoded(secret)), std::string::npos);
    const std::string row = query("SELECT id||'|'||sealed FROM vault_items");
    EXPECT_EQ(row.substr(0, 36), record.id.text());
    EXPECT_EQ(key.open(row.substr(37, row.size() - 38), record.id), secret);
    for (const auto& file : {path, std::filesystem::path(path.string() + "-wal")}) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
    }

    EXPECT_EQ(clientError([&] { database.secret(UUID(), key); }), "这一项已经不在了。");
    EXPECT_EQ(clientError([&] { database.secret(record.id, VaultKey()); }), "打不开：钥匙和保险箱不匹配。");
    // A box moved to another row does not open there.
    const UUID moved;
    shell("INSERT INTO vault_items VALUES('" + moved.text() + "','{}',(SELECT sealed FROM vault_items))");
    EXPECT_EQ(clientError([&] { database.secret(moved, key); }), "打不开：钥匙和保险箱不匹配。");
}

TEST_F(VaultStorageTest, ASecretFoundWithAndWithoutItsHostMakesOneRecordInEitherOrder) {
    for (const bool hostFirst : {true, false}) {
        TemporaryFolder other("brivel-vault-");
        TeamDatabase fresh(other.path() / "team.sqlite3");
        fresh.startVault(key);
        const Finding full = found("Pa55word!", "10.0.0.5", "root", from("Codex:a", 100));
        const Finding bare = found("Pa55word!", "", "", from("Codex:b", 50));
        const std::vector<Finding> findings = hostFirst ? std::vector{full, bare} : std::vector{bare, full};
        EXPECT_EQ(fresh.collect(findings, key, State::found), 1);
        const std::vector<Credential> records = fresh.credentials();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].host, "10.0.0.5");
        EXPECT_EQ(records[0].origin, "root@10.0.0.5");
        EXPECT_EQ(records[0].sources, (std::vector{from("Codex:a", 100), from("Codex:b", 50)}));

        // The bare finding again, from the same conversation with the same date: nothing changes.
        const std::string before = query(other.path() / "team.sqlite3", "SELECT data FROM vault_items");
        EXPECT_EQ(fresh.collect({bare}, key, State::found), 0);
        EXPECT_EQ(query(other.path() / "team.sqlite3", "SELECT data FROM vault_items"), before);
    }
}

TEST_F(VaultStorageTest, MergesFollowTheRulesOfOriginStateHostAndDate) {
    // The same secret for two hosts: two records with one mark.
    EXPECT_EQ(database.collect({found("Pa55word!", "a.lan", "root"), found("Pa55word!", "b.lan", "ann")}, key, State::found), 2);
    const std::vector<Credential> two = database.credentials();
    EXPECT_EQ(two.at(0).mark, two.at(1).mark);

    // A host without a user merges into the first record of that host, whatever its user.
    EXPECT_EQ(database.collect({found("Pa55word!", "b.lan", "", from("Codex:c", 10))}, key, State::found), 0);
    EXPECT_EQ(summary(), (std::vector<std::string>{"a.lan|root||待确认|1", "b.lan|ann||待确认|2"}));

    // Found again in the same conversation: a date that is not later changes nothing; a later one
    // moves the source to the end with its date.
    database.collect({found("Pa55word!", "a.lan", "root", from("Codex:x", 5)),
                      found("Pa55word!", "a.lan", "root", from("Codex:y", 5))},
                     key, State::found);
    EXPECT_EQ(database.collect({found("Pa55word!", "a.lan", "root", from("Codex:x", 5)),
                                found("Pa55word!", "a.lan", "root", from("Codex:a", 99))},
                               key, State::found),
              0);
    EXPECT_EQ(database.credentials().at(0).sources,
              (std::vector{from("Codex:a", 100), from("Codex:x", 5), from("Codex:y", 5)}));
    database.collect({found("Pa55word!", "a.lan", "root", from("Codex:a", 101))}, key, State::found);
    EXPECT_EQ(database.credentials().at(0).sources,
              (std::vector{from("Codex:x", 5), from("Codex:y", 5), from("Codex:a", 101)}));
    // An undated source counts as the earliest: a dated finding replaces it, an undated one does not.
    database.collect({found("Pa55word!", "a.lan", "root", from("Codex:n"))}, key, State::found);
    database.collect({found("Pa55word!", "a.lan", "root", from("Codex:n"))}, key, State::found);
    EXPECT_EQ(database.credentials().at(0).sources.back(), from("Codex:n"));
    database.collect({found("Pa55word!", "a.lan", "root", from("Codex:n", 1))}, key, State::found);
    EXPECT_EQ(database.credentials().at(0).sources.back(), from("Codex:n", 1));
    EXPECT_EQ(database.credentials().at(0).sources.size(), 4u);
}

TEST_F(VaultStorageTest, AnIgnoredRecordTakesInLaterFindingsAndOnlyKeptChangesItsState) {
    database.collect({found("hunter22", "a.lan", "root")}, key, State::found);
    Credential record = database.credentials().at(0);
    record.state = State::ignored;
    record.note = "不是密码，是示例";
    database.update({record});

    // Other hosts and users, with no record of their own origin, merge into the ignored record.
    EXPECT_EQ(database.collect({found("hunter22", "b.lan", "ann", from("Codex:b", 1)),
                                found("hunter22", "c.lan", "", from("Codex:c", 1))},
                               key, State::found),
              0);
    EXPECT_EQ(summary(), (std::vector<std::string>{"a.lan|root||不是密码|3"}));
    EXPECT_EQ(database.credentials().at(0).note, "不是密码，是示例");

    // Collect with `kept` makes it kept, even when the finding is already recorded.
    EXPECT_EQ(database.collect({found("hunter22", "b.lan", "ann", from("Codex:b", 1))}, key, State::kept), 0);
    EXPECT_EQ(summary(), (std::vector<std::string>{"a.lan|root||在用|3"}));

    // A key is always kept, and other new records take the state given.
    EXPECT_EQ(database.collect({found("-----BEGIN OPENSSH PRIVATE KEY-----x", "~/.ssh/id_ed25519", "",
                                      from(nullptr, 3, "~/.ssh/id_ed25519"), "", Kind::key),
                                found("s3cond-pass", "d.lan", "bob")},
                               key, State::old),
              2);
    // (The finding with a user goes first.)
    EXPECT_EQ(summary(), (std::vector<std::string>{"a.lan|root||在用|3", "d.lan|bob||已停用|1", "~/.ssh/id_ed25519|||在用|1"}));
}

TEST_F(VaultStorageTest, OnlyAFindingOfTheSameOriginFillsAMissingPort) {
    database.collect({found("Pa55word!", "a.lan", "root")}, key, State::found);
    database.collect({found("Pa55word!", "", "", from("Codex:b", 1), "2200")}, key, State::found);  // another origin
    database.collect({found("Pa55word!", "a.lan", "root", from("Codex:a", 100), "2201")}, key, State::found);  // skipped
    EXPECT_EQ(database.credentials().at(0).port, "");
    database.collect({found("Pa55word!", "a.lan", "root", from("Codex:c", 1), "2202")}, key, State::found);
    database.collect({found("Pa55word!", "a.lan", "root", from("Codex:d", 1), "2203")}, key, State::found);
    EXPECT_EQ(database.credentials().at(0).port, "2202");
    EXPECT_EQ(database.credentials().at(0).place(), "a.lan:2202");
}

TEST_F(VaultStorageTest, AFailingCallLeavesNoneOfItsRecordsOrMerges) {
    database.collect({found("first-pass1", "a.lan", "root")}, key, State::found);
    const std::string before = items();
    // The third new row of the next call is refused by the file.
    shell("CREATE TRIGGER third BEFORE INSERT ON vault_items WHEN (SELECT count(*) FROM vault_items) >= 3 "
          "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string error = clientError([&] {
        database.collect({found("first-pass1", "a.lan", "root", from("Codex:z", 1)), found("second-p1", "b", "u"),
                          found("third-pa55", "c", "u"), found("fourth-pa55", "d", "u")},
                         key, State::found);
    });
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_EQ(items(), before);

    // update is all or nothing too, and never touches the sealed secret.
    shell("DROP TRIGGER third");
    database.collect({found("second-p1", "b", "u")}, key, State::found);
    std::vector<Credential> records = database.credentials();
    const std::string sealed = query("SELECT sealed FROM vault_items ORDER BY rowid");
    for (Credential& record : records) record.note = "改过";
    shell("CREATE TRIGGER second BEFORE UPDATE ON vault_items WHEN NEW.id = '" + records[1].id.text() +
          "' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    const std::string middle = items();
    EXPECT_FALSE(clientError([&] { database.update(records); }).empty());
    EXPECT_EQ(items(), middle);
    shell("DROP TRIGGER second");

    Credential stranger = records[0];
    stranger.id = UUID();
    database.update({records[0], stranger});
    EXPECT_EQ(database.credentials().size(), 2u);
    EXPECT_EQ(database.credentials().at(0), records[0]);
    EXPECT_EQ(database.credentials().at(1).note, "");
    EXPECT_EQ(query("SELECT sealed FROM vault_items ORDER BY rowid"), sealed);
    EXPECT_EQ(database.secret(records[0].id, key), "first-pass1");
}

TEST_F(VaultStorageTest, AnUnreadableRowFailsListingAndCollecting) {
    database.collect({found("first-pass1", "a.lan", "root")}, key, State::found);
    shell("UPDATE vault_items SET data=json_remove(data,'$.note')");
    EXPECT_THROW(database.credentials(), DecodingError);
    EXPECT_THROW(database.collect({found("other-pass1", "b", "u")}, key, State::found), DecodingError);
    EXPECT_EQ(query("SELECT count(*) FROM vault_items"), "1\n");
}

}  // namespace
}  // namespace brivel
