// The catalogue's two database sources: Codex's thread list and Cursor's state database, with
// Cursor's workspace storage that turns its slugs back into folders.

#include <cmath>
#include <unordered_map>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Http.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/TranscriptText.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

std::optional<double> number(const std::optional<std::string>& text) {
    return text ? Text::number<double>(*text) : std::nullopt;
}

std::vector<SavedTurn> cleanedCopies(const std::vector<SavedTurn>& turns) {
    std::vector<SavedTurn> copies;
    copies.reserve(turns.size());
    for (const SavedTurn& turn : turns) {
        SavedTurn copy = turn;
        copy.branchStart = false;
        copy.user = TranscriptText::stored(turn.user);
        copy.reply = TranscriptText::stored(turn.reply);
        copies.push_back(std::move(copy));
    }
    return copies;
}

}  // namespace

std::map<std::string, SessionCatalog::Listed> SessionCatalog::codexList() const {
    std::map<std::string, Listed> list;
    std::error_code error;
    fs::directory_iterator it(home / ".codex", fs::directory_options::skip_permission_denied, error);
    std::optional<fs::path> chosen;
    std::int64_t highest = 0;
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("state_") || !name.ends_with(".sqlite") || name.size() < 13) continue;
        const std::int64_t numbered = Text::number<std::int64_t>(std::string_view(name).substr(6, name.size() - 13)).value_or(-1);
        if (!chosen || numbered > highest) {
            chosen = it->path();
            highest = numbered;
        }
    }
    if (!chosen) return list;
    const auto database = open(*chosen);
    if (!database) return list;
    // An error while stepping ends the list with the rows read.
    database->rows(
        "SELECT id,name,cwd,archived,recency_at FROM threads WHERE source IN ('vscode','cli') AND first_user_message NOT "
        "LIKE '你是 Brivel 的 %'",
        {}, [&](Database::Row&& row) {
            Listed listed;
            const std::string name = Text::trimmed(row.at(1).value_or(""));
            if (!name.empty()) listed.name = name;
            listed.folder = row.at(2).value_or("");
            listed.archived = std::trunc(number(row.at(3)).value_or(0)) != 0;
            if (const auto active = number(row.at(4)); active && *active > 0) listed.active = Date::fromUnix(*active);
            list[row.at(0).value_or("")] = std::move(listed);
        });
    return list;
}

SessionCatalog::Place SessionCatalog::place(const std::optional<std::string>& identifier) {
    if (!identifier) return {};
    Json json;
    try {
        json = Json::parse(*identifier);
    } catch (const std::exception&) {
        return {};
    }
    if (!json.isObject()) return {};
    const Json* inner = json.objectValue().find("uri");
    if (!inner || !inner->isObject()) inner = json.objectValue().find("configPath");
    if (!inner || !inner->isObject()) return {};
    const JsonObject& object = inner->objectValue();
    Place found;
    const Json* path = object.find("path");
    if (!path || !path->isString()) path = object.find("fsPath");
    if (path && path->isString()) found.folder = path->stringValue();
    const Json* scheme = object.find("scheme");
    found.remote = scheme && scheme->isString() && scheme->stringValue() == "vscode-remote";
    return found;
}

std::string SessionCatalog::cursorSlug(std::string_view path) {
    std::string slug = ToolHistory::slug(path);
    slug.erase(0, slug.find_first_not_of('-'));
    return slug;
}

std::map<std::string, std::string> SessionCatalog::cursorFolders(const fs::path& home) {
    std::map<std::string, std::set<std::string>> paths;
    std::error_code error;
    fs::directory_iterator it(home / "Library/Application Support/Cursor/User/workspaceStorage",
                              fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        std::string text;
        try {
            text = Files::readFile(it->path() / "workspace.json", 1 << 20);  // a folder's address, far below
        } catch (const std::exception&) {
            continue;  // unreadable: one workspace fewer
        }
        Json json;
        try {
            json = Json::parse(text);
        } catch (const std::exception&) {
            continue;
        }
        if (!json.isObject()) continue;
        const Json* folder = json.objectValue().find("folder");
        if (!folder || !folder->isString()) continue;
        const std::string_view url = folder->stringValue();
        // A file URL with an empty host: "file://" then the path.
        if (!url.starts_with("file://")) continue;
        const std::string path = Http::percentDecoded(url.substr(7));
        if (!path.starts_with('/') || !own(path) || ToolHistory::scratchFolder(path)) continue;
        paths[cursorSlug(path)].insert(path);
    }
    std::map<std::string, std::string> table;
    for (const auto& [slug, found] : paths) {
        if (found.size() == 1) table.emplace(slug, *found.begin());
    }
    return table;
}

namespace {

// One conversation of Cursor's state database, as its composer entry lists it.
struct ComposerHead {
    std::string id;
    double created = 0;
    double changed = 0;
    std::int64_t count = 0;
    std::optional<std::string> place;
};

// The top-level conversations that have turns; nothing when the table cannot be read.
std::optional<std::vector<ComposerHead>> composerHeads(const SessionCatalog::Database& database) {
    std::vector<ComposerHead> heads;
    const bool listed = database.rows(
        "SELECT substr(key,14), json_extract(value,'$.createdAt'), json_extract(value,'$.lastUpdatedAt'),\n"
        "  json_array_length(value,'$.fullConversationHeadersOnly'), json_extract(value,'$.workspaceIdentifier')\n"
        "FROM cursorDiskKV WHERE key>='composerData:' AND key<'composerData;' AND json_valid(value)\n"
        "  AND json_array_length(value,'$.fullConversationHeadersOnly')>0 AND json_extract(value,'$.subagentInfo') IS NULL",
        {}, [&](SessionCatalog::Database::Row&& row) {
            heads.push_back(ComposerHead{row.at(0).value_or(""), number(row.at(1)).value_or(0),
                                         number(row.at(2)).value_or(0), Text::number<std::int64_t>(row.at(3).value_or("")).value_or(0),
                                         std::move(row.at(4))});
        });
    if (!listed) return std::nullopt;
    return heads;
}

// The composer headers' flags and folders: the conversations never to be catalogued go into
// `hidden`, and the folder each header names, by conversation.
std::unordered_map<std::string, std::string> composerHeaders(const SessionCatalog::Database& database,
                                                             std::set<std::string>& hidden) {
    std::unordered_map<std::string, std::string> places;
    // Without the table nothing is hidden by its flags: the failure is of no further concern.
    database.rows(
        "SELECT composerId, isSubagent OR isArchived, json_extract(value,'$.workspaceIdentifier') FROM composerHeaders "
        "WHERE json_valid(value)",
        {}, [&](SessionCatalog::Database::Row&& row) {
            if (!row.at(0)) return;
            if (row.at(1) == "1") hidden.insert(*row[0]);
            if (row.at(2)) {
                places[*row[0]] = *row[2];
            } else {
                places.erase(*row[0]);
            }
        });
    return places;
}

// A conversation's turns in its headers' order: each user message opens a turn, and the
// assistant's messages after it are its reply. Nothing when its messages cannot be read.
std::optional<std::vector<SavedTurn>> composerTurns(const SessionCatalog::Database& database, const std::string& id) {
    const std::string prefix = "bubbleId:" + id + ":";
    std::unordered_map<std::string, std::pair<bool, std::string>> messages;
    const bool read = database.rows(
        "SELECT substr(key,?), json_extract(value,'$.type'), json_extract(value,'$.text') FROM cursorDiskKV WHERE "
        "key>=? AND key<? AND json_valid(value) AND json_extract(value,'$.text')<>''",
        {std::to_string(Text::characterCount(prefix) + 1), prefix, "bubbleId:" + id + ";"},
        [&](SessionCatalog::Database::Row&& row) {
            if (!row.at(0) || !row.at(2)) return;
            messages[*row[0]] = {row.at(1) == "1", std::move(*row[2])};
        });
    std::vector<std::string> order;
    const bool ordered = database.rows(
        "SELECT json_extract(h.value,'$.bubbleId') FROM cursorDiskKV c, json_each(c.value,'$.fullConversationHeadersOnly') "
        "h WHERE c.key=?",
        {"composerData:" + id}, [&](SessionCatalog::Database::Row&& row) {
            if (row.at(0)) order.push_back(std::move(*row[0]));
        });
    if (!read || !ordered) return std::nullopt;

    std::vector<SavedTurn> turns;
    std::optional<SavedTurn> open;
    std::vector<std::string> pieces;
    const auto close = [&] {
        if (!open) return;
        for (std::size_t k = 0; k < pieces.size(); ++k) open->reply += (k ? "\n\n" : "") + pieces[k];
        turns.push_back(std::move(*open));
        open.reset();
        pieces.clear();
    };
    for (const std::string& message : order) {
        const auto entry = messages.find(message);
        if (entry == messages.end()) continue;
        if (entry->second.first) {
            close();
            open = SavedTurn{message, false, false, false, entry->second.second, "", std::nullopt};
        } else if (open) {
            pieces.push_back(entry->second.second);
        }
    }
    close();
    return turns;
}

}  // namespace

std::optional<SessionCatalog::Cursor> SessionCatalog::cursor(const fs::path& file,
                                                             const std::map<std::string, ToolSession>& known,
                                                             const Keep& keep, const Raw& raw,
                                                             const Cancellation& cancellation) const {
    const auto database = open(file);
    if (!database) return std::nullopt;
    const auto heads = composerHeads(*database);
    if (!heads) return std::nullopt;
    Cursor found;
    const auto headerPlaces = composerHeaders(*database, found.hidden);

    for (const ComposerHead& head : *heads) {
        if (found.hidden.contains(head.id)) continue;
        if (cancellation.stop_requested()) return found;
        std::optional<std::string> identifier = head.place;
        if (!identifier) {
            if (const auto other = headerPlaces.find(head.id); other != headerPlaces.end()) identifier = other->second;
        }
        const Place where = place(identifier);
        if (ToolHistory::scratchFolder(where.folder)) {
            found.hidden.insert(head.id);
            continue;
        }
        const std::string stamp = "r5 " + std::to_string(head.count) + "-" + stampTime(head.changed);
        const std::string id = "Cursor:" + head.id;
        if (const auto stored = known.find(id); stored != known.end() && stored->second.stamp == stamp) {
            found.items.push_back(stored->second);
            continue;
        }
        if (!(where.folder.empty() || where.remote || own(where.folder))) continue;

        const auto turns = composerTurns(*database, head.id);
        if (!turns) return std::nullopt;
        if (!turns->empty() && turns->front().user.starts_with(ownPromptOpening)) continue;

        const Date changed = Date::fromUnix(std::max(head.created, head.changed) / 1000);
        auto session = describe(Engine::cursor, head.id, where.folder, where.remote, changed, *turns, stamp);
        if (!session) continue;
        for (auto turn = turns->rbegin(); turn != turns->rend(); ++turn) {
            if (!turn->reply.empty()) {
                session->latestAnswerKey = turn->key;
                break;
            }
        }
        if (const auto stored = known.find(id); stored != known.end() && stored->second.secret) session->secret = true;
        found.items.push_back(*session);
        if (raw) raw(*session, *turns);
        if (keep) keep(*session, cleanedCopies(*turns));
    }
    return found;
}

}  // namespace brivel
