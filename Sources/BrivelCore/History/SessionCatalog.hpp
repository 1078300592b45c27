#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/ToolSession.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Vault/CredentialFinder.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"
#include "BrivelCore/Vault/KnownHost.hpp"
#include "BrivelCore/Workspace/SavedTurn.hpp"

struct sqlite3;

namespace brivel {

// The catalogue of the user's outside-tool sessions: here, the masking of secrets in conversation
// text before it is shown, stored or carried into a chat branch.
struct SessionCatalog {
    // Placeholders that replace what was masked.
    static constexpr std::string_view loginMask = "〔登录信息已隐去〕";  // shared password, ssh login
    static constexpr std::string_view keyMask = "〔密钥已隐去〕";        // a PEM armour block
    static constexpr std::string_view passwordMask = CredentialForms::passwordMask;  // any other secret

    // Whether a text holds a credential, as CredentialForms finds them (a credential word and its
    // value, a prefixed random token, key blocks, access-key ids, web tokens, credentials inside a
    // link and the other shapes that need no label).
    static const CredentialForms::Screen& secret();

    // Each kind of range alone, for the callers that want one (the rest of the text stays):
    // a line saying that the passwords are all the same (密码都是…, 口令统一为…), from 密码 or
    // 口令 to the end of that line, becomes `loginMask`.
    static std::string maskSharedPassword(std::string text);
    // Whether maskSharedPassword may change the text: it holds 密码 or 口令.
    static bool maySharePassword(std::string_view text);

    // The password typed on the line after an ssh command with a user at a host becomes
    // `loginMask` when it looks like a password rather than a command or a path; the ssh line
    // stays. Only looked for when the text holds "ssh", "@" and a line feed.
    static std::string maskLogins(std::string text);

    // Each PEM armour block, from its "-----BEGIN" marker to the end of the line of the nearest
    // "-----END" marker (or to the end of the text when none follows), becomes `keyMask`; so does
    // a body pasted without its first line, from its base64 lines to the end of the line of its
    // "-----END" marker. Case-sensitive.
    static std::string maskKeyBlocks(std::string text);

    // The masks take their text by value: a text with nothing to mask moves through unchanged.

    // Every credential masked at once, from ranges found on the text as given and joined: shared
    // passwords and ssh logins as `loginMask`, key blocks as `keyMask`, every other one (its
    // credential word and value together) as `passwordMask`.
    static std::string clean(std::string_view text);
    // The same in place: a text with nothing to mask is neither copied nor changed.
    static void cleanInPlace(std::string& text);
    // The same as a view: of `text` itself when it has nothing to mask, else of `storage`, which
    // then holds the cleaned text.
    static std::string_view cleaned(std::string_view text, std::string& storage);
    // Whether `clean` would change the text: the one test of whether a text holds a credential,
    // for every screen that refuses such a text rather than masking it.
    static bool holdsSecret(std::string_view text);

    // ---- The catalogue of every session (SessionCatalog+*.cpp, away from the masks above) ----

    std::filesystem::path home;  // every path the catalogue looks at lies below it

    // An outside tool's SQLite database, open read-only; closed when the object ends.
    class Database {
    public:
        using Row = std::vector<std::optional<std::string>>;
        explicit Database(sqlite3* handle) : handle_(handle) {}
        ~Database();
        Database(const Database&) = delete;
        Database& operator=(const Database&) = delete;

        // Runs `query` with `parameters` bound as text to ?1, ?2, …, handing every row (each column
        // read as text) to `each`; true when stepping ended done (a failed prepare gives false).
        bool rows(const std::string& query, const std::vector<std::string>& parameters,
                  const std::function<void(Row&&)>& each) const;

    private:
        sqlite3* handle_;
    };

    // Opens a database of an outside tool without disturbing it: read-only with a 2000 ms busy
    // timeout and a test query; when that fails and no "-wal" file lies beside it, once more as an
    // immutable URI. Nothing when both fail.
    static std::unique_ptr<Database> open(const std::filesystem::path& file);

    // Whether a folder (or a tools' slug of one) may be catalogued: not a temporary or hidden
    // folder, not a memory check's build folder.
    static bool own(std::string_view path);

    // A text as one short display line: cleaned, white space runs joined by one blank, cut to
    // `limit` characters with "…".
    static std::string line(std::string_view text, std::size_t limit);

    // A time for a stamp: the shortest decimal that reads back the same, always with a fraction.
    static std::string stampTime(double value);

    // The session that these turns describe (title, topics, glimpses, exchanges, secret flag);
    // nothing when no user text is left once trimmed.
    static std::optional<ToolSession> describe(Engine engine, const std::string& session, const std::string& folder,
                                               bool remote, Date changed, const std::vector<SavedTurn>& turns,
                                               const std::string& stamp);

    // One thread of Codex's thread list.
    struct Listed {
        std::optional<std::string> name;
        std::string folder;
        bool archived = false;
        std::optional<Date> active;

        bool operator==(const Listed&) const = default;
    };
    // Codex's thread list from its newest state database, by bare thread id; empty without one.
    std::map<std::string, Listed> codexList() const;

    // The folder a Cursor workspace identifier names, and whether it lies on another machine.
    struct Place {
        std::string folder;
        bool remote = false;
    };
    static Place place(const std::optional<std::string>& identifier);
    // A folder's name in Cursor's project folders: its slug without leading "-".
    static std::string cursorSlug(std::string_view path);
    // Cursor slug to folder, from Cursor's workspace storage; slugs of several folders left out.
    static std::map<std::string, std::string> cursorFolders(const std::filesystem::path& home);

    using Keep = std::function<void(const ToolSession&, const std::vector<SavedTurn>&)>;
    using Raw = std::function<void(const ToolSession&, const std::vector<SavedTurn>&)>;
    using SavedTurns = std::function<std::vector<SavedTurn>(const std::string& id)>;
    using Progress = std::function<void(std::size_t position, std::size_t count)>;

    struct Cursor {
        std::vector<ToolSession> items;
        std::set<std::string> hidden;  // conversations never to be catalogued
    };
    // The conversations of Cursor's state database; nothing when it cannot be opened or read.
    std::optional<Cursor> cursor(const std::filesystem::path& database, const std::map<std::string, ToolSession>& known,
                                 const Keep& keep, const Raw& raw, const Cancellation& cancellation = {}) const;

    struct Scan {
        std::vector<ToolSession> sessions;  // newest `changed` first
        std::set<Engine> unread;            // tools of which something could not be read
        int missing = 0;                    // listed Codex threads whose log was not found
        std::map<std::string, std::string> parts;  // an earlier id to the session's id
    };
    // Walks Cursor's database, Codex's thread list and every session log; hands each new or changed
    // session with the turns read now (masked) to `keep`, resuming grown logs at their marks.
    // With `raw`, every log is read from its start and `raw` gets the unmasked turns.
    Scan scan(const std::vector<ToolSession>& known = {}, const Keep& keep = {}, const Raw& raw = {},
              const SavedTurns& saved = {}, const Progress& progress = {}, const Cancellation& cancellation = {}) const;

    // The credentials in the user's unmasked conversations (a full scan that stores nothing) and
    // in the SSH client files, with the configuration's hosts.
    struct Credentials {
        std::vector<Finding> findings;  // conversations in scan order, then key files by path
        std::vector<KnownHost> hosts;   // in file order
    };
    Credentials credentials() const;
};

}  // namespace brivel
