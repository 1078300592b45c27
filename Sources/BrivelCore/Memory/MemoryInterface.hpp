#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/ToolTurn.hpp"
#include "BrivelCore/Memory/ConversationScope.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/MemberTurn.hpp"
#include "BrivelCore/Workspace/ProjectMemory.hpp"
#include "BrivelCore/Workspace/TeamFile.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace brivel {

// The memory tool's server: answers one JSON-RPC 2.0 line at a time (initialize, ping,
// tools/list, tools/call) with the tools of its mode, over the team database and the tools'
// session logs. Tool failures come back as results marked as errors, never as protocol errors.
class MemoryInterface {
public:
    // The memory server's own connection to the team database, for one tool call (recall keeps
    // its read-only one from call to call, each call in a read transaction of its own).
    // It never creates the file or a table and writes only outside memories. Every failure is a
    // ClientError with the text the agent reads (decoding failures stay DecodingError).
    class Store {
    public:
        using Row = std::vector<std::optional<std::string>>;
        using RowHandler = std::function<void(Row&&)>;

        // Opens the existing file read-only or for reading and writing, with a 3000 ms busy wait,
        // and checks that it is a team of the current schema; a file that holds no team gets no
        // journal files made beside it. A reader of a file in a folder that may not be written
        // reads it as immutable when nothing can change it meanwhile, and is refused otherwise; a
        // writer is refused a file it may not write and one that fails the integrity test. Each
        // refusal names the file and the cause (TeamFile).
        Store(const std::filesystem::path& database, bool readOnly);
        // The file's own checks before it is opened (it exists, may be read, holds a team), with
        // the same refusals; done once, they hold for every store of one call.
        static void examine(const std::filesystem::path& database);
        // A store of a file that `examine` has just passed, which it does not examine again;
        // `schemaChecked`: another store of the same call checks the schema, so this one does not.
        struct Examined {
            bool schemaChecked = false;
        };
        Store(const std::filesystem::path& database, bool readOnly, Examined examined);
        ~Store();
        Store(const Store&) = delete;
        Store& operator=(const Store&) = delete;

        // Runs one statement with the values bound as text to ?1, ?2, …; hands each row over as
        // optional texts. What the handler throws ends the statement and reaches the caller.
        void read(const std::string& statement, const std::vector<std::string>& values = {},
                  const RowHandler& row = {});
        // One row of a statement, each cell read (and repaired as read() repairs it) only when
        // asked for: a row that is passed over costs no conversion of its cells. Views last until
        // the handler returns.
        class Cells {
        public:
            std::optional<std::string_view> at(int column);
            std::string text(int column) { return std::string(at(column).value_or(std::string_view())); }

        private:
            friend class Store;
            explicit Cells(sqlite3_stmt* statement);
            sqlite3_stmt* statement_;
            std::vector<std::string> repaired_;
        };
        // Runs one statement as read() does, handing each row over as Cells.
        void each(const std::string& statement, const std::vector<std::string>& values,
                  const std::function<void(Cells&)>& row);
        // Runs one statement as read() does and hands over the first column of each row as stored,
        // not repaired, NULL as empty text; the view lasts until the handler returns.
        void scan(const std::string& statement, const std::vector<std::string>& values,
                  const std::function<void(std::string_view)>& first);

        // The known project root that holds the folder the `project` argument names.
        std::string project(const Json* argument);
        // The folder the `project` argument names, links resolved; refused when it is no absolute
        // path. Asks nothing of the file.
        static std::string folder(const Json* argument);
        // The known project root that holds `folder` (as folder() gives it).
        std::string root(const std::string& folder);
        // The group chat's events of the file, read and decoded on a few connections and threads
        // of their own from the moment this is made, for one `team` read; made before the store is
        // opened, the reading does not wait for it. It examines the file first (throwing
        // its refusal), so that store is opened as `Examined`, and leaves the schema to it.
        // Whatever is left of it is stopped when it is destroyed; its workers are joined when the
        // last of its log (a team read's `log`) is freed.
        class EventReading {
        public:
            explicit EventReading(const std::filesystem::path& database);
            ~EventReading();
            EventReading(const EventReading&) = delete;
            EventReading& operator=(const EventReading&) = delete;

        private:
            friend class Store;
            struct State;
            std::unique_ptr<State> state_;
        };
        // The team as the conversation tool needs it, for the root that `project` gives the
        // argument (written to `root`; its refusals are thrown first): the workspace holds the
        // employees and this project's runs; `members` are the employees with at least one turn
        // in the project, in roster order; `turns` every member's turns in the project, one list
        // per member of `Workspace::employees()`, ready for `Workspace::timeline`. They are
        // gathered from every group event of `events`, read with GroupEventReading::Detail::turns
        // and kept in `log` only to be freed away from the answer.
        struct Team {
            Workspace workspace;
            std::vector<Role> members;
            std::vector<std::vector<MemberTurn>> turns;
            std::shared_ptr<void> log;
        };
        Team team(const Json* project, std::string& root, EventReading& events);
        // The team's projects (members' folders, folders that hold memories) inside the project
        // at `root`, below it: the user's sessions held in them are theirs, not the project's.
        std::vector<std::string> projectsWithin(const std::string& root);
        // The direct turns a migration package brought along for the project.
        std::vector<ToolTurn> moved(const std::string& root);
        // Adds one outside memory unless a visible one with the same project, kind and text
        // exists; refuses when 300 wait to be taken in.
        void add(const std::string& project, ProjectMemory::Kind kind, const std::string& text, Engine engine);

        sqlite3* connection() const { return connection_; }
        // Read as immutable, without SQLite's locks: it sees the file as it was when read, and a
        // change made meanwhile may read as damage.
        bool immutable() const { return immutable_; }
        // Frees the pages the connection holds in its cache.
        void release();

        // Throws ClientError with the sentence of a file that is no team, or a team of an older
        // schema, whose `memory_marks` are not keyed by kind (the constructor checks it too).
        void checkSchema();

        // The sentence of the file's fault behind SQLite's current error (damaged, full, read-only,
        // …), else "共享记忆暂时不可用：" + SQLite's current message.
        ClientError failure() const;

    private:
        void attach(const std::string& name, int flags);
        void step(const std::string& statement, const std::vector<std::string>& values,
                  const std::function<void(sqlite3_stmt*)>& row);
        void close();

        std::filesystem::path file_;
        sqlite3* connection_ = nullptr;
        bool writer_ = false;  // opened for writing, on a file that passed the integrity test
        bool immutable_ = false;
        // Each statement is prepared once per connection and reset after every use.
        std::map<std::string, sqlite3_stmt*, std::less<>> prepared_;
    };

    static constexpr std::string_view program = ToolSetup::memoryProgram;
    static constexpr std::string_view memberFlag = "BRIVEL_MEMBER";
    static constexpr std::string_view referenceFlag = "BRIVEL_REFERENCE_SESSIONS";

    // The default team database.
    static std::filesystem::path teamFile();

    // The three tools of the normal mode, and the one tool of the reference and discovery modes.
    static const Json& tools();
    static Json referenceTool(bool discovery);

    // Copies the program into place through a temporary file and one rename; whether the target
    // now holds the program. Never throws.
    static bool install(const std::filesystem::path& source, const std::filesystem::path& target);

    // Protocol lines: compact, keys in insertion order, "/" unescaped. Nothing when the value
    // cannot be written.
    static std::optional<std::string> encode(const Json& message);
    // Tool results: compact, sorted keys, "/" unescaped.
    static std::string json(const Json& value);

    // The most a conversation page's text may take, escaped as it is carried in the tool result,
    // for the agent tool that started the server.
    static std::size_t pageBudget(Engine engine);

    // A calendar day "yyyy-MM-dd" (UTC) of a text of seconds since 1970; empty for anything else.
    static std::string day(const std::optional<std::string>& seconds);

    // At most three excerpts of the latest answers in the user's own sessions of the project.
    static std::vector<Json> recentAnswers(Store& store, const std::string& project, const std::string& query,
                                           const Business& policy);

    MemoryInterface(Engine engine, std::filesystem::path database, bool quiet, std::set<std::string> references,
                    ToolHistory& history);

    // The answer to one input line (without its line feed), or nothing for a message that gets none.
    std::optional<std::string> answer(std::string_view line);

    // The longest input line served, without its line ending: far above any real request, and
    // small enough that reading one costs a bounded amount of memory. A longer line is not read
    // at all; it gets `overlongAnswer()`, and the next line is served as usual.
    static constexpr std::size_t longestLine = 8 << 20;
    // The most JSON values a request line may hold, far above any real request (a few hundred):
    // a line of many tiny values would otherwise cost many times its size once read. Reading
    // stops at the first value past it, and the line gets `overlongAnswer()` too.
    static constexpr std::size_t mostValues = 65536;
    static std::string overlongAnswer();

    // Run beside the answers once a conversation call's data are freed and no other conversation
    // call came for a moment, for the process to give that memory back to the system
    // (brivel-memory trims its allocator there).
    std::function<void()> released;
    // How long the server waits after a conversation call, with no other call, before it frees
    // what the call read and the kept store's page cache: calls often come in a row.
    std::chrono::milliseconds idleMoment{1000};

    Engine engine() const { return engine_; }
    const std::filesystem::path& database() const { return database_; }
    const std::optional<ConversationScope>& scope() const { return scope_; }

private:
    enum class Mode { discovery, reference, quiet, normal };
    Mode mode() const;

    // The response to one message of a line or of a batch; nothing for a notification.
    std::optional<Json> respond(const Json& message);
    Json call(const Json::Object& params);

    std::string recall(const Json::Object& arguments);
    std::string remember(const Json::Object& arguments);
    std::string conversation(const Json::Object& arguments);
    std::string reference(const Json::Object& arguments);

    // The read-only store that recall and conversation keep from call to call, opened again when
    // the file at `database_` is no longer the one it has open (replaced or moved away), and one
    // read as immutable also when the file changed at all (its size, modification time or
    // journal). A call holds `readerUse_` while it uses it, and an idle server frees its page cache.
    Store& reader();
    // A reading call, made once more on stores opened afresh when it found the file damaged: a
    // file read as immutable that changes meanwhile reads as damaged though it is sound. Damage
    // found again stands when the file stayed as it was during the second reading, or that was
    // read with SQLite's locks; a file that changed under it too is refused as one that cannot be
    // read steadily.
    std::string readingAgain(const std::function<std::string()>& call);

    Engine engine_;
    std::filesystem::path database_;
    bool quiet_;
    std::set<std::string> references_;
    std::optional<ConversationScope> scope_;
    std::set<std::string> discovered_;  // sessions the latest discovery search found
    ToolHistory& history_;
    std::mutex readerUse_;
    std::unique_ptr<Store> reader_;
    // The file reader_ has open, as it was when opened, and whether a journal lay beside it.
    std::optional<std::pair<TeamFile::Identity, bool>> readerFile_;
    std::jthread releasing_;  // frees what the latest call read, beside its answer; uses reader_
};

}  // namespace brivel
