#include "BrivelCore/History/ToolHistory.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <unordered_set>

#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SecretarySession.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t headLimit = 1 << 20;  // first lines are looked for here
// A Claude Code log names its working folder only after the first message, which it writes twice
// before: a long first paste (a whole log or file, 135k tokens in 538 KB) pushes the folder that far.
constexpr std::size_t folderLimit = std::size_t(64) << 20;
constexpr std::size_t pieceSize = 1 << 16;
constexpr std::size_t sessionsRead = 40;    // sessions read from their files per question

// The first bytes of a file, at most `limit` of them, read in pieces until `enough`, told the
// bytes so far and how many the last piece added, says that they suffice. Nothing when it cannot
// be opened.
std::optional<std::string> readHead(const fs::path& file, std::size_t limit,
                                    const std::function<bool(std::string_view gathered, std::size_t added)>& enough) {
    // Non-blocking, so that a named pipe among the logs cannot hang the open.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    std::string gathered;
    char piece[pieceSize];
    while (gathered.size() < limit) {
        const ssize_t count = ::read(descriptor, piece, std::min(pieceSize, limit - gathered.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        gathered.append(piece, size_t(count));
        if (enough(gathered, size_t(count))) break;
    }
    ::close(descriptor);
    return gathered;
}

// Hands the lines of a file's first `limit` bytes to `visit` one at a time, without their line
// feeds, until it says it has found what it looked for; the last line is handed over also when no
// line feed ends it (it may be cut at the limit). Holds one line at a time. False when the file
// cannot be opened.
bool readLines(const fs::path& file, std::size_t limit, const std::function<bool(std::string_view line)>& visit) {
    // Non-blocking, so that a named pipe among the logs cannot hang the open.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return false;
    std::string line;  // the start of a line that goes on in the next piece
    char piece[pieceSize];
    bool done = false;
    for (std::size_t total = 0; !done && total < limit;) {
        const ssize_t count = ::read(descriptor, piece, std::min(pieceSize, limit - total));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        total += std::size_t(count);
        std::string_view rest(piece, std::size_t(count));
        for (std::size_t feed; !done && (feed = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(feed + 1)) {
            if (line.empty()) {
                done = !rest.substr(0, feed).empty() && visit(rest.substr(0, feed));
            } else {
                line.append(rest.substr(0, feed));
                done = visit(line);
                line.clear();
            }
        }
        if (!done) line.append(rest);
    }
    ::close(descriptor);
    if (!done && !line.empty()) visit(line);
    return true;
}

// A Codex log file name taken apart: "<id>[_<part>].jsonl", possibly with ".zst" after it.
struct CodexName {
    std::string id;
    std::string part;
    bool compressed = false;
};

std::optional<CodexName> codexName(const fs::path& entry) {
    fs::path name = entry.filename();
    CodexName taken;
    if (name.extension() == ".zst") {
        taken.compressed = true;
        name = name.stem();
    }
    if (name.extension() != ".jsonl") return std::nullopt;
    const std::string base = name.stem().string();
    // Split once at "_", empty pieces dropped: the part is everything after the first piece.
    const std::size_t start = base.find_first_not_of('_');
    if (start == std::string::npos) return std::nullopt;
    const std::size_t separator = base.find('_', start);
    taken.id = Text::characterSuffix(base.substr(start, separator - start), 36);
    if (separator != std::string::npos) taken.part = base.substr(separator + 1);
    return taken;
}

bool compressed(const fs::path& file) { return file.extension() == ".zst"; }

// The last path component of a folder path, trailing slashes ignored.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view objectString(const JsonObject& object, std::string_view key) {
    const Json* value = object.find(key);
    return value && value->isString() ? std::string_view(value->stringValue()) : std::string_view();
}

}  // namespace

std::vector<fs::directory_entry> ToolHistory::entries(const fs::path& folder) {
    std::vector<fs::directory_entry> found;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) found.push_back(*it);
    return found;
}

bool ToolHistory::scratchFolder(std::string_view name) { return SecretarySession::isPrivate(name); }

ToolHistory& ToolHistory::shared() {
    static ToolHistory reader(Paths::home());
    return reader;
}

ToolHistory::ToolHistory(fs::path home) : home_(std::move(home)) {}

// ---- Finding sessions ----

std::optional<std::string> ToolHistory::firstLine(const fs::path& file) {
    std::optional<std::string> gathered;
    if (compressed(file)) {
        std::string decoded;
        // Whatever decoded before a failure still counts, so the result is not looked at.
        unpack(file, [&](std::string_view piece) {
            decoded.append(piece);
            return piece.find('\n') == std::string_view::npos && decoded.size() < headLimit;
        });
        gathered = std::move(decoded);
    } else {
        gathered = readHead(file, headLimit, [](std::string_view bytes, std::size_t added) {
            return std::memchr(bytes.data() + bytes.size() - added, '\n', added) != nullptr;
        });
    }
    if (!gathered || gathered->empty()) return std::nullopt;
    const std::size_t feed = gathered->find('\n');
    if (feed != std::string::npos) gathered->resize(feed);
    return gathered;
}

std::string ToolHistory::slug(std::string_view folder) {
    std::string slug;
    slug.reserve(folder.size());
    for (const char32_t c : Text::codePoints(folder)) {
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        slug.push_back(kept ? char(c) : '-');
    }
    return slug;
}

bool ToolHistory::inFolder(std::string_view recorded, std::string_view folder) {
    if (recorded == folder) return true;
    if (recorded.size() <= folder.size() || !recorded.starts_with(folder) || recorded[folder.size()] != '/') return false;
    return recorded.substr(folder.size()).find("/.") == std::string_view::npos;
}

bool ToolHistory::inProject(std::string_view recorded, std::string_view folder, std::span<const std::string> inner) {
    return inFolder(recorded, folder) &&
           std::none_of(inner.begin(), inner.end(), [&](const std::string& project) { return inFolder(recorded, project); });
}

std::vector<ToolHistory::Talk> ToolHistory::codexTalks(bool archived) const {
    std::vector<fs::path> folders = {home_ / ".codex" / "sessions"};
    if (archived) folders.push_back(home_ / ".codex" / "archived_sessions");

    std::vector<std::string> order;  // identifiers as first met, so that lists are repeatable
    std::unordered_map<std::string, std::map<std::string, fs::path>> table;
    for (const fs::path& folder : folders) {
        std::error_code error;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            const fs::path& entry = it->path();
            const auto name = codexName(entry);
            if (!name || name->id.empty()) continue;
            auto [files, added] = table.try_emplace(name->id);
            if (added) order.push_back(name->id);
            // An uncompressed file always wins over its compressed twin.
            if (name->compressed && files->second.contains(name->part)) continue;
            files->second[name->part] = entry;
        }
    }

    std::vector<Talk> talks;
    talks.reserve(order.size());
    for (const std::string& id : order) {
        Talk talk{id, {}, {}};
        for (const auto& [part, file] : table[id]) {
            if (!part.empty()) talk.parts.push_back(part);
            talk.files.push_back(file);
        }
        talks.push_back(std::move(talk));
    }
    return talks;
}

std::vector<ToolHistory::Talk> ToolHistory::archivedPlain() const { return archivedPlain(codexTalks(false)); }

std::vector<ToolHistory::Talk> ToolHistory::archivedPlain(const std::vector<Talk>& live) const {
    std::unordered_set<std::string> liveIDs;
    for (const Talk& talk : live) liveIDs.insert(talk.id);
    std::vector<Talk> plain;
    for (Talk& talk : codexTalks(true)) {
        if (liveIDs.contains(talk.id) || std::any_of(talk.files.begin(), talk.files.end(), compressed)) continue;
        plain.push_back(std::move(talk));
    }
    return plain;
}

std::optional<ToolHistory::Session> ToolHistory::session(Engine engine, std::string id, std::vector<fs::path> files) {
    if (files.empty()) return std::nullopt;
    Session session{engine, std::move(id), std::move(files), Date::distantPast(), 0};
    for (const fs::path& file : session.files) {
        // The file itself, not what a link points to: a link is not a regular file.
        struct stat status {};
        if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
        const Date changed = Date::fromUnix(double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9);
        session.changed = std::max(session.changed, changed);
        session.size += std::int64_t(status.st_size);
    }
    return session;
}

ToolHistory::Head ToolHistory::codexHead(const fs::path& file) {
    const std::string key = file.string();
    if (const auto found = codexHeads_.find(key); found != codexHeads_.end()) return found->second;
    const auto line = firstLine(file);
    if (!line) return {};
    Json json;
    try {
        json = Json::parse(*line);
    } catch (const DecodingError&) {
        return {};  // not JSON: looked at again next time
    }
    if (!json.isObject() || objectString(json.objectValue(), "type") != "session_meta") return {};
    const Json* payload = json.objectValue().find("payload");
    if (!payload || !payload->isObject()) return {};
    Head head;
    const Json* source = payload->objectValue().find("source");
    // A session whose source is an object (a sub-agent's) belongs to no folder.
    if (!(source && source->isObject())) {
        if (const Json* cwd = payload->objectValue().find("cwd"); cwd && cwd->isString()) head.folder = cwd->stringValue();
    }
    head.program = source && source->isString() && source->stringValue() == "exec";
    codexHeads_.emplace(key, head);
    return head;
}

std::optional<std::string> ToolHistory::claudeFolder(const fs::path& file) {
    const std::string key = file.string();
    if (const auto found = heads_.find(key); found != heads_.end()) return found->second;
    // Read line by line only as far as the first line that names it.
    std::optional<std::string> found;
    const bool opened = readLines(file, folderLimit, [&](std::string_view line) {
        if (line.find(R"("cwd")") == std::string_view::npos) return false;
        try {
            const Json json = Json::parse(line);
            if (!json.isObject()) return false;
            const Json* cwd = json.objectValue().find("cwd");
            if (!cwd || !cwd->isString()) return false;
            found = cwd->stringValue();
            return true;
        } catch (const DecodingError&) {
            return false;  // a line cut off at the limit, or no JSON
        }
    });
    if (!opened) return std::nullopt;
    if (found) heads_.emplace(key, *found);
    return found;
}

std::vector<ToolHistory::Session> ToolHistory::codex(std::string_view folder, std::span<const std::string> inner) {
    std::vector<Session> sessions;
    std::vector<Talk> talks = codexTalks(false);
    std::vector<Talk> plain = archivedPlain(talks);
    talks.insert(talks.end(), std::make_move_iterator(plain.begin()), std::make_move_iterator(plain.end()));
    for (Talk& talk : talks) {
        const Head head = codexHead(talk.files.front());
        if (!head.folder || !inProject(*head.folder, folder, inner)) continue;
        if (auto found = session(Engine::codex, std::move(talk.id), std::move(talk.files))) sessions.push_back(std::move(*found));
    }
    return sessions;
}

std::vector<ToolHistory::Session> ToolHistory::claude(std::string_view folder, std::span<const std::string> inner) {
    std::vector<Session> sessions;
    const std::string name = slug(folder);
    for (const auto& project : entries(home_ / ".claude" / "projects")) {
        const std::string projectName = project.path().filename().string();
        if (projectName != name && !projectName.starts_with(name + "-")) continue;
        for (const auto& entry : entries(project.path())) {
            const fs::path& file = entry.path();
            if (file.extension() != ".jsonl") continue;
            const auto recorded = claudeFolder(file);
            if (!recorded || !inProject(*recorded, folder, inner)) continue;
            if (auto found = session(Engine::claude, file.stem().string(), {file})) sessions.push_back(std::move(*found));
        }
    }
    return sessions;
}

std::vector<ToolHistory::Session> ToolHistory::cursor(std::string_view folder) {
    std::vector<Session> sessions;
    if (scratchFolder(lastComponent(folder))) return sessions;
    std::string name = slug(folder);
    name.erase(0, name.find_first_not_of('-'));
    for (const auto& entry : entries(home_ / ".cursor" / "projects" / name / "agent-transcripts")) {
        const std::string id = entry.path().filename().string();
        if (auto found = session(Engine::cursor, id, {entry.path() / (id + ".jsonl")})) sessions.push_back(std::move(*found));
    }
    return sessions;
}

// ---- Reading ----

const ToolHistory::Packed* ToolHistory::cached(const Session& session) const {
    const auto found = cache_.find(session.files.front().string());
    if (found == cache_.end() || found->second.changed != session.changed || found->second.size != session.size) {
        return nullptr;
    }
    return &found->second.turns;
}

const ToolHistory::Packed& ToolHistory::store(const Session& session, Packed turns) {
    auto& reading = cache_[session.files.front().string()];
    reading = Cached{session.changed, session.size, std::move(turns)};
    return reading.turns;
}

const ToolHistory::Packed& ToolHistory::read(const Session& session) {
    if (const auto* turns = cached(session)) return *turns;
    return store(session, turnsInLogs(session));
}

std::vector<ToolTurn> ToolHistory::turns(std::string_view folder, const Saved& saved, std::span<const std::string> inner) {
    std::lock_guard lock(lock_);
    std::vector<Session> sessions = codex(folder, inner);
    for (std::vector<Session> more : {claude(folder, inner), cursor(folder)}) {
        sessions.insert(sessions.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    std::stable_sort(sessions.begin(), sessions.end(),
                     [](const Session& a, const Session& b) { return a.changed > b.changed; });

    // Each session's turns, in walking order: stored ones for compressed sessions, cached or read
    // ones for the 40 newest others.
    std::vector<std::vector<ToolTurn>> stored;
    stored.reserve(sessions.size());  // the lists are pointed to below
    // Each list is either stored turns or a reading.
    std::vector<std::pair<const std::vector<ToolTurn>*, const Packed*>> lists;
    std::vector<std::pair<const Session*, std::size_t>> unread;  // with the place of its list
    std::size_t read = 0;
    for (const Session& session : sessions) {
        if (std::any_of(session.files.begin(), session.files.end(), compressed)) {
            // Never decoded for a question: the catalogue stored its turns.
            std::vector<ToolTurn>& turns = stored.emplace_back();
            for (const SavedTurn& turn : saved ? saved(std::string(rawValue(session.engine)) + ":" + session.id)
                                               : std::vector<SavedTurn>()) {
                if (turn.reply.empty()) continue;
                turns.push_back(ToolTurn{session.engine, session.id, shown(turn.user, userLimit),
                                         shown(turn.reply, replyLimit), turn.date.value_or(session.changed)});
            }
            lists.emplace_back(&turns, nullptr);
        } else if (read < sessionsRead) {
            ++read;
            const auto* turns = cached(session);
            if (!turns) unread.emplace_back(&session, lists.size());
            lists.emplace_back(nullptr, turns);
        }
    }

    // The logs are read side by side; only this thread touches the cache.
    std::vector<Packed> fresh(unread.size());
    std::vector<std::size_t> order(unread.size());
    for (std::size_t index = 0; index < order.size(); ++index) order[index] = index;
    // The largest first, so that no worker is left with a big log at the end.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return unread[a].first->size > unread[b].first->size; });
    concurrentlyForEach(order.size(), [&](std::size_t index) {
        fresh[order[index]] = turnsInLogs(*unread[order[index]].first);
    });
    for (std::size_t index = 0; index < unread.size(); ++index) {
        lists[unread[index].second].second = &store(*unread[index].first, std::move(fresh[index]));
    }
    std::vector<Listed> all;
    for (const auto& [turns, reading] : lists) {
        if (turns) list(*turns, all);
        if (reading) list(*reading, all);
    }
    return mergeListed(std::move(all));
}

std::vector<ToolTurn> ToolHistory::turns(const UUID& codexSession) {
    std::lock_guard lock(lock_);
    const std::string wanted = Text::lowercased(codexSession.text());
    for (Talk& talk : codexTalks(true)) {
        if (Text::lowercased(talk.id) != wanted) continue;
        const auto found = session(Engine::codex, wanted, std::move(talk.files));
        if (!found) return {};
        std::vector<Listed> all;
        list(read(*found), all);
        return mergeListed(std::move(all));
    }
    return {};
}

}  // namespace brivel
