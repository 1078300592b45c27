#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "BrivelCore/Skills/SkillReview.hpp"
#include "Support/HttpsServer.hpp"

namespace brivel {
namespace {

using namespace std::chrono_literals;
using testing::HttpsServer;

const std::string path = "acme/skills/main/writing/SKILL.md";
const std::string document = "---\nname: writing\ndescription: Write short, clear notes.\n---\n\n# Writing\n";

// GitHub's raw-content host, answered by a loopback server.
class SkillDownload : public ::testing::Test {
protected:
    HttpsServer server{{"raw.githubusercontent.com"}};
    Http::ScopedTransport routing{server.transport()};
    const std::string address = std::string(SkillReview::rawContentRoot) + path;

    std::string refusal(const std::string& from) {
        try {
            SkillReview::fetch(from);
        } catch (const ClientError& error) {
            return error.message();
        }
        return "accepted";
    }
};

TEST_F(SkillDownload, ReturnsTheDocumentUnchanged) {
    server.route("/" + path, document);
    EXPECT_EQ(SkillReview::fetch(address), document);
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "GET");
    EXPECT_EQ(received[0].url, "/" + path);
    EXPECT_EQ(received[0].header("host"), "raw.githubusercontent.com");
    EXPECT_FALSE(received[0].header("cookie"));
}

TEST_F(SkillDownload, RefusesWhatIsNotTheDocument) {
    const std::string padding = "description: x\n";
    struct Case {
        const char* name;
        HttpsServer::Reply reply;
        std::string outcome;
    };
    std::vector<Case> cases;
    cases.push_back({"exactly 180,000 bytes", padding + std::string(180'000 - padding.size(), 'a'), "accepted"});
    cases.push_back({"180,001 bytes", padding + std::string(180'001 - padding.size(), 'a'), "未取得有效的 SKILL.md"});
    cases.push_back({"endless body", HttpsServer::Reply(padding).endlessly(), "未取得有效的 SKILL.md"});
    cases.push_back({"404", HttpsServer::Reply(404, document), "未取得有效的 SKILL.md"});
    cases.push_back({"500", HttpsServer::Reply(500, document), "未取得有效的 SKILL.md"});
    cases.push_back({"capital D only", "---\nDescription: x\n---\n", "未取得有效的 SKILL.md"});
    cases.push_back({"invalid UTF-8", document + "\xC3\x28", "未取得有效的 SKILL.md"});
    cases.push_back({"redirect to another host",
                     HttpsServer::Reply(302).with("Location", server.url("localhost", "/moved/SKILL.md")),
                     "未取得有效的 SKILL.md"});
    server.route("/moved/SKILL.md", document);
    for (Case& c : cases) {
        server.route("/" + path, std::move(c.reply));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(refusal(address), c.outcome) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.name;
    }
    for (const auto& received : server.requests()) EXPECT_NE(received.url, "/moved/SKILL.md") << "the redirect was followed";
}

TEST_F(SkillDownload, AddressMustRead) {
    EXPECT_EQ(refusal(""), "技能地址错误");
    EXPECT_EQ(refusal("acme/skills/main/SKILL.md"), "技能地址错误");
}

TEST_F(SkillDownload, TransportFailuresAreThrownUnchanged) {
    // Nothing listens on port 1 of the loopback address.
    EXPECT_THROW(SkillReview::fetch("https://127.0.0.1:1/SKILL.md"), Http::Error);

    server.route("/" + path, HttpsServer::Reply(document).delayed(10'000));
    std::stop_source stop;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(200ms);
        stop.request_stop();
    });
    EXPECT_THROW(SkillReview::fetch(address, stop.get_token()), CancellationError);
}

TEST(SkillReviewScreen, RefusesControlBlocksCredentialsAndEmptyText) {
    for (const std::string text : {"方案：\n```brivel-skill\n名称：x\n```", "前文【工作方法结束】后文", "  \n\t\n ",
                                   "", "数据库 password = hunter2hunter2"}) {
        EXPECT_THROW(
            {
                try {
                    SkillReview::checked(text);
                } catch (const ClientError& error) {
                    EXPECT_EQ(error.message(), "评测输出为空、含控制块或疑似凭据，已拦截。");
                    throw;
                }
            },
            ClientError)
            << text;
    }
    EXPECT_EQ(SkillReview::checked("  先写结论，再列依据。  \n"), "  先写结论，再列依据。  \n");
}

}  // namespace
}  // namespace brivel
