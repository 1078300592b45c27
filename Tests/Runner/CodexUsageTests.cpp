#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <cmath>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/CodexUsage.hpp"
#include "Support/Environment.hpp"
#include "Tools/FakeKiln.hpp"
#include "Support/Peers.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Case = CodexUsage::ReadFailure::Case;
using testing::refusal;

const fs::path peers = BRIVEL_PEERS;
const fs::path nodeModules = BRIVEL_NODE_MODULES;
const Date now = Date::fromUnix(1'800'000'000);

template <class Body>
std::optional<Case> failure(Body body) {
    try {
        body();
    } catch (const CodexUsage::ReadFailure& failure) {
        return failure.kind();
    }
    return std::nullopt;
}

TEST(CodexUsageTests, ParsePicksTheBucketAndKeepsRunningWindows) {
    const std::string later = "1800003600", past = "1799999999";
    const CodexUsage both = CodexUsage::parse(
        R"({"rateLimits":{"primary":{"usedPercent":40,"windowDurationMins":300,"resetsAt":)" + later +
            R"(},"secondary":{"usedPercent":10,"windowDurationMins":10080},"credits":{"balance":"12.50"}},"other":1})",
        now);
    EXPECT_EQ(both.windows, (std::vector<UsageWindow>{{40, 300, 1800003600.0}, {10, 10080, std::nullopt}}));
    EXPECT_EQ(both.credits, "12.50");
    EXPECT_EQ(both.checked, now);

    // A "codex" entry wins; without one, or with none at all, rateLimits holds.
    const std::string general = R"("rateLimits":{"primary":{"usedPercent":1}})";
    EXPECT_EQ(CodexUsage::parse(R"({)" + general + R"(,"rateLimitsByLimitId":{"codex":{"primary":{"usedPercent":7}}}})", now)
                  .windows.at(0).usedPercent, 7);
    EXPECT_EQ(CodexUsage::parse(R"({)" + general + R"(,"rateLimitsByLimitId":{"other":{"primary":{"usedPercent":7}}}})", now)
                  .windows.at(0).usedPercent, 1);
    EXPECT_EQ(CodexUsage::parse(R"({)" + general + R"(,"rateLimitsByLimitId":{}})", now).windows.at(0).usedPercent, 1);

    // Ended or negative windows drop out; an unlimited balance still makes a value.
    const CodexUsage unlimited = CodexUsage::parse(
        R"({"rateLimits":{"primary":{"usedPercent":5,"resetsAt":)" + past +
            R"(},"secondary":{"usedPercent":-1},"credits":{"unlimited":true,"balance":"3"}}})", now);
    EXPECT_TRUE(unlimited.windows.empty());
    EXPECT_EQ(unlimited.credits, "不限");
    EXPECT_EQ(CodexUsage::parse(R"({"rateLimits":{"credits":{"balance":"4"}}})", now).credits, "4");
    EXPECT_EQ(CodexUsage::parse(R"({"rateLimits":{"primary":{"usedPercent":5},"credits":{"balance":"12a"}}})", now).credits,
              std::nullopt);

    EXPECT_EQ(refusal([] { CodexUsage::parse(R"({"rateLimitsByLimitId":{"codex2":{}}})", now); }), "未返回 Codex 配额");
    for (const char* json : {R"({"rateLimits":{"credits":{"balance":"0"}}})", R"({"rateLimits":{"credits":{"balance":"-3"}}})",
                             R"({"rateLimits":{"credits":{"balance":"x"}}})", R"({"rateLimits":{}})"}) {
        EXPECT_EQ(refusal([&] { CodexUsage::parse(json, now); }), "Codex 未返回有效的额度周期") << json;
    }
    EXPECT_THROW(CodexUsage::parse(R"({"rateLimits":{"primary":{"usedPercent":"5"}}})", now), DecodingError);
    EXPECT_THROW(CodexUsage::parse(R"({"rateLimits":{"primary":{}}})", now), DecodingError);
}

TEST(CodexUsageTests, LabelsAndShares) {
    const std::pair<std::optional<std::int64_t>, const char*> labels[] = {
        {10080, "周"}, {20160, "14天"}, {1440, "1天"}, {60, "1h"}, {300, "5h"}, {45, "45分"}, {0, "周期"}, {std::nullopt, "周期"}};
    for (const auto& [minutes, label] : labels) EXPECT_EQ((UsageWindow{0, minutes}.label()), label);

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale previous = icu::Locale::getDefault();
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_EQ((UsageWindow{87.5}.remaining()), "12.5%");
    EXPECT_EQ((UsageWindow{99.95}.remaining()), "<0.1%");
    EXPECT_EQ((UsageWindow{130}.remaining()), "0%");
    EXPECT_EQ((UsageWindow{std::nan("")}.remaining()), "0%");
    icu::Locale::setDefault(previous, status);
}

TEST(CodexUsageTests, ServerMessagesMapToCases) {
    const std::pair<const char*, Case> cases[] = {
        {"Too Many Requests (code 429)", Case::limited},   {"HTTP 403 Forbidden", Case::unauthorized},
        {"Not logged in", Case::unauthorized},            {"request timed out", Case::timeout},
        {"connection reset by peer", Case::temporary},    {"error sending request for url", Case::temporary},
        {"", Case::unavailable},                          {"something else", Case::unavailable},
        {"429 timeout", Case::limited},
        {"codex account authentication required to read rate limits", Case::unauthorized},
    };
    for (const auto& [message, kind] : cases) EXPECT_EQ(CodexUsage::ReadFailure::server(message), kind) << message;
    EXPECT_STREQ(CodexUsage::ReadFailure(Case::limited).what(), "额度查询过于频繁，请稍后再试");
    EXPECT_TRUE(CodexUsage::ReadFailure(Case::disconnected).transient());
    EXPECT_FALSE(CodexUsage::ReadFailure(Case::unauthorized).transient());
}

TEST(CodexUsageTests, OutdatedAndActiveWindows) {
    const CodexUsage usage{{{20, 300, now.timeIntervalSince1970() + 60}, {5, 10080}}, std::nullopt, now};
    EXPECT_FALSE(usage.outdated(now.adding(899)));
    EXPECT_TRUE(usage.outdated(now.adding(900)));
    EXPECT_TRUE(usage.outdated(now.adding(-1)));

    EXPECT_EQ(usage.activeWindows(now.adding(60))->windows, (std::vector<UsageWindow>{{5, 10080}}));
    const CodexUsage ended{{{20, 300, now.timeIntervalSince1970() + 60}}, "0", now};
    EXPECT_EQ(ended.activeWindows(now.adding(60)), std::nullopt);
    CodexUsage unlimited = ended;
    unlimited.credits = "不限";
    EXPECT_TRUE(unlimited.activeWindows(now.adding(60))->windows.empty());
}

TEST(CodexUsageTests, RetriesOnceAfterATransientFailure) {
    int calls = 0;
    EXPECT_EQ(failure([&] {
                  CodexUsage::retryTransient([&]() -> CodexUsage {
                      ++calls;
                      throw CodexUsage::ReadFailure(calls == 1 ? Case::disconnected : Case::timeout);
                  });
              }),
              Case::timeout);
    EXPECT_EQ(calls, 2);
    calls = 0;
    EXPECT_EQ(failure([&] {
                  CodexUsage::retryTransient([&]() -> CodexUsage {
                      ++calls;
                      throw CodexUsage::ReadFailure(Case::limited);
                  });
              }),
              Case::limited);
    EXPECT_EQ(calls, 1);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(CodexUsage::retryTransient([]() -> CodexUsage { throw CodexUsage::ReadFailure(Case::timeout); },
                                            stop.get_token()),
                 CancellationError);
}

// The exchange against the fake app server, which adds notifications, log lines and answers to
// other ids around each answer and splits it over two writes.
class CodexUsageServer : public ::testing::Test {
protected:
    void SetUp() override {
        Files::createFolder(root.path() / "home");
        Files::writeFileAtomically(script, "#!/bin/sh\nexec node " + (peers / "fake-app-server").string() +
                                               " \"$@\" \"$(cat " + (root.path() / "mode").string() + ")\" " +
                                               (root.path() / "answers.json").string() + "\n");
        Files::setMode(script, static_cast<fs::perms>(0755));
    }

    void serve(const std::string& mode, const std::string& answers = "{}") {
        Files::writeFileAtomically(root.path() / "mode", mode);
        Files::writeFileAtomically(root.path() / "answers.json", answers);
    }
    std::string log() const { return Files::readFile(root.path() / "log"); }

    TemporaryFolder root{"codex-usage-"};
    fs::path script = root.path() / "codex";
    testing::ScopedEnvironment environment{{"HOME", (root.path() / "home").string()},
                                           {"FAKE_APP_SERVER_LOG", (root.path() / "log").string()}};
};

TEST_F(CodexUsageServer, ReadsWindowsAndCredits) {
    serve("answers", R"({"account/rateLimits/read":[{"rateLimits":{"primary":{"usedPercent":62.5,"windowDurationMins":300,
        "resetsAt":4102444800},"secondary":{"usedPercent":12,"windowDurationMins":10080,"resetsAt":4102444800},
        "credits":{"hasCredits":true,"unlimited":false,"balance":"12.50"}}}]})");
    const Date before = Date::now();
    const CodexUsage usage = CodexUsage::read(script);
    EXPECT_EQ(usage.windows, (std::vector<UsageWindow>{{62.5, 300, 4102444800.0}, {12, 10080, 4102444800.0}}));
    EXPECT_EQ(usage.credits, "12.50");
    EXPECT_GE(usage.checked, before);
    EXPECT_EQ(log(), "[\"app-server\",\"--listen\",\"stdio://\",\"answers\",\"" + (root.path() / "answers.json").string() +
                         "\"]\n"
                         R"({"method":"initialize","id":1,"params":{"clientInfo":{"name":"brivel","title":"Brivel","version":"0.4.12"}}})"
                         "\n"
                         R"({"method":"initialized","params":{}})"
                         "\n"
                         R"({"method":"account/rateLimits/read","id":2})"
                         "\n");
}

TEST_F(CodexUsageServer, ErrorsEndsAndSilence) {
    serve("answers", R"j({"account/rateLimits/read":[{"error":{"code":-32000,"message":"Too Many Requests (429)"}}]})j");
    EXPECT_EQ(failure([&] { CodexUsage::read(script); }), Case::limited);
    serve("answers", R"({"account/rateLimits/read":[{"error":{"code":-32000}}]})");
    EXPECT_EQ(failure([&] { CodexUsage::read(script); }), Case::unavailable);
    serve("exit");
    EXPECT_EQ(failure([&] { CodexUsage::read(script); }), Case::disconnected);
    serve("stall");
    EXPECT_EQ(failure([&] { CodexUsage::read(script, 700ms); }), Case::timeout);
}

// The real app server, found where a user's install puts it, with no one signed in and no
// network: "codex account authentication required to read rate limits" is the sign-in case,
// reported at once without a second exchange.
TEST_F(CodexUsageServer, RealAppServerWithoutSignIn) {
    BRIVEL_REQUIRE_PEERS(nodeModules / ".bin/codex");
    Files::createFolder(root.path() / "home/.codex");
    Files::createFolder(root.path() / "home/.local/bin");
    fs::create_symlink(nodeModules / ".bin/codex", root.path() / "home/.local/bin/codex");
    const testing::ScopedEnvironment codexHome{{"CODEX_HOME", (root.path() / "home/.codex").string()},
                                               {"OPENAI_API_KEY", std::nullopt}, {"CODEX_API_KEY", std::nullopt}};
    std::optional<Case> kind;
    std::string what;
    try {
        CodexUsage::fetch();
        what = "(an answer)";
    } catch (const CodexUsage::ReadFailure& failure) {
        kind = failure.kind();
        what = failure.what();
    } catch (const std::exception& error) {
        what = error.what();
    }
    EXPECT_EQ(kind, Case::unauthorized) << what;
    EXPECT_EQ(what, "额度查询未获授权，请检查 Codex 登录");
}

}  // namespace
}  // namespace brivel
