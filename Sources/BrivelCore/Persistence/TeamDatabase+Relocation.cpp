// Rewriting stored folder paths after the team's folders moved to new places.

#include <algorithm>
#include <utility>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Persistence/TeamSchema.hpp"

namespace brivel {

namespace {

using Row = SQLiteConnection::Row;

// Old text → new text: each pair as given, and as the JSON encoder writes it ("/" as "\/").
using WorkingMap = std::vector<std::pair<std::string, std::string>>;

std::string escapedSlashes(const std::string& path) {
    std::string escaped;
    for (const char character : path) {
        if (character == '/') escaped += '\\';
        escaped += character;
    }
    return escaped;
}

// One alternative per old text, the longest first, so that a nested moved folder wins over the
// folder around it.
//
// Start: an old path counts only where a path begins, not where it ends a longer one
// ("/Volumes/bak/p/old" holds no "/p/old"), so it must not follow a character that can be part
// of a path: an ASCII letter or digit, or one of "._~-/". Any other character ends the text in
// front, so a path inside Chinese text ("在/p/old/src里") is found; so do a JSON escape such as
// "\n", as a line feed does, and a file URL's "file://", plain or escaped.
// End: the next character is "/", a double quote, a backslash, a line feed, or the text ends.
Regex pattern(WorkingMap& working) {
    std::stable_sort(working.begin(), working.end(), [](const auto& a, const auto& b) {
        return Text::codePoints(a.first).size() > Text::codePoints(b.first).size();
    });
    std::string alternatives;
    for (const auto& [old, replacement] : working) {
        if (!alternatives.empty()) alternatives += '|';
        alternatives += Regex::escapedPattern(old);
    }
    const std::string start = R"((?:(?<=\\[nrtbf])|(?<=file://)|(?<=file:\\/\\/)|(?<![A-Za-z0-9._~/-])))";
    return Regex(start + "(?:" + alternatives + R"()(?=[/"\\\n]|\z))", RegexOptions{.backtracking = true});
}

}  // namespace

void TeamDatabase::relocate(const std::map<std::string, std::string>& paths) {
    WorkingMap working;
    for (const auto& [old, replacement] : paths) {
        if (old != replacement) working.emplace_back(old, replacement);
    }
    if (working.empty()) return;
    const std::size_t given = working.size();
    for (std::size_t i = 0; i < given; ++i) {
        std::string old = escapedSlashes(working[i].first);
        if (old != working[i].first) working.emplace_back(std::move(old), escapedSlashes(working[i].second));
    }
    const Regex matcher = pattern(working);
    const std::map<std::string, std::string> replacements(working.begin(), working.end());

    std::vector<std::string> tables;
    connection_.sql(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' "
        "AND name NOT IN ('chat_files','moved_conversations')",
        {}, [&](Row&& row) { tables.push_back(std::move(row.at(0)).value_or("")); });

    bool changed = false;
    connection_.transaction([&] {
        for (const std::string& table : tables) {
            // The table's own columns, asked with its name bound rather than pasted into a PRAGMA.
            std::vector<std::string> columns;
            connection_.sql("SELECT name,type FROM pragma_table_info(?)", {table}, [&](Row&& row) {
                if (row.at(1) == "TEXT" && row.at(0)) columns.push_back(std::move(*row[0]));
            });
            const std::string quotedTable = quotedIdentifier(table);
            for (const std::string& column : columns) {
                const std::string quotedColumn = quotedIdentifier(column);
                std::vector<std::pair<std::string, std::string>> rewritten;  // row identifier, new text
                connection_.sql(
                    "SELECT rowid," + quotedColumn + " FROM " + quotedTable + " WHERE " + quotedColumn + " IS NOT NULL",
                    {}, [&](Row&& row) {
                        const std::string& value = *row.at(1);
                        std::string result = matcher.replacingAll(
                            value, [&](const RegexMatch& match) { return replacements.at(std::string(match.text())); });
                        if (result != value) rewritten.emplace_back(row.at(0).value_or(""), std::move(result));
                    });
                for (const auto& [rowid, text] : rewritten)
                    connection_.sql("UPDATE " + quotedTable + " SET " + quotedColumn + "=? WHERE rowid=?",
                                    {text, rowid});
                changed = changed || !rewritten.empty();
            }
        }
        // A relocation is a change like any other: a window that loaded before it must not save
        // the old folders back over it.
        if (changed) connection_.sql("UPDATE settings SET revision=revision+1 WHERE id=1");
    });
}

}  // namespace brivel
