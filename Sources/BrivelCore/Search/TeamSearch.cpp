#include "BrivelCore/Search/TeamSearch.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <mutex>
#include <set>
#include <thread>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/MappedFile.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Secretary/SecretarySession.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel::TeamSearch {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t excerptLimit = 700;
constexpr std::size_t lineCap = 400'000;         // bytes; longer lines are never read
constexpr std::size_t firstLineCap = 2'000'000;  // bytes of a Codex log's first line

struct Root {
    std::string_view folder;
    Engine tool;
};
constexpr std::array<Root, 4> roots{{{".codex/sessions", Engine::codex},
                                     {".codex/archived_sessions", Engine::codex},
                                     {".claude/projects", Engine::claude},
                                     {".cursor/projects", Engine::cursor}}};
constexpr std::array<std::string_view, 3> prunedNames{"node_modules", "canvases", "subagents"};

Date dateOf(const struct timespec& time) {
    return Date::fromUnix(double(time.tv_sec) + double(time.tv_nsec) / 1e9);
}

// Depth first, each folder's entries in the order the file system lists them. Folders that
// cannot be opened add nothing. The root is followed when it is a link (a tool's folder moved to
// another disk); links met below it never are.
void walk(const fs::path& folder, Engine tool, std::vector<Transcript>& found, bool root = true) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW));
    if (descriptor < 0) return;
    DIR* directory = ::fdopendir(descriptor);
    if (!directory) {
        ::close(descriptor);
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
        if (tool == Engine::cursor && SecretarySession::isPrivate(name)) continue;
        if (std::find(prunedNames.begin(), prunedNames.end(), name) != prunedNames.end()) continue;
        struct stat status {};
        const bool statted = ::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        const bool isFolder = statted && S_ISDIR(status.st_mode);
        if (name.size() > 6 && name.substr(name.size() - 6) == ".jsonl" && statted && S_ISREG(status.st_mode)) {
            found.push_back({folder / std::string(name), tool, dateOf(status.st_mtim), std::int64_t(status.st_size)});
        }
        if (isFolder) entries.emplace_back(std::string(name), true);
    }
    ::closedir(directory);
    for (const auto& [name, isFolder] : entries) walk(folder / name, tool, found, false);
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

// The value under `key` when `object` is an object that has it.
const Json* member(const Json& object, std::string_view key) {
    return object.isObject() ? object.objectValue().find(key) : nullptr;
}
const Json* member(const Json* object, std::string_view key) { return object ? member(*object, key) : nullptr; }

const std::string* text(const Json* value) { return value && value->isString() ? &value->stringValue() : nullptr; }

bool isTrue(const Json* value) { return value && value->isBool() && value->boolValue(); }

std::optional<Json> parsed(std::string_view bytes) {
    try {
        return Json::parse(bytes);
    } catch (const std::exception&) {
        return std::nullopt;  // a line that is no JSON is no message
    }
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The first letter of each blank-separated word upper-cased, the rest lower-cased (ASCII only).
std::string capitalised(std::string_view term) {
    std::string result(term);
    bool start = true;
    for (char& c : result) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        c = start ? char(std::toupper(static_cast<unsigned char>(c))) : char(std::tolower(static_cast<unsigned char>(c)));
        start = blank;
    }
    return result;
}

}  // namespace

std::vector<std::string> needles(const SearchQuery& query) {
    std::vector<std::string> result;
    for (std::size_t t = 0; t < query.terms.size(); ++t) {
        const std::string& term = query.terms[t];
        std::vector<std::string> forms{term};
        const auto add = [&](const std::string& form) {
            if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
        };
        if (isASCII(term)) {
            std::string upper(term);
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            add(upper);
            add(capitalised(term));
        }
        // As the user wrote it: "iPhone" and "İstanbul" are in logs in no form made from the term.
        if (t < query.spellings.size()) {
            for (const auto& spelling : query.spellings[t]) add(spelling);
        }
        for (auto& form : forms) result.push_back(std::move(form));
    }
    return result;
}

namespace {

// A line of the file that holds at least one needle, with the first needle (in needle order) it holds.
struct HitLine {
    std::size_t needle;
    std::size_t start;
    std::size_t end;
};

bool pastDeadline(Date until, const Cancellation& cancellation) {
    return cancellation.stop_requested() || Date::now() > until;
}

// Every line shorter than the cap that holds a needle, each once, in the order a needle-by-needle
// search reads them: by its first needle, then by place in the file. False when stopped.
bool hitLines(std::string_view bytes, const std::vector<std::string>& needles, Date until,
              const Cancellation& cancellation, std::vector<HitLine>& lines) {
    // Which needles can begin with each pair of bytes (a needle of one byte with any second byte).
    std::vector<std::uint64_t> pairs(65536 / 64, 0);
    std::array<std::vector<std::size_t>, 256> byFirst;
    const auto mark = [&](std::size_t pair) { pairs[pair / 64] |= 1ull << (pair % 64); };
    for (std::size_t i = 0; i < needles.size(); ++i) {
        if (needles[i].empty()) continue;
        const std::size_t a = static_cast<unsigned char>(needles[i][0]);
        if (needles[i].size() == 1) {
            for (std::size_t b = 0; b < 256; ++b) mark(a << 8 | b);
        } else {
            mark(a << 8 | static_cast<unsigned char>(needles[i][1]));
        }
        byFirst[a].push_back(i);
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t position = 0;  // always a line's start
    std::size_t occurrences = 0;
    while (position < size) {
        std::size_t at = position;
        for (; at < size; ++at) {
            const std::size_t pair = std::size_t(data[at]) << 8 | (at + 1 < size ? data[at + 1] : 0);
            if (pairs[pair / 64] >> (pair % 64) & 1) break;
        }
        if (at >= size) break;
        std::optional<std::size_t> first;
        for (const std::size_t n : byFirst[data[at]]) {
            const std::string& needle = needles[n];
            if (needle.size() <= size - at && std::memcmp(data + at, needle.data(), needle.size()) == 0) {
                if (!first || n < *first) first = n;
            }
        }
        if (!first) {
            position = at + 1;
            continue;
        }
        if (occurrences++ % 64 == 0 && pastDeadline(until, cancellation)) return false;
        // The line around the occurrence. The search resumes at a line start, so no needle occurs
        // earlier in this line; a lower-numbered one may occur later in it.
        const void* feedBefore = nullptr;
        const std::size_t from = at > lineCap ? at - lineCap : 0;
        if (at > from) feedBefore = ::memrchr(data + from, '\n', at - from);
        const bool startFound = feedBefore || from == 0;
        const std::size_t start = feedBefore ? std::size_t(static_cast<const unsigned char*>(feedBefore) - data) + 1 : 0;
        const void* feedAfter = ::memchr(data + at, '\n', size - at);
        const std::size_t end = feedAfter ? std::size_t(static_cast<const unsigned char*>(feedAfter) - data) : size;
        if (startFound && end - start < lineCap) {
            std::size_t lowest = *first;
            const std::string_view line = bytes.substr(start, end - start);
            for (std::size_t n = 0; n < lowest; ++n) {
                if (line.find(needles[n]) != std::string_view::npos) lowest = n;
            }
            lines.push_back({lowest, start, end});
        }
        position = end + 1;
    }
    std::stable_sort(lines.begin(), lines.end(), [](const HitLine& a, const HitLine& b) { return a.needle < b.needle; });
    return true;
}

bool ranksBefore(int score, Date date, const Scored& other) {
    if (score != other.first) return score > other.first;
    return date > other.second.date.value_or(Date::distantPast());
}

// Whether a pair with this score and date would stay among the best two: it goes after the
// pairs it does not beat, so an equal one found later stays out.
bool wouldKeep(const std::vector<Scored>& best, int score, Date date) {
    return best.size() < 2 || ranksBefore(score, date, best.back());
}

void keepBest(std::vector<Scored>& best, Scored pair) {
    const Date date = pair.second.date.value_or(Date::distantPast());
    auto at = best.begin();
    while (at != best.end() && !ranksBefore(pair.first, date, *at)) ++at;
    best.insert(at, std::move(pair));
    if (best.size() > 2) best.pop_back();
}

std::string toolName(Engine tool) { return std::string(engineRawValues.rawValue(tool)); }

}  // namespace

std::vector<Transcript> transcripts(const std::filesystem::path& home) {
    std::vector<Transcript> found;
    for (const Root& root : roots) walk(home / root.folder, root.tool, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const Transcript& a, const Transcript& b) { return a.modified > b.modified; });
    return found;
}

std::optional<std::string> folder(const Transcript& transcript, std::string_view bytes) {
    switch (transcript.tool) {
        case Engine::codex: {
            const std::size_t feed = bytes.find('\n');
            if (feed == std::string_view::npos || feed >= firstLineCap) return std::nullopt;
            const auto json = parsed(bytes.substr(0, feed));
            if (!json) return std::nullopt;
            const Json* payload = member(*json, "payload");
            const std::string* cwd = text(member(payload, "cwd"));
            if (!cwd) return std::nullopt;
            return lastComponent(*cwd);
        }
        case Engine::cursor: {
            bool next = false;
            for (const auto& component : transcript.url) {
                if (next) {
                    std::optional<std::string> last;
                    std::string_view name = component.native();
                    std::size_t from = 0;
                    while (from <= name.size()) {
                        const std::size_t dash = std::min(name.find('-', from), name.size());
                        if (dash > from) last = std::string(name.substr(from, dash - from));
                        from = dash + 1;
                    }
                    return last;
                }
                if (component == "projects") next = true;
            }
            return std::nullopt;
        }
        case Engine::claude:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Line> message(std::string_view bytes, Engine tool) {
    const auto json = parsed(bytes);
    if (!json || !json->isObject()) return std::nullopt;
    const Json* body = nullptr;
    if (tool == Engine::codex) {
        body = member(*json, "payload");
        if (!body || !body->isObject()) return std::nullopt;
        const std::string* type = text(member(body, "type"));
        if (!type || *type != "message") return std::nullopt;
        if (const std::string* phase = text(member(body, "phase")); phase && *phase != "final_answer") return std::nullopt;
    } else {
        if (isTrue(member(*json, "isSidechain")) || isTrue(member(*json, "isMeta"))) return std::nullopt;
        body = member(*json, "message");
        if (!body || !body->isObject()) return std::nullopt;
    }
    const Json* roleValue = body->objectValue().contains("role") ? member(body, "role") : member(*json, "role");
    const std::string* role = text(roleValue);
    if (!role || (*role != "user" && *role != "assistant")) return std::nullopt;

    std::string content;
    if (const Json* value = member(body, "content")) {
        if (value->isString()) {
            content = value->stringValue();
        } else if (value->isArray()) {
            bool firstPiece = true;
            for (const Json& element : value->arrayValue()) {
                const std::string* type = text(member(element, "type"));
                const std::string* piece = text(member(element, "text"));
                if (!type || !piece || (*type != "text" && *type != "input_text" && *type != "output_text")) continue;
                if (!firstPiece) content.push_back('\n');
                content += *piece;
                firstPiece = false;
            }
        }
    }
    if (tool == Engine::cursor) {
        static constexpr std::string_view open = "<user_query>", close = "</user_query>";
        const std::size_t opened = content.find(open), closed = content.find(close);
        if (opened != std::string::npos && closed != std::string::npos && closed >= opened + open.size()) {
            content = content.substr(opened + open.size(), closed - opened - open.size());
        }
    }
    Line line;
    line.user = *role == "user";
    line.text = Text::trimmed(content);
    if (line.text.empty()) return std::nullopt;
    if (line.user && (line.text.front() == '<' || line.text.starts_with("# AGENTS.md"))) return std::nullopt;
    if (const std::string* stamp = text(member(*json, "timestamp"))) {
        line.date = Date::fromISO8601(*stamp, Date::ISO8601Fraction::required);
    }
    if (const std::string* cwd = text(member(*json, "cwd"))) line.project = lastComponent(*cwd);
    return line;
}

std::optional<std::vector<Scored>> scan(const Transcript& transcript, const SearchQuery& query, Date until,
                                        const Cancellation& cancellation) {
    const MappedFile file(transcript.url);
    // Not read, so not scanned: the search counts only files it actually looked through.
    if (!file.readable()) return std::nullopt;
    const std::string_view bytes = file.bytes();
    std::vector<Scored> best;
    if (bytes.empty()) return best;

    std::vector<HitLine> lines;
    if (!hitLines(bytes, needles(query), until, cancellation, lines)) return std::nullopt;
    std::optional<std::string> label;
    std::optional<std::optional<std::string>> fileLabel;  // the file's own, worked out once
    for (const HitLine& hit : lines) {
        if (pastDeadline(until, cancellation)) {
            if (best.empty()) return std::nullopt;
            return best;
        }
        const auto line = message(bytes.substr(hit.start, hit.end - hit.start), transcript.tool);
        if (!line) continue;
        const int score = query.score(line->text);
        if (score <= 0) continue;
        if (!label) {
            // Fixed at the first scored line that has one.
            if (line->project) {
                label = line->project;
            } else {
                if (!fileLabel) fileLabel = folder(transcript, bytes);
                label = *fileLabel;
            }
        }
        const Date date = line->date.value_or(transcript.modified);
        if (!wouldKeep(best, score, date)) continue;  // its hit would be dropped at once
        const std::string project = line->project ? *line->project : label.value_or("");
        std::string title = line->user ? "我" : "AI";
        if (!project.empty()) title += " · " + project;
        keepBest(best, {score, SearchHit{UUID(), toolName(transcript.tool), std::move(title),
                                         query.excerpt(line->text, excerptLimit), date, std::nullopt, std::nullopt}});
    }
    return best;
}

SearchResult run(const SearchQuery& query, const Workspace& workspace, const std::vector<Customer>& customers,
                 const std::filesystem::path& home, std::size_t limit, double seconds, const Cancellation& cancellation) {
    std::vector<Scored> gathered = workspace.matches(query);

    for (const Customer& customer : customers) {
        std::vector<std::string_view> parts{customer.name, Customer::stageTexts.rawValue(customer.stage), customer.need,
                                            customer.next, customer.source};
        for (const auto& note : customer.notes) parts.push_back(note.text);
        std::string searched;
        for (const auto part : parts) {
            if (part.empty()) continue;
            if (!searched.empty()) searched.push_back('\n');
            searched += part;
        }
        const int score = query.score(searched);
        if (score <= 0) continue;
        const Date date = customer.notes.empty() ? customer.created : customer.notes.back().date;
        gathered.emplace_back(score + 25, SearchHit{UUID(), "客户", customer.name, query.excerpt(searched, excerptLimit),
                                                    date, std::nullopt, std::nullopt});
    }

    // The team's own tool sessions are its records already.
    std::set<std::string> excluded;
    const auto exclude = [&](const std::optional<UUID>& thread) {
        if (!thread) return;
        std::string id = thread->text();
        for (char& c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
        excluded.insert(std::move(id));
    };
    for (const auto& record : workspace.runs) exclude(record.thread);
    for (const auto& [role, state] : workspace.roles) {
        exclude(state.thread());
        for (const auto& parked : state.sessions()) exclude(parked.thread);
    }
    std::vector<Transcript> candidates;
    for (auto& transcript : transcripts(home)) {
        std::string path = transcript.url.string();
        for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool own = std::any_of(excluded.begin(), excluded.end(),
                                     [&](const std::string& id) { return path.find(id) != std::string::npos; });
        if (!own) candidates.push_back(std::move(transcript));
    }

    const Date deadline = Date::now().adding(seconds);
    std::int64_t checked = 0;
    {
        std::mutex lock;
        std::size_t next = 0;
        const auto worker = [&] {
            for (;;) {
                std::size_t index;
                {
                    const std::lock_guard guard(lock);
                    if (next >= candidates.size()) return;
                    index = next++;
                }
                if (pastDeadline(deadline, cancellation)) continue;  // drains the rest at once
                auto found = scan(candidates[index], query, deadline, cancellation);
                if (!found) continue;
                const std::lock_guard guard(lock);
                ++checked;
                for (auto& pair : *found) gathered.push_back(std::move(pair));
            }
        };
        // Three scans at most in flight.
        std::vector<std::jthread> scans;
        for (std::size_t i = 0; i < std::min<std::size_t>(3, candidates.size()); ++i) scans.emplace_back(worker);
    }

    std::stable_sort(gathered.begin(), gathered.end(), [](const Scored& a, const Scored& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.date.value_or(Date::distantPast()) > b.second.date.value_or(Date::distantPast());
    });
    SearchResult result;
    std::set<std::string> seen;
    for (auto& [score, hit] : gathered) {
        if (result.hits.size() >= limit) break;
        if (!seen.insert(Text::characterPrefix(hit.text, 120)).second) continue;
        result.hits.push_back(std::move(hit));
    }
    result.checked = checked;
    result.total = static_cast<std::int64_t>(candidates.size());
    return result;
}

}  // namespace brivel::TeamSearch
