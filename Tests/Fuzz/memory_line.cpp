// Fuzz target: one input line to the memory tool's JSON-RPC handler. It must never crash, and
// every answer must be one line holding one JSON-RPC 2.0 response, or a batch's list of them.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "BrivelCore/Persistence/TeamSchema.hpp"
#include "BrivelSQLite/SQLiteConnection.hpp"

namespace {

using namespace brivel;

// A small real team file, so that tool calls reach the handlers: one member bound to "/p". Its
// folder goes when the process ends, after the server that reads it (statics end in reverse order).
std::filesystem::path teamFile() {
    static const TemporaryFolder folder("brivel-fuzz");
    const std::filesystem::path file = folder.path() / "team.sqlite3";
    SQLiteConnection connection(file);
    prepareTeamSchema(connection);
    connection.sql("INSERT INTO employees VALUES('A','小王','小王','研发','[]',0,0,0,'Codex','/p',NULL,NULL,'{}')");
    return file;
}

MemoryInterface& server() {
    static const std::filesystem::path file = teamFile();
    static ToolHistory history(file.parent_path() / "home");
    static MemoryInterface interface(Engine::codex, file, false, {}, history);
    return interface;
}

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // What the main loop hands over: one line, without its line feed, as valid UTF-8.
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (const auto end = bytes.find('\n'); end != std::string_view::npos) bytes = bytes.substr(0, end);
    if (bytes.ends_with('\r')) bytes.remove_suffix(1);
    const auto answer = server().answer(Text::repairedUTF8(bytes));
    if (!answer) return 0;
    check(answer->find('\n') == std::string::npos && Text::isValidUTF8(*answer));
    const Json answered = Json::parse(*answer);
    // A batch is answered with the list of its responses, never an empty one.
    const Json::Array responses = answered.isArray() ? answered.arrayValue() : Json::Array{answered};
    check(!responses.empty());
    for (const Json& response : responses) {
        check(response.isObject());
        const Json::Object& members = response.objectValue();
        check(members.find("jsonrpc") && *members.find("jsonrpc") == Json("2.0"));
        check(members.contains("id"));
        check(members.contains("result") != members.contains("error"));
    }
    return 0;
}
