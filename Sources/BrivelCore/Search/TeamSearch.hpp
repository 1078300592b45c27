#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BrivelCore/Business/Customer.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Search/SearchQuery.hpp"
#include "BrivelCore/Search/SearchResult.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/SearchHit.hpp"

namespace brivel {

class Workspace;

// The team search: the team's own records, the customers and the outside tools' session logs
// under the home folder, looked through for one query within a time budget. Nothing is written.
namespace TeamSearch {

// One session log of an outside tool.
struct Transcript {
    std::filesystem::path url;
    Engine tool = Engine::codex;
    Date modified = Date::distantPast();  // the distant past when the file system gives none
    std::int64_t size = 0;
};

// One message read from a log line.
struct Line {
    bool user = false;  // the user wrote it; otherwise the agent's reply
    std::string text;   // trimmed, never empty; masked (TranscriptText::masked)
    std::optional<Date> date;
    std::optional<std::string> project;  // the last component of the working folder the line names
};

using Scored = std::pair<int, SearchHit>;

// Every "jsonl" log below the tools' folders of `home`, newest first (equal times keep the
// folders' order: Codex sessions, archived Codex sessions, Claude Code, Cursor). Never fails.
std::vector<Transcript> transcripts(const std::filesystem::path& home);

// The project label of a log whose lines do not name their folder: a Codex log's first-line
// "payload" → "cwd", a Cursor log's project folder name after its last "-"; none for Claude Code.
std::optional<std::string> folder(const Transcript& transcript, std::string_view bytes);

// The byte strings a scan looks for, in term order: an ASCII term as written, upper-cased and
// capitalised; any other term only as written.
std::vector<std::string> needles(const SearchQuery& query);

// One line (without its line feed) read as a message of `tool`; none when it is not one.
std::optional<Line> message(std::string_view line, Engine tool);
// The same, where `readable` bytes from the line's start may be read (the rest of a mapped file),
// so that the line need not be copied to be read.
std::optional<Line> message(std::string_view line, std::size_t readable, Engine tool);

// The file's best two hits, best first; empty when nothing matches; none when the file cannot be
// read, or when the deadline or cancellation stopped the scan before it kept a hit.
std::optional<std::vector<Scored>> scan(const Transcript& transcript, const SearchQuery& query, Date until,
                                        const Cancellation& cancellation = {});
// The same scan, stopped when `stop` first answers true. It is asked at every needle occurrence,
// before the line is read, and after every mebibyte searched without one.
std::optional<std::vector<Scored>> scan(const Transcript& transcript, const SearchQuery& query,
                                        const std::function<bool()>& stop);

// Workspace, customer and transcript hits ranked by score and date, repeats (the same first 120
// characters) dropped, at most `limit` of them. Transcripts are scanned three at a time, newest
// first, until `seconds` after the scanning starts. Never fails.
SearchResult run(const SearchQuery& query, const Workspace& workspace, const std::vector<Customer>& customers,
                 const std::filesystem::path& home, std::size_t limit, double seconds,
                 const Cancellation& cancellation = {});

}  // namespace TeamSearch

}  // namespace brivel
