// The built brivel-memory program on team files that a disk, a mode or a mistake left unusable.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Workspace/TeamFile.hpp"
#include "Support/Shell.hpp"
#include "Support/TeamFileCases.hpp"

namespace brivel::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// One tool reply cut down to what the cases check: the text of its first content entry and its
// isError flag. A refusal is still an ordinary result with the flag set, so its sentence is found
// in text.
struct Answer {
    std::string text;
    bool error = false;
};

class TeamFileOpeningTest : public ::testing::Test {
protected:
    // Builds one JSON-RPC request as a single line. The newline at the end closes the request, so
    // ask can take several calls joined into one string as the program's whole input.
    static std::string call(int id, const std::string& tool, Json::Object arguments) {
        return Json(Json::Object{{"jsonrpc", "2.0"},
                                 {"id", id},
                                 {"method", "tools/call"},
                                 {"params", Json::Object{{"name", tool}, {"arguments", std::move(arguments)}}}})
                   .write(JsonStyle::serializer) +
               "\n";
    }

    // The answers of one run of the memory tool, as the cases' user, on `file`.
    static std::vector<Answer> ask(const fs::path& file, const std::string& input) {
        auto [program, arguments] =
            TeamFileCases::commandAsUser(BRIVEL_MEMORY_TOOL, {"--tool", "codex", "--database", file.string()});
        Process::Launch launch(program, std::move(arguments));
        launch.environment = Process::Environment{{"PATH", "/usr/bin:/bin"}, {"HOME", "/nonexistent"}, {"LANG", "C.UTF-8"}};
        launch.input = Process::Input::bytes(input);
        launch.output = Process::Output::capture();
        Process process(std::move(launch));
        // The deadline is a point in time, 60 s from now, not a duration. The check on timedOut
        // does not stop the function, so whatever output was captured is still parsed.
        const Process::Result result = process.wait(Process::Clock::now() + 60s);
        EXPECT_FALSE(result.timedOut);
        std::vector<Answer> answers;
        std::size_t start = 0;
        // Only text closed by a newline becomes an answer: of "a\nb\nc" the loop would take a and
        // b, then find no further newline and end.
        for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
            const Json line = Json::parse(result.output.substr(start, end - start));
            const auto& body = line.objectValue().find("result")->objectValue();
            answers.push_back({body.find("content")->arrayValue()[0].objectValue().find("text")->stringValue(),
                               body.find("isError")->boolValue()});
        }
        return answers;
    }
};

TEST_F(TeamFileOpeningTest, ReadingToolsReadWhatCanBeReadAndEveryRefusalNamesTheFileAndTheCause) {
    const TeamFileCases cases;
    // Answers are matched by position, not by id, so the order of these calls makes answers[0] the
    // recall, answers[1] the conversation and answers[2] the remember.
    const std::string input = call(1, "brivel_recall", {{"project", "/work/app"}}) +
                              call(2, "brivel_conversation", {{"project", "/work/app"}}) +
                              call(3, "brivel_remember", {{"project", "/work/app"}, {"kind", "进度"}, {"text", "完成一步"}});
    for (const TeamFileCase& item : cases.all()) {
        SCOPED_TRACE(item.name);
        if (item.skipped) {
            std::cout << "[ SKIPPED  ] " << item.name << ": " << *item.skipped << "\n";
            continue;
        }
        // Taken before the program runs, to compare with the file after a refused write.
        const std::string before = TeamFileCases::digest(item.file);
        const std::vector<Answer> answers = ask(item.file, input);
        ASSERT_EQ(answers.size(), 3u);
        // reading and writing hold the fault expected of each kind of access and are empty where
        // it should succeed; one file may allow reading and still refuse the note.
        if (item.reading) {
            EXPECT_EQ(answers[0].text, TeamFile::sentence(*item.reading, item.file));
            EXPECT_TRUE(answers[0].error);
        } else {
            EXPECT_TRUE(answers[0].text.starts_with("项目 /work/app 的共享记忆")) << answers[0].text;
            EXPECT_FALSE(answers[1].error) << answers[1].text;
        }
        // Without a writing fault the note is stored and the file changes, so the case must end
        // before the digest comparison below.
        if (!item.writing) {
            EXPECT_EQ(answers[2].text, "已记入共享记忆：进度：完成一步");
            continue;
        }
        // A read-only refusal is spelled out here because its cause is the case's own obstacle,
        // which the fault value alone does not carry.
        if (item.writing == TeamFile::Fault::readOnly) {
            EXPECT_EQ(answers[2].text, "团队文件 " + item.file.string() + " 无法写入：" + item.obstacle + "。");
        } else {
            EXPECT_EQ(answers[2].text, TeamFile::sentence(*item.writing, item.file));
        }
        EXPECT_TRUE(answers[2].error);
        EXPECT_EQ(TeamFileCases::digest(item.file), before);
        // SQLite keeps its write-ahead log and shared index beside the database under these
        // suffixes, so their absence shows that the refused run left no such files behind.
        if (item.reading == TeamFile::Fault::notTeam || item.reading == TeamFile::Fault::missing) {
            EXPECT_FALSE(fs::exists(item.file.string() + "-wal"));
            EXPECT_FALSE(fs::exists(item.file.string() + "-shm"));
        }
    }
}

}  // namespace
}  // namespace brivel::testing
