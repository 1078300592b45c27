// The credential vault's tables: records beside their sealed secrets, and the check row that
// tells whether a key fits.

#include <algorithm>
#include <unordered_map>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"
#include "BrivelCore/Vault/VaultKey.hpp"

namespace brivel {

namespace {

constexpr const char* keyMismatch = "钥匙和保险箱不匹配，请输入恢复码。";
constexpr const char* missingItem = "这一项已经不在了。";

const std::string updateItem = "UPDATE vault_items SET data=? WHERE id=?";
const std::string readItems = "SELECT data FROM vault_items ORDER BY rowid";

// Findings with both host and user first, then those without a user, then those without a host.
int score(const Finding& finding) { return (finding.host.empty() ? 2 : 0) + (finding.user.empty() ? 1 : 0); }

}  // namespace

// Every installation uses these two values, so that a vault opens wherever its key is typed.
const UUID TeamDatabase::vaultCheck = *UUID::parse("AC8D967A-597C-4D3E-AEF2-2E5715154F19");

bool TeamDatabase::hasVault() { return connection_.first("SELECT 1 FROM vault_meta WHERE key='check'").has_value(); }

std::optional<bool> TeamDatabase::vaultFits(const VaultKey& key) {
    const std::optional<std::string> check = connection_.first("SELECT value FROM vault_meta WHERE key='check'");
    if (!check) return std::nullopt;
    try {
        return key.open(*check, vaultCheck) == vaultCheckText;
    } catch (const ClientError&) {
        return false;  // a box that does not open under this key: the key does not fit
    }
}

void TeamDatabase::startVault(const VaultKey& key) {
    connection_.sql("INSERT INTO vault_meta VALUES('check',?)", {key.seal(vaultCheckText, vaultCheck)});
}

std::vector<Credential> TeamDatabase::credentials() {
    std::vector<Credential> records;
    connection_.sql(readItems, {}, [&](SQLiteConnection::Row&& row) { records.push_back(decode<Credential>(row.at(0))); });
    return records;
}

std::string TeamDatabase::secret(const UUID& of, const VaultKey& key) {
    const std::optional<std::string> sealed = connection_.first("SELECT sealed FROM vault_items WHERE id=?", {of.text()});
    if (!sealed) throw ClientError(missingItem);
    return key.open(*sealed, of);
}

void TeamDatabase::update(const std::vector<Credential>& items) {
    connection_.transaction([&] {
        for (const Credential& item : items) connection_.sql(updateItem, {json(item), item.id.text()});
    });
}

int TeamDatabase::collect(const std::vector<Finding>& findings, const VaultKey& key, Credential::State state) {
    if (vaultFits(key) != true) throw ClientError(keyMismatch);

    // The records are read inside the write transaction, so that an edit another connection
    // commits in between is merged into rather than written over.
    return connection_.transaction([&] {
        std::vector<Credential> records = credentials();
        // The records of each mark, in list order: the candidates of a finding.
        std::unordered_map<std::string, std::vector<std::size_t>> byMark;
        for (std::size_t i = 0; i < records.size(); ++i) byMark[records[i].mark].push_back(i);

        std::vector<const Finding*> order;
        order.reserve(findings.size());
        for (const Finding& finding : findings) order.push_back(&finding);
        std::stable_sort(order.begin(), order.end(),
                         [](const Finding* a, const Finding* b) { return score(*a) < score(*b); });

        int made = 0;
        for (const Finding* finding : order) {
            std::string mark = key.mark(finding->value);
            const std::string origin = finding->user + "@" + finding->host;

            std::optional<std::size_t> target;
            if (const auto found = byMark.find(mark); found != byMark.end()) {
                const std::vector<std::size_t>& candidates = found->second;
                const auto first = [&](auto test) -> std::optional<std::size_t> {
                    for (const std::size_t index : candidates) {
                        if (test(records[index])) return index;
                    }
                    return std::nullopt;
                };
                target = first([&](const Credential& record) { return record.origin == origin; });
                if (!target) {
                    target = finding->host.empty()
                                 ? std::optional(candidates.front())
                                 : first([](const Credential& record) { return record.state == Credential::State::ignored; });
                }
                if (!target) {
                    target = first([&](const Credential& record) {
                        return record.host == finding->host && (finding->user.empty() || record.user == finding->user);
                    });
                }
            }

            const Credential::Source& source = finding->source;
            const auto sameConversation = [&](const Credential::Source& other) {
                return other.talk == source.talk && other.title == source.title;
            };
            if (target) {
                Credential& record = records[*target];
                if (state == Credential::State::kept && record.state != Credential::State::kept) {
                    record.state = Credential::State::kept;
                } else if (std::any_of(record.sources.begin(), record.sources.end(), [&](const Credential::Source& other) {
                               // An absent date is the earliest of all, on either side.
                               return sameConversation(other) && other.date >= source.date;
                           })) {
                    continue;  // already recorded
                }
                std::erase_if(record.sources, sameConversation);
                record.sources.push_back(source);
                if (record.port.empty() && record.origin == origin) record.port = finding->port;
                connection_.sql(updateItem, {json(record), record.id.text()});
                continue;
            }

            Credential record;
            record.kind = finding->kind;
            record.state = finding->kind == Credential::Kind::key ? Credential::State::kept : state;
            record.host = finding->host;
            record.port = finding->port;
            record.user = finding->user;
            record.sources = {source};
            record.mark = mark;
            record.origin = origin;
            const std::string id = record.id.text();
            connection_.sql("INSERT INTO vault_items VALUES(?,?,?)", {id, json(record), key.seal(finding->value, record.id)});
            byMark[std::move(mark)].push_back(records.size());
            records.push_back(std::move(record));
            ++made;
        }
        return made;
    });
}

}  // namespace brivel
