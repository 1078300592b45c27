// The memory tool serving a whole agent session on a team that its account may only read, while
// the account that owns the file changes it.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "BrivelCore/Workspace/TeamFile.hpp"
#include "Support/Shell.hpp"
#include "Support/TeamFileCases.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string app = "/work/app";

std::string note(const std::string& body) {
    return "INSERT INTO outside_memories(project,kind,body,tool,created) VALUES('" + app + "','进度','" + body +
           "','Codex',1900000000.0)";
}

// root's team in root's folder that nobody else may write, which the cases' user may read. One
// server (in a process of that user) keeps its store from call to call; root adds notes between
// the calls, once in one go and once through a connection it keeps open meanwhile. Every answer,
// also after the server freed its cache while idle, shows the notes or says why the file cannot
// be read; none calls the sound file damaged.
TEST(ReadOnlyTeam, ALongLivedServerReadsTheFileAsItIsNow) {
    if (!TeamFileCases::switching()) GTEST_SKIP() << "only root can change the team of a second account";
    const TemporaryFolder root("brivel-read-only-team-");
    fs::permissions(root.path(), fs::perms(0755));
    const fs::path folder = root.path() / "team", file = folder / "team.sqlite3";
    fs::create_directory(folder);
    runChecked(shellQuoted(std::string(BRIVEL_TOOLS) + "/make-team") + " " + shellQuoted(file.string()) +
               " --members 3 --events 40 --memories 6 --project " + app + " >/dev/null");
    fs::permissions(file, fs::perms(0644));
    fs::permissions(folder, fs::perms(0555));
    const std::string shell = "sqlite3 " + shellQuoted(file.string()) + " ";

    sqlite3* writer = nullptr;
    const std::string answers = TeamFileCases::asUser(
        [&](const std::function<void()>& pause) {
            ToolHistory history(root.path() / "no-home");
            MemoryInterface tool{Engine::codex, file, false, {}, history};
            // The idle moment, short, and known to have passed once the hook of the latest
            // conversation call ran (each call's wait holds the hook set when it was made).
            tool.idleMoment = 1ms;
            std::shared_future<void> freed;
            int id = 0;
            std::string said;
            const auto ask = [&](const std::string& name) {
                const Json request = Json::Object{
                    {"id", ++id},
                    {"method", "tools/call"},
                    {"params", Json::Object{{"name", name}, {"arguments", Json::Object{{"project", app}}}}}};
                const Json answer = Json::parse(*tool.answer(request.write()));
                const Json::Object& result = answer.objectValue().find("result")->objectValue();
                said += (result.find("isError")->boolValue() ? "error: " : "") +
                        result.find("content")->arrayValue()[0].objectValue().find("text")->stringValue() + "\n\n";
            };
            const auto conversation = [&] {
                const auto done = std::make_shared<std::promise<void>>();
                freed = done->get_future().share();
                tool.released = [done] { done->set_value(); };
                ask("brivel_conversation");
            };
            ask("brivel_recall");
            conversation();
            pause();  // root adds the first note in one go
            ask("brivel_recall");
            conversation();
            freed.wait();  // idle: the kept store's page cache is freed
            ask("brivel_recall");
            pause();  // root adds the second note and keeps its connection open
            ask("brivel_recall");
            conversation();
            pause();  // root closes it
            ask("brivel_recall");
            conversation();
            freed.wait();
            ask("brivel_recall");
            return said;
        },
        {[&] { runChecked(shell + shellQuoted(note("root 第一次改动"))); },
         [&] {
             ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(writer, note("root 第二次改动").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
         },
         [&] { sqlite3_close(writer); }});
    fs::permissions(folder, fs::perms(0755));

    std::vector<std::string> each;
    for (std::size_t start = 0, end; (end = answers.find("\n\n", start)) != std::string::npos; start = end + 2)
        each.push_back(answers.substr(start, end - start));
    ASSERT_EQ(each.size(), 10u) << answers;
    const std::string unsettled = "error: " + TeamFile::sentence(TeamFile::Fault::unsettled, file);
    for (std::size_t index = 0; index < each.size(); ++index) {
        SCOPED_TRACE(index);
        const std::string& answer = each[index];
        EXPECT_EQ(answer.find("已损坏"), std::string::npos) << answer;
        // While root's connection holds what it wrote in the journal beside the file, the server
        // reads the note through it or says why it cannot read the file.
        if (index == 5 || index == 6) {
            if (answer != unsettled) {
                EXPECT_FALSE(answer.starts_with("error: ")) << answer;
                if (index == 5) {
                    EXPECT_NE(answer.find("root 第二次改动"), std::string::npos) << answer;
                }
            }
            continue;
        }
        EXPECT_FALSE(answer.starts_with("error: ")) << answer;
        if (index == 1 || index == 3 || index == 8) {
            EXPECT_TRUE(answer.starts_with("项目 " + app + " 的对话记录")) << answer;
            continue;
        }
        EXPECT_TRUE(answer.starts_with("项目 " + app + " 的共享记忆")) << answer;
        EXPECT_EQ(answer.find("root 第一次改动") != std::string::npos, index >= 2) << answer;
        EXPECT_EQ(answer.find("root 第二次改动") != std::string::npos, index >= 7) << answer;
    }
}

}  // namespace
}  // namespace brivel::testing
