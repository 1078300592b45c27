#include "BrivelCore/History/SavedTalks.hpp"

#include <sqlite3.h>

#include <memory>
#include <optional>

#include "BrivelCore/Foundation/Held.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

constexpr int busyTimeout = 2000;

using Connection = Held<sqlite3, sqlite3_close_v2>;
using Statement = Held<sqlite3_stmt, sqlite3_finalize>;

Connection openReadOnly(const std::filesystem::path& file) {
    sqlite3* handle = nullptr;
    const int status = sqlite3_open_v2(file.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr);
    Connection connection(handle);  // closed on every path, a failed open included
    if (status != SQLITE_OK) return nullptr;
    return connection;
}

Statement prepare(sqlite3* connection, const std::string& text) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, text.c_str(), int(text.size()), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

std::string columnText(sqlite3_stmt* statement, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return text ? std::string(text, size_t(sqlite3_column_bytes(statement, column))) : std::string();
}

// The query's words: split at white space and line breaks, runs counting as one separator.
std::vector<std::string> words(std::string_view query) {
    std::vector<std::string> found;
    std::u32string word;
    for (const char32_t c : Text::codePoints(query)) {
        if (!Text::isWhitespaceOrLineBreak(c)) {
            word.push_back(c);
        } else if (!word.empty()) {
            found.push_back(Text::utf8(word));
            word.clear();
        }
    }
    if (!word.empty()) found.push_back(Text::utf8(word));
    return found;
}

}  // namespace

std::vector<SavedTurn> SavedTalks::turns(std::string_view session) const {
    std::vector<SavedTurn> turns;
    const Connection connection = openReadOnly(file);
    if (!connection) return turns;
    sqlite3_busy_timeout(connection.get(), busyTimeout);
    const Statement statement =
        prepare(connection.get(), "SELECT key,user,reply,date FROM tool_turns WHERE session=? ORDER BY date IS NULL,date,seq");
    if (!statement) return turns;
    sqlite3_bind_text(statement.get(), 1, session.data(), int(session.size()), SQLITE_TRANSIENT);
    // A step that fails ends the rows; what was read stands.
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        SavedTurn turn;
        turn.key = columnText(statement.get(), 0);
        turn.user = columnText(statement.get(), 1);
        turn.reply = columnText(statement.get(), 2);
        if (sqlite3_column_type(statement.get(), 3) != SQLITE_NULL) {
            turn.date = Date::fromUnix(sqlite3_column_double(statement.get(), 3));
        }
        turns.push_back(std::move(turn));
    }
    return turns;
}

std::map<std::string, int> SavedTalks::search(std::string_view query) const {
    std::map<std::string, int> counts;
    std::vector<std::string> terms = words(query);
    if (terms.empty()) return counts;
    if (terms.size() > 6) terms.resize(6);
    std::string text = "SELECT session,count(*) FROM tool_turns WHERE ";
    for (std::size_t index = 0; index < terms.size(); ++index) {
        if (index > 0) text += " AND ";
        text += "(instr(lower(user),?)>0 OR instr(lower(reply),?)>0)";
    }
    text += " GROUP BY session";

    const Connection connection = openReadOnly(file);
    if (!connection) return counts;
    const Statement statement = prepare(connection.get(), text);
    if (!statement) return counts;
    sqlite3_busy_timeout(connection.get(), busyTimeout);
    int parameter = 1;
    for (const std::string& term : terms) {
        const std::string lowered = Text::lowercased(term);
        for (int twice = 0; twice < 2; ++twice) {
            sqlite3_bind_text(statement.get(), parameter++, lowered.data(), int(lowered.size()), SQLITE_TRANSIENT);
        }
    }
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        counts[columnText(statement.get(), 0)] = sqlite3_column_int(statement.get(), 1);
    }
    return counts;
}

}  // namespace brivel
