#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Business/ToolSession.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/History/ToolTurn.hpp"
#include "BrivelCore/Memory/OutsideNote.hpp"
#include "BrivelCore/Persistence/Archive.hpp"
#include "BrivelCore/Vault/Credential.hpp"
#include "BrivelCore/Workspace/ChatFile.hpp"
#include "BrivelCore/Workspace/SavedTurn.hpp"
#include "BrivelSQLite/SQLiteConnection.hpp"

namespace brivel {

struct Finding;  // BrivelCore/Vault/CredentialFinder.hpp
class VaultKey;  // BrivelCore/Vault/VaultKey.hpp

// The one owner of a team database file. It writes the team state and remembers what it last
// read or wrote: the stored revision and the state a save takes its differences from.
//
// Every SQLite-level failure reaches the caller as a ClientError with the connection's message.
// Loading (TeamDatabase+Load.cpp) sets `revision_` and `prior_` from what it read and saves
// through saveLocked().
class TeamDatabase {
public:
    // The member's run queue and current-session marks: the parts of its role state that the
    // member's row has no column for, stored as JSON in `employees.queue`. "pending" is always
    // written and required; every other key is written only when present.
    struct Queue {
        std::optional<Run> current;
        std::vector<Run> pending;
        std::optional<Assignment> retry;
        std::optional<std::string> syncedTurn;
        std::optional<std::int64_t> readMemory;
        std::optional<std::vector<std::int64_t>> owedMemory;
        std::optional<std::map<std::string, std::int64_t>> freshStart;

        Queue() = default;
        explicit Queue(const RoleState& state);
        // Puts the queue's fields into a state whose thread and linked source are already set,
        // so that the stored marks win over what those setters cleared.
        void apply(RoleState& state) const;

        bool operator==(const Queue&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("current", self.current);
            field("pending", self.pending);
            field("retry", self.retry);
            field("syncedTurn", self.syncedTurn);
            field("readMemory", self.readMemory);
            field("owedMemory", self.owedMemory);
            field("freshStart", self.freshStart);
        }
    };

    // Opens (or creates) the file and prepares its schema; throws the errors of opening and of
    // prepareTeamSchema(), and no object results.
    explicit TeamDatabase(const std::filesystem::path& url);

    TeamDatabase(const TeamDatabase&) = delete;
    TeamDatabase& operator=(const TeamDatabase&) = delete;

    const std::filesystem::path& file() const { return file_; }
    SQLiteConnection& connection() { return connection_; }

    // The stored JSON form of every JSON column: keys in field order, "/" written "\/", dates as
    // seconds since 2001, bytes as Base64.
    template <class T>
    static std::string json(const T& value) {
        return encodeJson(value, JsonStyle::encoder);
    }
    // Reads a JSON column; an absent text reads as empty text and so fails. Throws DecodingError.
    template <class T>
    static T decode(const std::optional<std::string>& text) {
        return decodeJson<T>(text ? std::string_view(*text) : std::string_view());
    }

    // Writes a consistent, compacted copy of the whole file to `target` (mode 0600) through a
    // hidden work folder beside it, which is removed on every exit. Throws ClientError
    // "请选择一个新的备份文件名，避免覆盖已有数据。" before anything was loaded or saved, or when
    // something already exists at `target`; file errors as std::filesystem::filesystem_error.
    void backup(const std::filesystem::path& target);

    // The stored bytes of a chat attachment. Throws ClientError "找不到附件，请重新添加。" when none
    // are stored (or they are not Base64), and ChatFile's error when they do not match `ref`.
    ChatFile file(const ChatAttachment& ref);

    // Reads the whole team state and makes it the base of the next save (the stored revision and
    // the prior state), all under the connection's lock. The member and record tables are read in
    // one transaction; then the message index catches up with the stored events, and the runs
    // left in flight by the last exit are stopped and the result saved at once. A file without a
    // settings row gets its first saved state at once: the legacy archive file at `legacy` when
    // one is there, else an empty live team.
    //
    // Throws CorruptFileError for a damaged stored value (and for member or event rows without a
    // settings row), ClientError "能力记录损坏。" for a damaged capability version, the decoding
    // error of a JSON column, the legacy file's errors (Archive::load) and the errors of the index
    // update and of saving. No partial archive is returned; a failed read leaves the revision and
    // the prior state as they were.
    Archive load(const std::optional<std::filesystem::path>& legacy);

    // The notes that the memory tool wrote and that no save has adopted yet, in increasing id.
    // Rows that give no note are left out.
    std::vector<OutsideNote> inbox();

    // Stores `archive` as its differences from the state last loaded or saved, in one
    // transaction, together with the bytes of attachments just added to the live chat's draft.
    // Throws ClientError "检测到记录缺失，拒绝覆盖。" before writing anything when the archive would
    // lose a member or an item of a log, "另一窗口已更新数据，请重新打开工作台。" when another writer
    // moved the stored revision on, the refusals of the table steps, and SQLite's failures. A
    // failed save changes nothing, in the file or in this object.
    void save(const Archive& archive, const std::vector<ChatFile>& adding);

    // Adds the message-index rows of every event of `events` (the whole log, in order) after the
    // last one indexed. Runs in the caller's transaction; every event must already be stored.
    void index(const std::vector<GroupEvent>& events, const Workspace& workspace);

    // --- Stored tool sessions (TeamDatabase+Sessions.cpp) ---------------------------------------
    // Sessions are named by their stored identifier, ToolSession::id() ("Codex:…"). Every write
    // is one transaction; identifiers that match no row change nothing.

    // One conversation turn carried over by a migration package, with its project folder.
    struct MovedTurn {
        std::string project;
        ToolTurn turn;

        bool operator==(const MovedTurn&) const = default;
    };

    // The whole catalogue, the most recently changed session first (equal dates in stored order).
    // A row whose record does not decode fails the call with the decoding error.
    std::vector<CatalogEntry> catalog();
    // Stores the session's record (its marks stay) and merges the turns read from it: a new key
    // is numbered after the session's highest number (the k-th given turn gets highest + 1 + k,
    // so known turns leave gaps); a known key keeps its number and date and takes the new texts
    // where they are at least as long, or where the stored record came from an older reader.
    // An empty reply never replaces one, a final answer replaces any, and a progress reply only
    // its own continuation after a blank line.
    void keep(const ToolSession& session, const std::vector<SavedTurn>& turns);
    // Masks the stored texts of a session again (SessionCatalog::clean), writing only the turns
    // whose text changed.
    void tidy(const std::string& session);
    // The stored turns: dated ones in date order, then the undated, each group in stored order.
    // The three flags are false.
    std::vector<SavedTurn> savedTurns(const std::string& session);
    // The stored turns in stored order with the user text cut to 600 characters and, with
    // `hints`, the reply to 240 characters (else empty).
    std::vector<SavedTurn> projectQuestions(const std::string& session, bool hints);
    // Merges stored sessions into other stored sessions, old identifier → new, in ascending order
    // of the old: the turns the new one lacks, its missing owner and project, the chosen mark and
    // the vault records' references move over, and the old session goes. Pairs whose identifiers
    // are equal or not both stored are skipped. Returns the number of sessions merged.
    int unite(const std::map<std::string, std::string>& pairs);
    // Sets the guessed project folder of each session, writing only the rows that change.
    void guess(const std::map<std::string, std::string>& guesses);
    void choose(const std::vector<std::string>& sessions, bool chosen);
    // The member the session belongs to (an `employees` row, else the foreign key refuses it) and
    // the project folder the user filed it under; none clears the mark.
    void assignOwner(const std::string& session, const std::optional<std::string>& owner);
    void assignProject(const std::string& session, const std::optional<std::string>& project);
    // The carried-over turns of one project folder, in the order they were adopted.
    std::vector<ToolTurn> movedTurns(const std::string& project);
    // Replaces every carried-over turn, of all projects, by these.
    void adopt(const std::vector<MovedTurn>& turns);

    // --- Path relocation (TeamDatabase+Relocation.cpp) --------------------------------------------
    // Rewrites every stored occurrence of an old folder path (absolute, no trailing slash) to its
    // new path, in one transaction over every TEXT column of every table except `chat_files` and
    // `moved_conversations`; paths inside stored JSON, where "/" is written "\/", are found too.
    // A path is rewritten where it stands alone or begins a longer path: the old path must not
    // follow a character that can be part of a path (an ASCII letter or digit, or "._~-/") and
    // must be followed by "/", a double quote, a backslash, a line feed or the end of the text.
    // The most specific old path wins and one pass is made. A relocation that rewrote anything
    // advances the stored revision, so every holder, this object too, must load again before it
    // saves. Works on the stored rows only; the caller must not be inside a transaction of this
    // connection.
    void relocate(const std::map<std::string, std::string>& paths);

    // --- The credential vault (TeamDatabase+Vault.cpp) ----------------------------------------
    // One row per record in `vault_items` (its JSON beside its sealed secret, which never
    // changes) and the check row in `vault_meta`: the check text sealed for `vaultCheck`, which
    // proves the key the vault was started with. The key itself is never stored.

    static const UUID vaultCheck;
    static constexpr std::string_view vaultCheckText = "brivel";

    // Whether the vault was started.
    bool hasVault();
    // Absent without a vault; else whether the key opens the check row to the check text.
    std::optional<bool> vaultFits(const VaultKey& key);
    // Writes the check row. On a database that has one already the primary key refuses it and
    // the first row stays.
    void startVault(const VaultKey& key);
    // Every record in insertion order; a row that does not decode fails the whole call.
    std::vector<Credential> credentials();
    // The secret of a record. Throws ClientError "这一项已经不在了。" without its row, and
    // VaultKey::open's error under a wrong key.
    std::string secret(const UUID& of, const VaultKey& key);
    // Rewrites the stored JSON of each record in one transaction, all or nothing; a record
    // without a row changes nothing. The sealed secrets are never touched.
    void update(const std::vector<Credential>& items);
    // Merges findings into the vault in one transaction: a secret the vault holds (the same mark)
    // for the same login, or a record that takes it in, gains the finding's source; any other
    // finding becomes a new record of `state` (always `kept` for a key), its secret sealed under
    // its new identifier. Returns the number of new records. Throws ClientError
    // "钥匙和保险箱不匹配，请输入恢复码。" and writes nothing without a vault or with a key that does
    // not fit it.
    int collect(const std::vector<Finding>& findings, const VaultKey& key, Credential::State state);

private:
    // What the file holds after the last load or save: the base of the next save's differences.
    // The logs that only grow at their end (events, artifacts, runs, history lines) are kept as
    // their lengths, so a save costs what changed rather than what is stored.
    struct Prior {
        struct Member {
            Role role;
            std::string nameKey;    // as stored in `employees.name_key`
            std::int64_t position;  // as stored in `employees.position`
            std::optional<std::string> handbook;
            std::vector<ParkedSession> sessions;
            std::vector<BackupEngine> backups;
            std::optional<std::string> directory;
            std::optional<std::string> lead;
            std::size_t history = 0;
        };

        // The fields of an event that may be filled in after it was first stored.
        struct Late {
            std::optional<std::vector<std::string>> secretaryActivity;
            std::optional<UUID> secretaryReplyID;
            std::optional<std::vector<ChatAttachment>> secretaryFiles;
            std::optional<RoutineOccurrence> routineOccurrence;
            std::optional<std::vector<UUID>> decisionIDs;

            // None when the event has none of them.
            static std::optional<Late> of(const GroupEvent& event);

            bool operator==(const Late&) const = default;
        };

        std::map<std::string, Member> members;  // by role identifier
        Role secretary = Role::secretary();
        std::size_t events = 0;
        // By log position, the late fields of the stored events that have any: a save rewrites a
        // stored event whose late fields differ from these.
        std::map<std::size_t, Late> late;
        std::size_t artifacts = 0;
        std::size_t runs = 0;
        std::vector<Decision> decisions;
        std::vector<ProjectMemory> memories;
        std::optional<std::string> projectRecipientID;
        std::optional<std::vector<ChatAttachment>> projectAttachments;
        std::optional<std::vector<ConversationReference>> projectReferences;
        std::optional<std::map<std::string, OperatingMonth>> operations;
        std::optional<std::vector<Customer>> customers;
        std::optional<Business> business;
        std::optional<CapabilityShelf> shelf;
        std::optional<std::map<std::string, std::string>> briefChoices;

        Prior() = default;  // the empty team state, Archive()'s
        explicit Prior(const Archive& archive);

        const Member* member(const Role& role) const;
    };

    // The reader of a load, inside its transaction: fills `archive` (which starts as Archive())
    // from the settings row, the side tables and the live team's tables, and returns the stored
    // revision, −1 without a settings row.
    std::int64_t read(Archive& archive);
    // The live team's rows: the secretary, the members with their side rows, decisions, runs,
    // memories with their marks, events and artifacts (TeamDatabase+Read.cpp).
    void readLiveTeam(Workspace& projects);

    // The save proper; the caller holds the connection's lock.
    void saveLocked(const Archive& archive, const std::vector<ChatFile>& adding);
    void checkRevision();
    void writeSettings(const Archive& archive);
    // Drafts, chat files, the secretary, every member with its side rows, and the leads.
    void writeDrafts(const Archive& archive, const std::vector<ChatFile>& adding);
    void writeSecretary(const Workspace& projects);
    void writeMembers(const Workspace& projects);
    void writeMember(const Role& role, const RoleState& state, const Prior::Member* before);
    void writeLeads(const Workspace& projects);
    // Runs, decisions, memories, the business documents, capabilities, brief choices, events,
    // the message index, unsent draft files and artifacts.
    void writeRuns(const Workspace& projects);
    void writeDecisions(const Workspace& projects);
    void writeMemories(const Workspace& projects);
    void writeOperations(const Archive& archive);
    void writeCustomers(const Archive& archive);
    void writeBusiness(const Archive& archive);
    void writeShelf(const Archive& archive);
    void writeBriefChoices(const Archive& archive);
    void writeEvents(const Workspace& projects);
    void dropUnsentFiles(const Archive& archive);
    void writeArtifacts(const Workspace& projects);
    // Proves that the attachment's bytes are stored and match, and marks them sent.
    void markSent(const ChatAttachment& attachment);

    std::filesystem::path file_;
    SQLiteConnection connection_;
    std::int64_t revision_ = -1;  // the stored revision last read or written; −1 before either
    Prior prior_;
};

}  // namespace brivel
