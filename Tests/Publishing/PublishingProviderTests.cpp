#include <gtest/gtest.h>

#include <filesystem>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Publishing/DistributionAPI.hpp"
#include "Publishing/DistributionSupport.hpp"
#include "Publishing/PublishingSupport.hpp"
#include "Support/Environment.hpp"
#include "Support/HttpsServer.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;
using testing::HttpsServer;
using testing::ScriptedTransport;
using testing::Sent;
using Reply = DistributionAPI::Reply;
using State = ReleaseRecord::State;

const PublishingAccount account("shop", "secret-key-1");

Campaign campaign() {
    Campaign draft;
    draft.title = "新品";
    draft.caption = "今天上架";
    return draft;
}

std::string pathOf(const Sent& sent) {
    const auto address = Http::parseAddress(sent.request.url);
    return address ? address->path : "";
}

std::string queryOf(const Sent& sent) {
    const auto address = Http::parseAddress(sent.request.url);
    return address ? address->query.value_or("") : "";
}

class PublishingTest : public ::testing::Test {
protected:
    TemporaryFolder folder{"brivel-publish-"};
    testing::ScopedEnvironment temporary{{"TMPDIR", folder.path().string()}};

    fs::path file(const std::string& bytes, const std::string& name = "film.mp4") {
        const fs::path path = folder.path() / name;
        Files::writeFileAtomically(path, bytes);
        return path;
    }
};

TEST_F(PublishingTest, SendsNothingForReleasesItDoesNotPublish) {
    ScriptedTransport script = testing::answering(200, "{}");
    const fs::path video = file("film");
    ReleaseRecord queued(Outlet::youtube, "shop");
    queued.state = State::queued;
    ReleaseRecord bilibili(Outlet::bilibili, "shop");
    ReleaseRecord requested(Outlet::tiktok, "shop");
    requested.requestID = "r1";
    for (const ReleaseRecord& release : {queued, bilibili, requested}) {
        EXPECT_EQ(script.api().publish(release, campaign(), video, account), release);
    }
    EXPECT_TRUE(script.sent().empty());
}

TEST_F(PublishingTest, DouyinUploadsThenCreatesTheItem) {
    HttpsServer server({"open.douyin.com"});
    Http::ScopedTransport routing(server.transport());
    server.route("/api/douyin/v1/video/upload_video/", R"({"data":{"error_code":0,"video":{"video_id":"v-1"}}})");
    server.route("/api/douyin/v1/video/create_video/", R"({"data":{"error_code":0,"item_id":"item-9"}})");
    const ReleaseRecord release(Outlet::douyin, "open-id");
    const ReleaseRecord done = DistributionAPI().publish(release, campaign(), file("film"), PublishingAccount("openid", "token-123"));
    EXPECT_EQ(done.state, State::submitted);
    EXPECT_EQ(done.remoteID, "item-9");
    EXPECT_EQ(done.note, "审核通过后填入作品链接。");
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_NE(received[0].body.find("name=\"video\"; filename=\"video.mp4\""), std::string::npos);
    EXPECT_EQ(received[0].body.find("name=\"user\""), std::string::npos);  // the video part only
    EXPECT_EQ(received[1].body, R"({"video_id":"v-1","text":"新品\n今天上架"})");
}

TEST_F(PublishingTest, DouyinFailuresAreWrittenIntoTheRelease) {
    const std::string refused403 = "接口拒绝（HTTP 403），请核实授权、额度和内容要求。";
    struct Case {
        const char* name;
        ScriptedTransport::Answer answer;
        State state;
        std::string note;
    };
    const auto byPath = [](Reply upload, Reply create) {
        return [=](const Sent& sent) { return pathOf(sent).find("upload_video") != std::string::npos ? upload : create; };
    };
    const Reply uploaded{R"({"data":{"error_code":0,"video":{"video_id":"v"}}})", 200};
    const std::vector<Case> cases{
        {"refused upload", byPath({"{}", 403}, {}), State::rejected, refused403},
        {"network failure",
         [](const Sent&) -> Reply { throw Http::Error(Http::Error::Kind::connection, "refused"); },
         State::rejected, "上传失败，请检查素材和网络。"},
        {"no video id", byPath({R"({"data":{"error_code":0,"video":{"video_id":""}}})", 200}, {}), State::rejected,
         "未取得抖音视频编号。"},
        {"refused item", byPath(uploaded, {R"({"data":{"error_code":7}})", 200}), State::rejected,
         "抖音错误 7，请检查发布权限和内容。"},
        {"failed item", byPath(uploaded, {"{}", 500}), State::checking, "未收到完整回执，先核实再操作。"},
        {"no item id", byPath(uploaded, {R"({"data":{"error_code":0}})", 200}), State::checking,
         "未收到完整回执，先核实再操作。"},
    };
    for (const Case& c : cases) {
        ScriptedTransport script(c.answer);
        const ReleaseRecord done = script.api().publish(ReleaseRecord(Outlet::douyin, "x"), campaign(), file("f"), account);
        EXPECT_EQ(done.state, c.state) << c.name;
        EXPECT_EQ(done.note, c.note) << c.name;
    }
}

TEST_F(PublishingTest, OverseasUploadSendsItsFieldsAndQueues) {
    ScriptedTransport script([](const Sent&) { return Reply{R"({"success":true,"request_id":"req_1-a"})", 200}; });
    ReleaseRecord youtube(Outlet::youtube, "shop");
    youtube.note = "kept";
    const ReleaseRecord done = script.api().publish(youtube, campaign(), file("film"), account);
    EXPECT_EQ(done.state, State::queued);
    EXPECT_EQ(done.requestID, "req_1-a");
    EXPECT_EQ(done.note, "kept");
    script.api().publish(ReleaseRecord(Outlet::tiktok, "shop"), campaign(), file("film"), account);
    ASSERT_EQ(script.sent().size(), 2u);
    const auto field = [](const Sent& sent, const std::string& name) {
        const std::string head = "name=\"" + name + "\"\r\n\r\n";
        const std::size_t at = sent.file.find(head);
        if (at == std::string::npos) return std::string("(none)");
        const std::size_t start = at + head.size();
        return sent.file.substr(start, sent.file.find("\r\n--", start) - start);
    };
    const Sent& first = script.sent()[0];
    EXPECT_EQ(first.request.url, "https://api.upload-post.com/api/upload");
    EXPECT_EQ(field(first, "user"), "shop");
    EXPECT_EQ(field(first, "platform[]"), "youtube");
    EXPECT_EQ(field(first, "title"), "新品");
    EXPECT_EQ(field(first, "description"), "今天上架");
    EXPECT_EQ(field(first, "request_id"), youtube.id.text());
    EXPECT_EQ(field(first, "async_upload"), "true");
    EXPECT_LT(first.file.find("name=\"user\""), first.file.find("name=\"async_upload\""));
    EXPECT_EQ(field(script.sent()[1], "title"), "新品\n今天上架");
    EXPECT_EQ(field(script.sent()[1], "description"), "新品\n今天上架");

    for (const std::string& id : {std::string("has space"), std::string(151, 'a')}) {
        ScriptedTransport odd([id](const Sent&) { return Reply{Json(Json::Object{{"request_id", id}}).write(), 200}; });
        const ReleaseRecord checking = odd.api().publish(ReleaseRecord(Outlet::x, "shop"), campaign(), file("f"), account);
        EXPECT_EQ(checking.state, State::checking);
        EXPECT_EQ(checking.note, "未收到完整回执，先核实再操作。");
    }
    ScriptedTransport refused = testing::answering(413, "{}");
    EXPECT_EQ(refused.api().publish(ReleaseRecord(Outlet::x, "shop"), campaign(), file("f"), account).state, State::rejected);
}

// Kuaishou's start answer, its fragments and its completion, by path.
Reply kuaishouUploads(const Sent& sent, const std::string& endpoint = "upload.kuaishouzt.com") {
    const std::string path = pathOf(sent);
    if (path == "/openapi/photo/start_upload") {
        return {Json(Json::Object{{"result", 1}, {"upload_token", "tok_1"}, {"endpoint", endpoint}}).write(), 200};
    }
    if (path == "/openapi/photo/publish") return {R"({"result":1,"video_info":{"photo_id":"p-7"}})", 200};
    return {R"({"result":1})", 200};
}

TEST_F(PublishingTest, KuaishouUploadsInFourMebibyteFragments) {
    struct Case {
        std::size_t size;
        std::vector<std::string> fragments;
        std::string count;
    };
    for (const Case& c : std::vector<Case>{{4'194'304, {"0"}, "1"}, {4'194'305, {"0", "1"}, "2"}, {10, {"0"}, "1"}}) {
        ScriptedTransport script([](const Sent& sent) { return kuaishouUploads(sent); });
        EXPECT_EQ(script.api().kuaishouUpload(account, file(std::string(c.size, 'v'))), "tok_1");
        const auto& sent = script.sent();
        ASSERT_EQ(sent.size(), c.fragments.size() + 2);
        EXPECT_EQ(queryOf(sent[0]), "app_id=shop&access_token=secret-key-1");
        std::size_t bytes = 0;
        for (std::size_t i = 0; i < c.fragments.size(); ++i) {
            const Sent& fragment = sent[i + 1];
            EXPECT_EQ(fragment.request.url, "https://upload.kuaishouzt.com/api/upload/fragment?upload_token=tok_1&fragment_id=" +
                                                c.fragments[i]);
            EXPECT_EQ(fragment.request.timeout, std::chrono::seconds(180));
            EXPECT_EQ(fragment.request.headers.at(0).second, "application/octet-stream");
            bytes += fragment.request.body.size();
        }
        EXPECT_EQ(bytes, c.size);
        EXPECT_EQ(sent.back().request.url,
                  "https://upload.kuaishouzt.com/api/upload/complete?upload_token=tok_1&fragment_count=" + c.count);
        EXPECT_TRUE(sent.back().request.body.empty());
    }

    ScriptedTransport empty([](const Sent& sent) { return kuaishouUploads(sent); });
    EXPECT_EQ(failureOf<DistributionAPI::Refused>([&] { empty.api().kuaishouUpload(account, file("")); }), "成片为空。");
    EXPECT_EQ(empty.sent().size(), 1u);

    for (const std::string endpoint : {"upload.example.com", "upload.kuaishouzt.com:443", "upload.kuaishouzt.com/x",
                                       "kuaishouzt.com", "upload.kuaishouzt.com.evil.com", "upload.KUAISHOUZT.COM"}) {
        ScriptedTransport untrusted([endpoint](const Sent& sent) { return kuaishouUploads(sent, endpoint); });
        EXPECT_EQ(failureOf<DistributionAPI::Refused>([&] { untrusted.api().kuaishouUpload(account, file("v")); }),
                  "没有获得受信任的快手上传地址。")
            << endpoint;
        EXPECT_EQ(untrusted.sent().size(), 1u);
    }
}

TEST_F(PublishingTest, KuaishouPublishesWithACoverOfTheFirstFrame) {
    const fs::path film = folder.path() / "clip.mp4";
    testing::runChecked("ffmpeg -nostdin -loglevel error -f lavfi -i testsrc=size=1920x1080:rate=10 -t 1 -pix_fmt yuv420p " +
                        testing::shellQuoted(film.string()));
    HttpsServer server({"open.kuaishou.com", "upload.kuaishouzt.com"});
    Http::ScopedTransport routing(server.transport());
    server.route("/openapi/photo/start_upload", R"({"result":1,"upload_token":"tok_1","endpoint":"upload.kuaishouzt.com"})");
    server.route("/api/upload/fragment", R"({"result":1})");
    server.route("/api/upload/complete", R"({"result":1})");
    server.route("/openapi/photo/publish", R"({"result":1,"video_info":{"photo_id":"p-7"}})");
    const PublishingAccount kuaishou("ks_app", "token+with+plus");
    const ReleaseRecord done = DistributionAPI().publish(ReleaseRecord(Outlet::kuaishou, "ks"), campaign(), film, kuaishou);
    EXPECT_EQ(done.state, State::submitted);
    EXPECT_EQ(done.remoteID, "p-7");
    EXPECT_EQ(done.note, "异步审核，发布后请登记作品链接。");

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].url, "/openapi/photo/start_upload?app_id=ks_app&access_token=token%2Bwith%2Bplus");
    EXPECT_EQ(received[1].url, "/api/upload/fragment?upload_token=tok_1&fragment_id=0");
    EXPECT_EQ(received[1].body, Files::readFile(film));
    EXPECT_EQ(received[2].url, "/api/upload/complete?upload_token=tok_1&fragment_count=1");
    EXPECT_EQ(received[3].url, "/openapi/photo/publish?app_id=ks_app&access_token=token%2Bwith%2Bplus&upload_token=tok_1");
    const std::string type = received[3].header("content-type").value_or("");
    const std::string boundary = type.substr(type.find('=') + 1);
    const std::string& body = received[3].body;
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"caption\"\r\n\r\n新品\n今天上架\r\n--" +
                             boundary + "\r\nContent-Disposition: form-data; name=\"cover\"; filename=\"cover.jpg\"\r\n"
                                        "Content-Type: image/jpeg\r\n\r\n";
    ASSERT_TRUE(body.starts_with(head));
    EXPECT_TRUE(body.ends_with("\r\n--" + boundary + "--\r\n"));
    const std::string jpeg = body.substr(head.size(), body.size() - head.size() - boundary.size() - 8);
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
    Files::writeFileAtomically(folder.path() / "cover.jpg", jpeg);
    const auto probe = testing::runChecked("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " +
                                           testing::shellQuoted((folder.path() / "cover.jpg").string()));
    EXPECT_EQ(probe.output, "1280,720\n");

    // A film that is no film fails at its cover, before any request.
    ScriptedTransport script([](const Sent& sent) { return kuaishouUploads(sent); });
    const ReleaseRecord failed = script.api().publish(ReleaseRecord(Outlet::kuaishou, "ks"), campaign(), file("nope"), kuaishou);
    EXPECT_EQ(failed.state, State::rejected);
    EXPECT_EQ(failed.note, "上传失败，请检查素材和网络。");
    EXPECT_TRUE(script.sent().empty());
}

ReleaseRecord overseasRelease(State state, std::string requestID = "req-1") {
    ReleaseRecord release(Outlet::tiktok, "shop");
    release.state = state;
    release.requestID = std::move(requestID);
    return release;
}

TEST_F(PublishingTest, RefreshReadsTheOutcome) {
    struct Case {
        const char* name;
        std::string reply;
        State state;
        std::string note;
        std::string link;
    };
    const std::string unclear = "平台尚无确定结果，请稍后刷新或核实。";
    const std::vector<Case> cases{
        {"published", R"({"status":"completed","results":[{"platform":"youtube","success":false},{"platform":"tiktok","success":true,"post_url":"https://tiktok.com/@s/1"}]})",
         State::published, "", "https://tiktok.com/@s/1"},
        {"failed but platform succeeded", R"({"status":"failed","results":[{"platform":"tiktok","success":true,"message":"done","url":"https://t.co/a"}]})",
         State::published, "", "https://t.co/a"},
        {"unusable post_url does not fall back", R"({"status":"completed","results":[{"platform":"tiktok","success":true,"post_url":"http://t/1","url":"https://t/2"}]})",
         State::published, "", ""},
        {"address with a password", R"({"status":"completed","results":[{"platform":"tiktok","success":true,"url":"https://a:b@t/2"}]})",
         State::published, "", ""},
        {"still waiting", R"({"status":"completed","results":[{"platform":"tiktok","success":true,"message":"Processing"}]})",
         State::queued, "old", ""},
        {"not final", R"({"status":"in_progress","results":[{"platform":"tiktok","success":true}]})", State::queued, "old", ""},
        {"platform failed", R"({"status":"completed","results":[{"platform":"tiktok","success":false}]})", State::rejected,
         "未发布，请检查绑定和平台后台。", ""},
        {"skipped", R"({"status":"failed","results":[{"platform":"tiktok","success":true,"skipped":true}]})", State::rejected,
         "未发布，请检查绑定和平台后台。", ""},
        {"no entry", R"({"status":"completed","results":[{"platform":"youtube","success":true}]})", State::queued, unclear, ""},
        {"success not a boolean", R"({"status":"completed","results":[{"platform":"tiktok","success":"yes"}]})", State::queued,
         unclear, ""},
        {"results not objects", R"({"status":"completed","results":[1,{"platform":"tiktok","success":true}]})", State::queued,
         unclear, ""},
    };
    for (const Case& c : cases) {
        ScriptedTransport script = testing::answering(200, c.reply);
        ReleaseRecord release = overseasRelease(State::queued);
        release.note = "old";
        const ReleaseRecord done = script.api().refresh(release, account);
        EXPECT_EQ(done.state, c.state) << c.name;
        EXPECT_EQ(done.note, c.note) << c.name;
        EXPECT_EQ(done.link, c.link) << c.name;
        EXPECT_EQ(script.sent().at(0).request.url, "https://api.upload-post.com/api/uploadposts/status?request_id=req-1");
        EXPECT_EQ(script.sent().at(0).request.method, "GET");
    }

    ScriptedTransport none = testing::answering(200, "{}");
    EXPECT_EQ(failureOf<ClientError>([&] { none.api().refresh(ReleaseRecord(Outlet::douyin, "x"), account); }),
              "请到创作中心查看。");
    EXPECT_EQ(failureOf<ClientError>([&] { none.api().refresh(overseasRelease(State::queued, "../x"), account); }),
              "请到创作中心查看。");
    EXPECT_TRUE(none.sent().empty());
}

TEST_F(PublishingTest, RefreshReadsTheReachOfAPublishedRelease) {
    ScriptedTransport script = testing::answering(
        200, R"({"platforms":{"tiktok":{"success":true,"post_url":"https://tiktok.com/v/9",
                 "post_metrics":{"views":-1,"likes":1000000000000,"replies":7,"reposts":2.0}}}})");
    ReleaseRecord release = overseasRelease(State::published, "");
    release.reach.spent = Decimal::parse("12.5");
    const ReleaseRecord done = script.api().refresh(release, account);
    EXPECT_EQ(script.sent().at(0).request.url, "https://api.upload-post.com/api/uploadposts/post-analytics/" + release.id.text());
    EXPECT_FALSE(done.reach.views);
    EXPECT_FALSE(done.reach.likes);
    EXPECT_EQ(done.reach.comments, 7);
    EXPECT_EQ(done.reach.shares, 2);
    EXPECT_EQ(done.reach.spent, release.reach.spent);
    EXPECT_TRUE(done.reach.imported);
    EXPECT_TRUE(done.reach.updated);
    EXPECT_EQ(done.link, "https://tiktok.com/v/9");

    ScriptedTransport empty = testing::answering(
        200, R"({"platforms":{"tiktok":{"success":true,"post_url":"https://x/1","post_metrics":{"views":"9"}}}})");
    EXPECT_EQ(failureOf<ClientError>([&] { empty.api().refresh(overseasRelease(State::published), account); }),
              "暂无可用指标。");
    for (const std::string reply : {R"({"platforms":{"tiktok":{"success":false,"post_metrics":{}}}})",
                                    R"({"platforms":{"youtube":{"success":true,"post_metrics":{}}}})", "{}"}) {
        ScriptedTransport missing = testing::answering(200, reply);
        EXPECT_EQ(failureOf<ClientError>([&] { missing.api().refresh(overseasRelease(State::published), account); }),
                  "暂未取得作品数据，请检查账号权限或手工录入。");
    }
    ScriptedTransport refused = testing::answering(401, "{}");
    EXPECT_THROW(refused.api().refresh(overseasRelease(State::published), account), DistributionAPI::Refused);
}

}  // namespace
}  // namespace brivel
