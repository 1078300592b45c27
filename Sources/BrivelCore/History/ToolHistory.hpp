#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "BrivelCore/Business/ReadMark.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/History/BranchTranscript.hpp"
#include "BrivelCore/History/ToolTurn.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/SavedTurn.hpp"

namespace brivel {

// How every task prompt this system gives a tool begins (TaskPrompt): a session whose first user
// turn begins so is one of the system's own runs, never the user's conversation.
inline constexpr std::string_view ownPromptOpening = "你是 Brivel 的 ";

// The reader of the outside agent tools' own session logs.
class ToolHistory {
public:
    // ---- Line scanner (ToolHistory+Lines.cpp): static, no lock, no cache, any thread. ----

    // A log line is read only when it holds one of `wanted` and none of `unwanted`, matched on
    // raw bytes, case-sensitively, before any JSON parsing.
    static constexpr std::array<std::string_view, 3> wanted{
        R"("role":"user")", R"("role":"assistant")", R"("queued_command")"};
    static constexpr std::array<std::string_view, 2> unwanted{
        R"("type":"tool_result")", R"("type":"api-request-blob")"};

    // Hands every passing line of `file` to `each` with the byte offset of its first byte, in
    // file order. A plain file is mapped into memory and given to the in-memory scanner below
    // from the largest of 0, `from` - 1 and (with a tail bound) its size - `tail`: so a scan
    // from m starts with the line that begins at m, or with the next one when m is inside a
    // line. A file whose extension is "zst" is decoded as a stream and cut into lines as the
    // pieces come; its lines have no offset, and `from` and `tail` do not apply. The line bytes
    // are valid only during the call. Returns false when the file cannot be read (nothing handed
    // over) or a compressed file fails to decode (the lines decoded before the failure have
    // been handed over).
    static bool lines(const std::filesystem::path& file, std::int64_t from, std::optional<std::int64_t> tail,
                      const std::function<void(std::string_view line, std::optional<std::int64_t> offset)>& each);
    // The same; once the last line is handed over, `ended` is called, while the line bytes of a
    // plain file are all still valid (those of a compressed one are not).
    static bool lines(const std::filesystem::path& file, std::int64_t from, std::optional<std::int64_t> tail,
                      const std::function<void(std::string_view line, std::optional<std::int64_t> offset)>& each,
                      const std::function<void()>& ended);

    // The in-memory scanner behind it: when `from` is 1 or more, everything up to and including
    // the first line feed at or after `from` is skipped (no such line feed: no lines); the rest
    // is cut at line feeds, the bytes after the last one forming a last line. Each passing line
    // goes to `each` with its position in `buffer`, valid only during the call.
    static void lines(std::string_view buffer, std::int64_t from,
                      const std::function<void(std::string_view line, std::int64_t offset)>& each);

    // Decodes a Zstandard-compressed file and streams its decoded pieces to `each`, which returns
    // true to go on and false to stop. A piece may end inside a line or a character and is valid
    // only during the call. Returns false when the file cannot be read or does not decode.
    static bool unpack(const std::filesystem::path& file, const std::function<bool(std::string_view piece)>& each);

    // ---- The reader (ToolHistory.cpp): where each tool keeps its logs, and the caches. ----

    // What the first line of a Codex log says.
    struct Head {
        std::optional<std::string> folder;  // the working folder; absent: the session belongs to none
        bool program = false;               // started non-interactively by a program ("exec")

        bool operator==(const Head&) const = default;
    };

    // One Codex session as its files list it.
    struct Talk {
        std::string id;                             // the last 36 characters of the name's first part
        std::vector<std::string> parts;             // the non-empty part names, in no order
        std::vector<std::filesystem::path> files;   // ordered by part name, the unnamed part first

        bool operator==(const Talk&) const = default;
    };

    // One tool session found on disk.
    struct Session {
        Engine engine = Engine::codex;
        std::string id;
        std::vector<std::filesystem::path> files;  // in reading order; the first names the session
        Date changed;                              // the latest change among its files
        std::int64_t size = 0;                     // the sum of their sizes

        bool operator==(const Session&) const = default;
    };

    // Gives the stored turns of a session by its catalogue key ("Codex:" + identifier). Runs
    // with the reader's lock held: it must not call back into the same reader.
    using Saved = std::function<std::vector<SavedTurn>(const std::string& key)>;

    // The one reader rooted at the user's home folder, made on first use.
    static ToolHistory& shared();

    explicit ToolHistory(std::filesystem::path home);
    ToolHistory(const ToolHistory&) = delete;
    ToolHistory& operator=(const ToolHistory&) = delete;

    const std::filesystem::path& home() const { return home_; }

    // Every turn of every tool session held in `folder` or below it, oldest first, repeated
    // (user, reply) pairs once; sessions held in one of the `inner` projects (folders below
    // `folder`) are theirs and left out. Compressed Codex sessions are answered from `saved`; of
    // the others only the 40 most recently changed are read. Takes the lock.
    std::vector<ToolTurn> turns(std::string_view folder, const Saved& saved, std::span<const std::string> inner = {});

    // The turns of one Codex session, live or archived, compressed files included. Takes the lock.
    std::vector<ToolTurn> turns(const UUID& codexSession);

    // The first line of a log file, plain or compressed, looked for in its first MiB; nothing for
    // a missing, empty or unreadable file.
    static std::optional<std::string> firstLine(const std::filesystem::path& file);

    // A folder's name in the tools' project folders: every scalar that is not an ASCII letter or
    // digit becomes "-" (/Users/ann/my.app: -Users-ann-my-app).
    static std::string slug(std::string_view folder);

    // Whether a session recorded in `recorded` belongs to `folder`: the same text, or below it
    // through no folder whose name begins with ".".
    static bool inFolder(std::string_view recorded, std::string_view folder);
    // Whether a session recorded in `recorded` belongs to the project `folder` with the projects
    // `inner` inside it: it is in the folder and in none of them, the deepest project holding it.
    static bool inProject(std::string_view recorded, std::string_view folder, std::span<const std::string> inner);

    // The Codex sessions of ".codex/sessions", and with `archived` also of
    // ".codex/archived_sessions"; an uncompressed file wins over its compressed twin. No order.
    std::vector<Talk> codexTalks(bool archived) const;

    // The archived Codex sessions that are not live and have no compressed file.
    std::vector<Talk> archivedPlain() const;

    // The session made of these files, with their latest change time and total size; nothing
    // when there is no file or one is not a readable regular file.
    static std::optional<Session> session(Engine engine, std::string id, std::vector<std::filesystem::path> files);

    // The entries of a folder in listing order; none when it cannot be listed.
    static std::vector<std::filesystem::directory_entry> entries(const std::filesystem::path& folder);

    // A name or path whose last "brivel-agenda-" (in any letter case) is followed by exactly a UUID
    // to its end: the private scratch folder of a secretary run.
    static bool scratchFolder(std::string_view name);

    // ---- Log parsing and text cleaning (ToolHistory+Parsing.cpp): static, any thread. ----

    // One parsed log line.
    struct Message {
        bool user = false;   // said by the user, else a reply of the tool
        std::string text;    // cleaned, never empty
        std::optional<Date> date;
        bool joins = false;        // typed while the tool was working: joins the turn under way
        bool interim = false;      // a Codex reply that is not the final answer
        bool finalAnswer = false;  // a Codex reply marked as the final answer
        std::optional<std::int64_t> ordinal;  // the Codex line's "ordinal"

        bool operator==(const Message&) const = default;
    };

    // The message of one log line in the engine's format; nothing for a line that is not a user
    // message or reply or whose text comes out empty. Interim Codex replies only when asked for.
    static std::optional<Message> message(std::string_view line, Engine engine, bool interim);

    // What a person should see of a message: reminders, system tags and instruction preambles
    // taken away (possibly nothing).
    static std::string visible(std::string_view text);
    static std::string said(std::string_view text) { return visible(text); }

    // What the user sees of a reply: the agent's blocks at its end taken off (MemoryNotes::split).
    // Only a reply holding a block's opening fence goes to the splitter, which searches the whole
    // reply once for each kind of block. Defined in ToolHistory+ReplyText.cpp.
    static std::string replyText(std::string reply);

    // The trimmed text between the first "<tag>" and the last "</tag>".
    static std::optional<std::string> between(std::string_view tag, std::string_view text);

    // A JSON list of answered questions as "question\n回答：answer" paragraphs.
    static std::string answers(std::string_view json);

    // A Cursor time such as "Monday, Jun 2, 2025, 3:04 PM (UTC+8)".
    static std::optional<Date> cursorDate(std::string_view text);

    // A text with its credentials masked as turns show it: TranscriptText::masked.
    static std::string masked(std::string_view text);

    // The lists joined and ordered by date, oldest first (stable); a (user, reply) pair that
    // came before is dropped.
    static std::vector<ToolTurn> merge(const std::vector<std::vector<ToolTurn>>& lists);

    // ---- Whole-log scans with read marks (ToolHistory+Whole.cpp) ----

    // What one whole-log reading of a session gives.
    struct Reading {
        std::vector<SavedTurn> turns;  // oldest first
        std::optional<ReadMark> mark;  // where the next reading may resume
        bool resumed = false;          // started at a mark rather than at the session's start

        bool operator==(const Reading&) const = default;
    };

    // One session log handed to the catalogue.
    struct Kept {
        Engine engine = Engine::codex;
        std::string id;
        std::vector<std::string> parts;  // Codex: the part names of its files
        std::string folder;  // Codex, Claude Code: the working folder; Cursor: its project folder's name
        Date changed;
        std::int64_t size = 0;
        // Reads the session whole, resuming at the mark when it still holds. `undated` is the
        // number of turns without a date that the reading before the mark gave, so that the keys
        // of later undated turns ("n" + count) stay unique across resumed readings.
        std::function<std::optional<Reading>(const std::optional<ReadMark>& mark, std::int64_t undated)> reader;

        std::optional<Reading> read(const std::optional<ReadMark>& mark, std::int64_t undated = 0) const {
            return reader ? reader(mark, undated) : std::nullopt;
        }
    };

    // Calls `each` once for every session log of the three tools (Codex sessions started by a
    // program, Claude Code logs started by the SDK and secretary scratch folders left out).
    // Holds the lock for the whole walk: `each` must not enter this reader.
    void everywhere(const std::function<void(const Kept&)>& each);

    // Reads a session's files into saved turns, from the start or from a mark that still holds,
    // with a new mark. With `before`, only messages of an ordinal below it count, each only when
    // above the last one used, and a message without an ordinal gives no answer. No answer when
    // a file cannot be read or decoded, or (with `before`) when cancelled. `undated` as above.
    static std::optional<Reading> whole(const Session& session, const std::optional<ReadMark>& mark,
                                        std::optional<std::int64_t> before, std::int64_t undated = 0,
                                        const Cancellation& cancellation = {});

    // The fingerprint of the 4 KiB before `offset` and the line at it (FNV-1a 64, hexadecimal);
    // nothing when no byte lies at or after `offset` or the byte before it is not a line feed.
    static std::optional<std::string> check(const std::filesystem::path& file, std::int64_t offset);

    // ---- Forked Codex sessions (ToolHistory+Whole.cpp, BranchTranscript.cpp) ----

    // The inherited turns of a forked session: the masked turns of session `id` (those files)
    // whose messages come before ordinal `before`; cached per state of the files. Nothing when
    // the session or a file cannot be read, or when cancelled.
    std::optional<std::vector<SavedTurn>> codexPrefix(const std::string& id, const std::vector<std::filesystem::path>& files,
                                                      std::int64_t before, const Cancellation& cancellation = {});

    // The whole conversation of a branch on Codex session `id`: the turns its fork chain inherits,
    // then `local` (oldest first). Throws CancellationError when cancelled.
    BranchTranscript codexBranch(const std::string& id, const std::vector<SavedTurn>& local,
                                 const Cancellation& cancellation = {});

private:
    // The inherited turns of forked sessions; at most 32 entries and 16 MiB of text, the oldest
    // used going first. Safe from any thread.
    class PrefixCache {
    public:
        std::optional<std::vector<SavedTurn>> find(const std::string& key);
        void store(const std::string& key, std::vector<SavedTurn> turns, std::size_t cost);

    private:
        struct Entry {
            std::string key;
            std::vector<SavedTurn> turns;
            std::size_t cost = 0;
        };
        std::mutex lock_;
        std::vector<Entry> entries_;  // the most recently used last
        std::size_t cost_ = 0;
    };

    // A session's turns with their texts in one buffer: the hundreds of turns of a log cost a
    // few allocations, to make and to free, rather than three each.
    struct Packed {
        struct Turn {
            std::size_t user = 0, reply = 0, end = 0;  // the user's text at [user, reply), the reply at [reply, end)
            Date date;
            std::size_t hash = 0;  // of the pair, to merge by (pairHash)
        };
        Engine engine = Engine::codex;
        std::string session;
        std::string texts;
        std::vector<Turn> turns;
    };

    // A turn to merge, read where its list keeps it.
    struct Listed {
        Engine engine = Engine::codex;
        std::string_view session, user, reply;
        Date date;
        std::optional<std::size_t> hash;  // of the pair, when its list keeps it
    };
    static std::size_t pairHash(std::string_view user, std::string_view reply);

    // A session's turns as they were last read, with the change time and size it had then.
    struct Cached {
        Date changed;
        std::int64_t size = 0;
        Packed turns;
    };

    // These touch the caches: called only with `lock_` held.
    std::vector<Session> codex(std::string_view folder, std::span<const std::string> inner);
    std::vector<Session> claude(std::string_view folder, std::span<const std::string> inner);
    std::vector<Session> cursor(std::string_view folder);
    Head codexHead(const std::filesystem::path& file);
    std::optional<std::string> claudeFolder(const std::filesystem::path& file);
    // The session's turns, read again only when its change time or size moved; the list lives in
    // the cache until the session is read again.
    const Packed& read(const Session& session);
    // The cached reading of the session when it is still valid, else nothing.
    const Packed* cached(const Session& session) const;
    const Packed& store(const Session& session, Packed turns);

    // The turns of the lists, in their order, to be merged.
    static void list(const std::vector<ToolTurn>& turns, std::vector<Listed>& all);
    static void list(const Packed& turns, std::vector<Listed>& all);
    // What merge() gives of the listed turns.
    static std::vector<ToolTurn> mergeListed(std::vector<Listed> all);

    std::vector<Talk> archivedPlain(const std::vector<Talk>& live) const;

    // Longest user text and reply shown, in characters; a longer one is cut.
    static constexpr std::size_t userLimit = 6000;
    static constexpr std::size_t replyLimit = 12000;
    // What joins to a turn's user text a message the user sent while the tool was working; both
    // readers of the logs join such messages alike.
    static constexpr std::string_view joinedWhileWorking = "\n（处理中补充）";

    // The turns in a session's logs (ToolHistory+Parsing.cpp).
    static Packed turnsInLogs(const Session& session);
    // A text as shown: credentials masked, then cut to `limit` characters.
    static std::string shown(std::string text, std::size_t limit);

    std::filesystem::path home_;
    std::mutex lock_;  // not recursive; held for the whole of each entry point
    std::unordered_map<std::string, std::string> heads_;  // Claude Code log to its working folder
    std::unordered_map<std::string, Head> codexHeads_;    // Codex log to its first line's head
    std::unordered_map<std::string, Cached> cache_;      // a session's first file to its reading
    PrefixCache prefixes_;
};

}  // namespace brivel
