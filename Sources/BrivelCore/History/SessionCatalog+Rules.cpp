// The rules the catalogue's sources share: what may be catalogued, how a session is described, a
// display line, stamps, and the read-only opening of an outside tool's database.

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <deque>

#include "BrivelCore/Business/TeamResource.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace brivel {

namespace {

constexpr int busyTimeout = 2000;
constexpr std::size_t topicWindow = 2000;

sqlite3* openTested(const std::string& name, int flags) {
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2(name.c_str(), &handle, flags, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(handle, busyTimeout);
        if (sqlite3_exec(handle, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK) return handle;
    }
    sqlite3_close_v2(handle);
    return nullptr;
}

// A path percent-encoded with the characters a URL path allows.
std::string percentEncoded(std::string_view path) {
    static constexpr std::string_view allowed = "!$&'()*+,-./:;=@_~";
    std::string encoded;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) && byte < 0x80) {
            encoded += c;
        } else if (allowed.find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            static constexpr char digits[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += digits[byte >> 4];
            encoded += digits[byte & 15];
        }
    }
    return encoded;
}

}  // namespace

SessionCatalog::Database::~Database() { sqlite3_close_v2(handle_); }

bool SessionCatalog::Database::rows(const std::string& query, const std::vector<std::string>& parameters,
                                    const std::function<void(Row&&)>& each) const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle_, query.c_str(), int(query.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    for (std::size_t index = 0; index < parameters.size(); ++index) {
        sqlite3_bind_text(statement, int(index + 1), parameters[index].data(), int(parameters[index].size()),
                          SQLITE_TRANSIENT);
    }
    int status = SQLITE_ROW;
    while ((status = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            if (text) {
                row.emplace_back(std::string(text, std::size_t(sqlite3_column_bytes(statement, column))));
            } else {
                row.emplace_back(std::nullopt);
            }
        }
        each(std::move(row));
    }
    sqlite3_finalize(statement);
    return status == SQLITE_DONE;
}

std::unique_ptr<SessionCatalog::Database> SessionCatalog::open(const std::filesystem::path& file) {
    if (sqlite3* handle = openTested(file.string(), SQLITE_OPEN_READONLY)) return std::make_unique<Database>(handle);
    std::error_code error;
    if (std::filesystem::exists(file.string() + "-wal", error)) return nullptr;
    // Without a write-ahead log nothing is pending: the file can be read as it stands.
    const std::string uri = "file:" + percentEncoded(file.string()) + "?immutable=1";
    if (sqlite3* handle = openTested(uri, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI)) return std::make_unique<Database>(handle);
    return nullptr;
}

bool SessionCatalog::own(std::string_view path) {
    if (path.starts_with("/private/")) path.remove_prefix(8);
    static constexpr std::array<std::string_view, 4> slugs{"private-tmp-", "tmp-", "private-var-folders-", "var-folders-"};
    if (path.starts_with("/tmp/") || path.starts_with("/var/folders/") || path == "/tmp") return false;
    if (std::any_of(slugs.begin(), slugs.end(), [&](std::string_view slug) { return path.starts_with(slug); })) return false;
    if (path.find("-build-memory-check") != std::string_view::npos) return false;
    for (std::size_t start = 0; start < path.size();) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        if (slash > start && path[start] == '.') return false;
        start = slash + 1;
    }
    return true;
}

std::string SessionCatalog::line(std::string_view text, std::size_t limit) {
    const std::string joined = Text::singleSpaced(clean(text));
    if (Text::characterCount(joined) > limit) return Text::characterPrefix(joined, limit) + "…";
    return joined;
}

std::string SessionCatalog::stampTime(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    std::string written(text, end);
    if (written.find('.') == std::string::npos) written += ".0";
    return written;
}

std::optional<ToolSession> SessionCatalog::describe(Engine engine, const std::string& session, const std::string& folder,
                                                    bool remote, Date changed, const std::vector<SavedTurn>& turns,
                                                    const std::string& stamp) {
    // A text that maskSharedPassword leaves as it is is read where it stands.
    std::deque<std::string> masked;
    const auto shared = [&](const std::string& text) -> std::string_view {
        return maySharePassword(text) ? masked.emplace_back(maskSharedPassword(text)) : std::string_view(text);
    };
    std::vector<std::string> asked;
    for (const SavedTurn& turn : turns) {
        std::string user = Text::trimmed(shared(turn.user));
        if (!user.empty()) asked.push_back(std::move(user));
    }
    // Replies are the bulk of a session's text: they are looked at only when the user texts
    // leave the topics or the secret flag open.
    std::vector<std::string_view> replies;
    const auto maskedReplies = [&]() -> const std::vector<std::string_view>& {
        if (replies.empty()) {
            for (const SavedTurn& turn : turns) replies.push_back(shared(turn.reply));
        }
        return replies;
    };
    if (asked.empty()) return std::nullopt;
    const std::size_t n = asked.size();

    constexpr std::size_t topicCount = 5;
    std::array<std::size_t, topicCount> counts{};
    const auto count = [&](const auto& texts) {
        for (const std::string_view text : texts) {
            // A well-formed text of at most `topicWindow` bytes has at most that many characters:
            // its prefix is itself.
            const bool whole = text.size() <= topicWindow && Text::isValidUTF8(text);
            const auto topics =
                whole ? TeamResource::matches(text) : TeamResource::matches(Text::characterPrefix(text, topicWindow));
            for (const TeamResource::Topic topic : topics) ++counts[std::size_t(topic)];
        }
    };
    count(asked);
    if (std::all_of(counts.begin(), counts.end(), [](std::size_t c) { return c == 0; })) count(maskedReplies());
    const std::size_t threshold = n >= 12 ? n / 12 : 1;
    std::vector<TeamResource::Topic> topics;
    for (std::size_t topic = 0; topic < topicCount; ++topic) {
        if (counts[topic] >= threshold && counts[topic] > 0) topics.push_back(TeamResource::Topic(topic));
    }
    std::stable_sort(topics.begin(), topics.end(), [&](TeamResource::Topic a, TeamResource::Topic b) {
        return counts[std::size_t(a)] > counts[std::size_t(b)];
    });
    if (topics.size() > 3) topics.resize(3);

    const auto titled = std::find_if(asked.begin(), asked.end(), [](const std::string& text) {
        return Text::characterCount(text) > 5;
    });
    ToolSession described;
    described.engine = engine;
    described.session = session;
    described.title = line(titled != asked.end() ? *titled : asked.front(), 48);
    described.folder = folder;
    described.remote = remote;
    described.changed = changed;
    described.exchanges = std::int64_t(n);
    described.topics = std::move(topics);
    std::vector<std::size_t> positions;
    for (const std::size_t position : {std::size_t(0), n / 2, n - 1}) {
        if (std::find(positions.begin(), positions.end(), position) == positions.end()) positions.push_back(position);
    }
    for (const std::size_t position : positions) described.glimpse.push_back(line(asked[position], 90));
    const auto secretIn = [](std::string_view text) { return CredentialForms::holds(text); };
    described.secret = std::any_of(asked.begin(), asked.end(), secretIn) ||
                       std::any_of(maskedReplies().begin(), maskedReplies().end(), secretIn);
    described.stamp = stamp;
    return described;
}

}  // namespace brivel
