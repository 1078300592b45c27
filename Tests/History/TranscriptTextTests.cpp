// Credentials pasted into the outside tools' conversations, followed through every part of the
// system that reads those conversations: none of them hands a credential on in clear, and after a
// team search is recorded and saved, the team file holds none either.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/TranscriptText.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "BrivelCore/Persistence/Archive.hpp"
#include "BrivelCore/Persistence/TeamDatabase.hpp"
#include "BrivelCore/Runner/CodexHistory.hpp"
#include "BrivelCore/Search/TeamSearch.hpp"
#include "BrivelCore/Secretary/SecretaryHistory.hpp"
#include "BrivelCore/Secretary/SecretaryTurn.hpp"
#include "BrivelCore/Workspace/OriginHistory.hpp"
#include "Support/Shell.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;

// Credential lines of forms the table knows, each with the value that must never show.
struct Pasted {
    std::string line;
    std::string value;
};
const std::vector<Pasted> pasted = {
    {"OPENAI_API_KEY=sk-proj-Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z", "sk-proj-Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z"},
    {"export GH=ghp_R4nd0mT0k3nV4lu3F0rT3st1ngAbCdEf12", "ghp_R4nd0mT0k3nV4lu3F0rT3st1ngAbCdEf12"},
    {"aws_access_key_id AKIAIOSFODNN7EXAMPLE", "AKIAIOSFODNN7EXAMPLE"},
    {"AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"},
    {"password=Hunter2-plain-9", "Hunter2-plain-9"},
    {"数据库密码：Tr0ub4dor&3x", "Tr0ub4dor&3x"},
};

const std::string folder = "/work/ann/app";
const std::string codexID = "0197a1b2-1c3d-7e4f-8a5b-6c7d8e9f0b01";
const std::string claudeID = "5f0c2a1e-7b3d-4c9a-9e21-3a4b5c6d7f01";
const std::string cursorID = "9d3e6f10-2b4c-4d5e-8f60-7a8b9c0d1f01";

// Every pasted line, one to a line, as a JSON string's inside.
std::string credentials() {
    std::string text;
    for (const Pasted& each : pasted) text += "\\n" + each.line;
    return text;
}
// What the user asked in a tool and what it answered, both holding every credential.
std::string asked(std::string_view tool) { return std::string(tool) + " deploy 之前先配好这些：" + credentials(); }
std::string answered(std::string_view tool) { return std::string(tool) + " 已写进 deploy 脚本：" + credentials(); }

void expectMasked(std::string_view output, const std::string& where) {
    EXPECT_FALSE(output.empty()) << where;
    for (const Pasted& each : pasted) EXPECT_EQ(output.find(each.value), std::string_view::npos) << where << ": " << each.value;
}

class TranscriptTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        write(home / ".codex/sessions/2025/06/01" / ("rollout-2025-06-01T10-00-00-" + codexID + ".jsonl"),
              R"({"timestamp":"2025-06-01T10:00:00.000Z","type":"session_meta","payload":{"id":")" + codexID +
                  R"(","cwd":")" + folder + R"(","originator":"codex_cli_rs","source":"cli"}})" "\n"
                  R"({"timestamp":"2025-06-01T10:00:01.000Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")" +
                  asked("Codex") + R"("}]}})" "\n"
                  R"({"timestamp":"2025-06-01T10:00:02.000Z","type":"response_item","payload":{"type":"message","role":"assistant","phase":"final_answer","content":[{"type":"output_text","text":")" +
                  answered("Codex") + R"("}]}})" "\n");
        const std::string claude = R"("isSidechain":false,"userType":"external","cwd":")" + folder + R"(","sessionId":")" +
                                   claudeID + R"(","version":"1.0.80",)";
        write(home / ".claude/projects/-work-ann-app" / (claudeID + ".jsonl"),
              "{" + claude + R"("type":"user","message":{"role":"user","content":")" + asked("Claude") +
                  R"("},"uuid":"u1","timestamp":"2025-06-01T11:00:00.000Z"})" "\n{" + claude +
                  R"("type":"assistant","message":{"role":"assistant","content":[{"type":"text","text":")" + answered("Claude") +
                  R"("}]},"uuid":"a1","timestamp":"2025-06-01T11:00:05.000Z"})" "\n");
        // The catalogue takes a Cursor transcript of two turns or more.
        std::string cursor;
        for (const std::string turn : {"Cursor", "Cursor again"}) {
            cursor += R"({"role":"user","message":{"content":[{"type":"text","text":"<user_query>\n)" + asked(turn) +
                      R"(\n</user_query>"}]}})" "\n"
                      R"({"role":"assistant","message":{"content":[{"type":"text","text":")" + answered(turn) +
                      R"("}]}})" "\n";
        }
        write(home / ".cursor/projects/work-ann-app/agent-transcripts" / cursorID / (cursorID + ".jsonl"), cursor);
    }

    static void write(const fs::path& file, const std::string& bytes) {
        fs::create_directories(file.parent_path());
        Files::writeFileAtomically(file, bytes);
    }

    TemporaryFolder temporary{"brivel-transcript-text-"};
    fs::path home = temporary.path() / "home";
    fs::path file = temporary.path() / "team.sqlite3";
};

TEST_F(TranscriptTextTest, NoReaderOfTheToolsLogsHandsOnACredential) {
    const std::vector<std::pair<std::string, Engine>> logs = {
        {home / ".codex/sessions/2025/06/01" / ("rollout-2025-06-01T10-00-00-" + codexID + ".jsonl"), Engine::codex},
        {home / ".claude/projects/-work-ann-app" / (claudeID + ".jsonl"), Engine::claude},
        {home / ".cursor/projects/work-ann-app/agent-transcripts" / cursorID / (cursorID + ".jsonl"), Engine::cursor},
    };
    // One line at a time, as the team search reads it.
    for (const auto& [log, engine] : logs) {
        int read = 0;
        ToolHistory::lines(log, 0, std::nullopt, [&](std::string_view line, std::optional<std::int64_t>) {
            if (const auto message = TeamSearch::message(line, engine)) {
                ++read;
                expectMasked(message->text, "TeamSearch::message " + log);
            }
        });
        EXPECT_EQ(read, engine == Engine::cursor ? 4 : 2) << log;
    }

    // The history reader and the conversation tool.
    ToolHistory history(home);
    const std::vector<ToolTurn> turns = history.turns(folder, {});
    EXPECT_EQ(turns.size(), 4u);
    for (const ToolTurn& turn : turns) {
        expectMasked(turn.user, "ToolHistory user " + std::string(rawValue(turn.engine)));
        expectMasked(turn.reply, "ToolHistory reply " + std::string(rawValue(turn.engine)));
    }

    // The catalogue, stored into a real team file.
    TeamDatabase database(file);
    const SessionCatalog::Scan scanned = SessionCatalog{home}.scan(
        {}, [&](const ToolSession& session, const std::vector<SavedTurn>& kept) {
            expectMasked(session.title, "catalogue title " + session.id());
            for (const SavedTurn& turn : kept) expectMasked(turn.user + turn.reply, "catalogue turn " + session.id());
            database.keep(session, kept);
        });
    EXPECT_EQ(scanned.sessions.size(), 3u);

    // The team search, recorded in the group chat and saved.
    const SearchQuery deploy{{"deploy"}, "deploy", {"deploy"}, {}};
    Archive archive = database.load(std::nullopt);
    const SearchResult found = TeamSearch::run(deploy, archive.projects, {}, home, 10, 60);
    EXPECT_EQ(found.checked, 3);
    ASSERT_FALSE(found.hits.empty());
    for (const SearchHit& hit : found.hits) expectMasked(hit.text + hit.title, "team search hit " + hit.source);
    archive.projects.recordSearch("查一下 deploy", "找到这些。", found.hits, Date{7000});
    database.save(archive, {});
    // Sessions whose text held a credential are kept from sharing; shared anyway (the user's
    // choice), they still give nothing in clear.
    for (const ToolSession& session : scanned.sessions) EXPECT_TRUE(session.secret) << session.id();
    ASSERT_EQ(runShell("sqlite3 " + shellQuoted(file.string()) +
                       " \"UPDATE tool_sessions SET data=json_set(data,'$.secret',json('false'))\"")
                  .status,
              0);

    // What the memory tool answers from the team file and the logs.
    MemoryInterface server{Engine::codex, file, false, {}, history};
    const auto call = [&](const std::string& tool, Json::Object arguments) {
        const Json request = Json::Object{{"jsonrpc", "2.0"},
                                          {"id", 1},
                                          {"method", "tools/call"},
                                          {"params", Json::Object{{"name", tool}, {"arguments", std::move(arguments)}}}};
        const auto line = server.answer(request.write());
        EXPECT_TRUE(line) << tool;
        return line.value_or("");
    };
    // Recall withholds an excerpt that speaks of secrets, a placeholder included.
    expectMasked(call("brivel_recall", {{"project", folder}}), "recall");
    const std::string conversation = call("brivel_conversation", {{"project", folder}});
    expectMasked(conversation, "conversation tool");
    EXPECT_NE(conversation.find("deploy"), std::string::npos) << conversation;

    // The secretary's look-up of the catalogued conversations.
    std::vector<ConversationReference> references;
    for (const ToolSession& session : scanned.sessions)
        references.emplace_back(session.id(), session.title, session.folder, session.engine);
    // Conversations about deployment keys are technical, which the secretary may not read: what
    // it gives is its refusal.
    std::string looked;
    try {
        looked = SecretaryHistory::load(SecretaryTurn("看看这些", ModelChoice{}, {}, references, Date::now()), file,
                                        archive.projects, true)
                     .content;
    } catch (const ClientError& error) {
        looked = error.message();
    }
    expectMasked(looked, "secretary history");

    // The whole team file, as the sqlite3 shell dumps it.
    const ShellResult dump = runShell("sqlite3 " + shellQuoted(file.string()) + " .dump");
    ASSERT_EQ(dump.status, 0);
    EXPECT_NE(dump.output.find("找到这些。"), std::string::npos);
    expectMasked(dump.output, "team file");
}

// The Codex app server's history: pages, thread titles and the origin carried into a hand-over.
TEST_F(TranscriptTextTest, TheCodexAppServerHistoryIsMaskedAsItIsRead) {
    std::string text;
    for (const Pasted& each : pasted) text += "\n" + each.line;
    const Json::Array items{
        Json::Object{{"id", "i1"}, {"type", "userMessage"}, {"content", Json::Array{Json::Object{{"type", "text"}, {"text", "配置" + text}}}}},
        Json::Object{{"id", "i2"}, {"type", "agentMessage"}, {"phase", "final_answer"}, {"text", "好的" + text}},
    };
    const JsonObject turn{{"id", "t1"}, {"status", "completed"}, {"items", items}};
    const HistoryPage page = HistoryPage::make(JsonObject{{"data", Json::Array{Json(turn)}}}, false);
    ASSERT_EQ(page.messages.size(), 2u);
    for (const HistoryMessage& message : page.messages) expectMasked(message.text, "history page " + message.id);

    const auto origin = OriginHistory::make({turn}, std::nullopt, true);
    ASSERT_TRUE(origin);
    for (const HistoryMessage& message : origin->messages) expectMasked(message.text, "origin " + message.id);

    for (const Pasted& each : pasted) {
        for (const std::string key : {"name", "preview"}) {
            const auto thread = historyThread(
                JsonObject{{"id", codexID}, {"cwd", folder}, {"source", "cli"}, {key, each.line}});
            ASSERT_TRUE(thread) << key;
            expectMasked(thread->title + "|" + thread->name.value_or("-"), "thread " + key + " " + each.line);
        }
    }
}

TEST(TranscriptText, KeepsEachViewsPlaceholders) {
    EXPECT_EQ(TranscriptText::masked("key sk-proj-Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z"), "key 〔凭证已隐去〕");
    EXPECT_EQ(TranscriptText::stored("key sk-proj-Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z"), "key 〔密码已隐去〕");
    std::string plain = "nothing to hide";
    const char* before = plain.data();
    TranscriptText::mask(plain);
    TranscriptText::maskStored(plain);
    EXPECT_EQ(plain, "nothing to hide");
    EXPECT_EQ(plain.data(), before);
    // Masked before the cut: a cut through a credential leaves none of it.
    EXPECT_EQ(TranscriptText::shown("ab token=0123456789abcdef", 10), "ab 〔凭证已隐去〕");
}

}  // namespace
}  // namespace brivel::testing
