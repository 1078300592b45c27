// The local route's connector: the stub tool run through the real session script, with sessions in
// a keyring of the test's own.
#include "BrivelCore/Publishing/SocialUpload.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "BrivelCore/Publishing/ChannelVault.hpp"
#include "Publishing/ConnectorSupport.hpp"
#include "Support/SecretService.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::bytesOf;
using testing::failure;

const std::string stored = R"({"cookies":[{"name":"sid","value":"stored"}],"origins":[]})";
const std::string fresh = R"({"cookies":[{"name":"fresh"}],"origins":[]})";

ChannelPlan localPlan(Outlet outlet, std::string account = "shop_a") {
    ChannelPlan plan;
    plan.outlet = outlet;
    plan.route = ChannelPlan::Route::local;
    plan.account = std::move(account);
    plan.title = "新品";
    plan.body = "正文 第二行";
    if (outlet == Outlet::wechat) plan.filmID = UUID();
    return plan;
}

class SocialUploadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { connector = std::make_unique<testing::ConnectorFolder>(); }
    static void TearDownTestSuite() { connector.reset(); }
    void SetUp() override {
        connector->behave("{}");
        connector->forgetSeen();
        fs::remove_all(connector->source() / "cookies");
    }
    void cookie(const std::string& name, const std::string& content) {
        Files::createFolder(connector->source() / "cookies");
        Files::writeFileAtomically(connector->source() / "cookies" / name, content);
    }
    static inline std::unique_ptr<testing::ConnectorFolder> connector;
    // Each test has a keyring of its own, started before the count of processes it may leave.
    testing::SecretService keyring;
    testing::NoProcessLeft noProcessLeft;
};

TEST(SocialUploadArguments, AccountAndDraftArguments) {
    EXPECT_EQ(SocialUpload::accountArgs(Outlet::wechat, "shop_a", true),
              (std::vector<std::string>{"tencent", "login", "--account", "shop_a", "--headed"}));
    EXPECT_EQ(SocialUpload::accountArgs(Outlet::rednote, "shop_a", false),
              (std::vector<std::string>{"xiaohongshu", "check", "--account", "shop_a"}));
    const std::string aliasMessage = "账号代号限 1–32 位英文、数字、下划线或短横线，不能以短横线开头。";
    EXPECT_EQ(failure([] { SocialUpload::accountArgs(Outlet::douyin, "shop_a", true); }), aliasMessage);
    EXPECT_EQ(failure([] { SocialUpload::accountArgs(Outlet::wechat, "-shop", true); }), aliasMessage);

    const ChannelPlan plan = localPlan(Outlet::wechat);
    EXPECT_EQ(SocialUpload::draftArgs(plan, "/films/film.MP4"),
              (std::vector<std::string>{"tencent", "upload-video", "--account", "shop_a", "--file", "/films/film.MP4",
                                        "--title=新品", "--desc=正文 第二行", "--draft", "--headed"}));
    EXPECT_EQ(failure([&] { SocialUpload::draftArgs(plan, "/films/film.mov"); }), "该平台或文件不支持预填。");
    EXPECT_EQ(failure([] { SocialUpload::draftArgs(localPlan(Outlet::rednote), "/films/film.mp4"); }),
              "该平台或文件不支持预填。");
    EXPECT_EQ(failure([&] { SocialUpload::draftArgs(plan, "film.mp4"); }), "请选择本地稿件。");
    ChannelPlan web = plan;
    web.route = ChannelPlan::Route::web;
    EXPECT_EQ(failure([&] { SocialUpload::draftArgs(web, "/films/film.mp4"); }), "请选择本地稿件。");
    ChannelPlan untitled = plan;
    untitled.title = " ";
    EXPECT_EQ(failure([&] { SocialUpload::draftArgs(untitled, "/films/film.mp4"); }), "请选择支持的渠道并填写标题。");
}

TEST_F(SocialUploadTest, InstalledNeedsTheCommandAndTheReadyFile) {
    EXPECT_FALSE(SocialUpload::installed());
    EXPECT_EQ(failure([] { SocialUpload::connect(Outlet::wechat, "shop_a", true); }), "请先安装 Social Auto Upload。");
    EXPECT_EQ(failure([] { SocialUpload::prepare(localPlan(Outlet::rednote), std::nullopt); }), "本机连接器尚未就绪。");
    connector->install();
    EXPECT_TRUE(SocialUpload::installed());
}

TEST_F(SocialUploadTest, LoginStoresTheSessionAndCheckUsesIt) {
    connector->install();
    SocialUpload::connect(Outlet::wechat, "shop_a", true);
    EXPECT_EQ(ChannelVault::read("tencent", "shop_a"), bytesOf(fresh));
    EXPECT_EQ(SocialUpload::aliases(Outlet::wechat), std::vector<std::string>{"shop_a"});
    EXPECT_TRUE(SocialUpload::aliases(Outlet::rednote).empty());
    EXPECT_TRUE(SocialUpload::aliases(Outlet::douyin).empty());

    connector->forgetSeen();
    SocialUpload::connect(Outlet::wechat, "shop_a", false);
    EXPECT_EQ(*connector->seenWith("context")->find("context"), Json::parse(fresh));
    EXPECT_EQ(connector->seenWith("action")->find("action")->stringValue(), "check");

    // A login that brings back no usable session leaves the stored one alone.
    connector->behave(R"({"fresh": {"cookies": [], "origins": []}})");
    EXPECT_EQ(failure([] { SocialUpload::connect(Outlet::wechat, "shop_a", true); }),
              "未收到有效会话，原钥匙串记录未改动。");
    EXPECT_EQ(ChannelVault::read("tencent", "shop_a"), bytesOf(fresh));
    connector->behave(R"({"code": 1})");
    EXPECT_EQ(failure([] { SocialUpload::connect(Outlet::wechat, "shop_a", false); }),
              "会话校验未通过，请检查网络或重新扫码。");

    EXPECT_EQ(failure([] { SocialUpload::connect(Outlet::rednote, "nobody", false); }), "钥匙串没有此账号，请重新连接。");
    EXPECT_EQ(failure([] { SocialUpload::forget(Outlet::douyin, "shop_a"); }), "请选择本机扫码账号。");
    SocialUpload::forget(Outlet::wechat, "shop_a");
    EXPECT_TRUE(SocialUpload::aliases(Outlet::wechat).empty());
}

TEST_F(SocialUploadTest, LegacyFilesAndMigration) {
    connector->install();
    for (const char* name : {"xiaohongshu_a.json", "xiaohongshu_-b.json", "xiaohongshu_.json", "notes.txt"}) {
        cookie(name, stored);
    }
    cookie("tencent_c.json", stored);
    EXPECT_EQ(SocialUpload::legacyAliases(Outlet::rednote), std::vector<std::string>{"a"});
    EXPECT_EQ(SocialUpload::legacyAliases(Outlet::wechat), std::vector<std::string>{"c"});
    EXPECT_TRUE(SocialUpload::legacyAliases(Outlet::douyin).empty());

    // An alias with an old file is refused before any tool run.
    EXPECT_EQ(failure([] { SocialUpload::connect(Outlet::wechat, "c", true); }), "请先迁移旧会话到钥匙串。");
    EXPECT_TRUE(connector->seen().empty());

    // "c" is already in the keychain with the same bytes: its file goes too.
    ChannelVault::save(bytesOf(stored), "tencent", "c", false);
    EXPECT_EQ(SocialUpload::migrate(), 2);
    EXPECT_EQ(ChannelVault::read("xiaohongshu", "a"), bytesOf(stored));
    EXPECT_FALSE(fs::exists(connector->source() / "cookies/xiaohongshu_a.json"));
    EXPECT_FALSE(fs::exists(connector->source() / "cookies/tencent_c.json"));
    EXPECT_TRUE(fs::exists(connector->source() / "cookies/notes.txt"));
    EXPECT_EQ(SocialUpload::migrate(), 0);

    // Different bytes in the keychain: nothing changes.
    cookie("tencent_c.json", fresh);
    EXPECT_EQ(failure([] { SocialUpload::migrate(); }), "已有不同的钥匙串记录或旧会话已变化，已保留原文件。");
    EXPECT_TRUE(fs::exists(connector->source() / "cookies/tencent_c.json"));
    EXPECT_EQ(ChannelVault::read("tencent", "c"), bytesOf(stored));

    fs::remove_all(connector->source() / "cookies");
    EXPECT_EQ(SocialUpload::migrate(), 0);  // no cookie folder at all
}

TEST_F(SocialUploadTest, MigrationRefusesBadFiles) {
    cookie("xiaohongshu_bad.json", R"({"cookies":[]})");
    EXPECT_EQ(failure([] { SocialUpload::migrate(); }), "旧会话格式无效，已保留原文件。");
    EXPECT_TRUE(fs::exists(connector->source() / "cookies/xiaohongshu_bad.json"));
    EXPECT_TRUE(SocialUpload::aliases(Outlet::rednote).empty());

    fs::remove(connector->source() / "cookies/xiaohongshu_bad.json");
    cookie("real.json", stored);
    fs::create_symlink(connector->source() / "cookies/real.json", connector->source() / "cookies/tencent_link.json");
    EXPECT_EQ(failure([] { SocialUpload::migrate(); }), "旧会话文件类型异常，未迁移。");
    EXPECT_TRUE(SocialUpload::aliases(Outlet::wechat).empty());
}

TEST_F(SocialUploadTest, PrepareOpensTheCreatorCentreWithoutSaving) {
    connector->install();
    ChannelVault::save(bytesOf(stored), "xiaohongshu", "shop_a", false);
    SocialUpload::prepare(localPlan(Outlet::rednote), std::nullopt);
    EXPECT_EQ(*connector->seenWith("context")->find("context"), Json::parse(stored));
    EXPECT_EQ(ChannelVault::read("xiaohongshu", "shop_a"), bytesOf(stored));
    Files::writeFileAtomically(connector->source() / "close-page", "");

    ChannelPlan official = localPlan(Outlet::officialAccount);
    EXPECT_EQ(failure([&] { SocialUpload::prepare(official, std::nullopt); }),
              "已停用公众号模拟登录，请编辑计划并选择微信官方接口。");
    EXPECT_EQ(failure([] { SocialUpload::prepare(localPlan(Outlet::wechat), std::nullopt); }), "钥匙串没有此账号，请重新连接。");
}

TEST_F(SocialUploadTest, DraftRefreshesTheSessionOnlyWhenUnchanged) {
    connector->install();
    ChannelVault::save(bytesOf(stored), "tencent", "shop_a", false);
    EXPECT_EQ(failure([] { SocialUpload::prepare(localPlan(Outlet::wechat), std::nullopt); }), "找不到成片。");

    SocialUpload::prepare(localPlan(Outlet::wechat), fs::path("/films/film.mp4"));
    EXPECT_EQ(ChannelVault::read("tencent", "shop_a"), bytesOf(fresh));
    EXPECT_EQ(connector->seenWith("action")->find("file")->stringValue(), "/films/film.mp4");

    // Another connection stores a session while the upload runs: that one stays.
    const std::string other = R"({"cookies":[{"name":"other"}],"origins":[]})";
    connector->forgetSeen();
    connector->behave(R"({"sleep": 1.5, "fresh": {"cookies":[{"name":"late"}],"origins":[]}})");
    std::jthread upload([] { SocialUpload::prepare(localPlan(Outlet::wechat), fs::path("/films/film.mp4")); });
    while (!connector->seenWith("action")) std::this_thread::sleep_for(50ms);
    ChannelVault::save(bytesOf(other), "tencent", "shop_a", true);
    upload.join();
    EXPECT_EQ(ChannelVault::read("tencent", "shop_a"), bytesOf(other));
}

TEST_F(SocialUploadTest, RunConnector) {
    const fs::path folder = connector->home();
    Files::createFolder(folder);
    SocialUpload::runConnector("/bin/sh", {"-c", "pwd > where"}, folder, 5);
    EXPECT_EQ(Files::readFile(folder / "where"), fs::canonical(folder).string() + "\n");
    EXPECT_EQ(failure([&] { SocialUpload::runConnector("/bin/sh", {"-c", "exit 3"}, folder, 5); }),
              "授权未完成。请检查 Codex 版本、Mac 钥匙串和浏览器授权。");
    const std::string late = "等待平台超时。请先核对平台状态，不要重复提交。";
    EXPECT_EQ(failure([&] { SocialUpload::runConnector("/bin/sleep", {"30"}, folder, 0); }), late);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failure([&] { SocialUpload::runConnector("/bin/sleep", {"30"}, folder, 1); }), late);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
}

}  // namespace
}  // namespace brivel
