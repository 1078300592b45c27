/*
 * Sends publishing calls to a loopback HTTPS server that stands in for the three service
 * addresses, then checks both the request that arrived and what the client made of the answer. A
 * test first sets the reply for a path, then makes the call, then reads the recorded requests.
 * Good answers come back as JSON objects, bad ones as exceptions whose type and text are compared.
 * The last test replaces the server with a scripted transport to see timeouts, which do not show
 * on the wire.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Publishing/DistributionAPI.hpp"
#include "Publishing/DistributionSupport.hpp"
#include "Support/Environment.hpp"
#include "Support/HttpsServer.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;
using testing::HttpsServer;
using Refused = DistributionAPI::Refused;

// The credentials of the three accounts hold characters such as +, /, @ and =, so a test notices
// when one is escaped in a header or left unescaped in a query.
const PublishingAccount overseasAccount("shop", "key+secret/123");
const PublishingAccount douyinAccount("open@id", "douyin-token-1");
const PublishingAccount kuaishouAccount("ks123", "ks+token=value");

// The real service addresses, reached on a loopback server with a test authority.
class DistributionTransportTest : public ::testing::Test {
protected:
    // The order of these members matters. Routing needs the running server and the variable needs
    // the folder's path; on destruction the order is reversed, so routing ends before the server
    // does.
    HttpsServer server{{"api.upload-post.com", "open.douyin.com", "open.kuaishou.com"}};
    Http::ScopedTransport routing{server.transport()};
    TemporaryFolder folder{"brivel-publish-"};
    // Sends temporary files into the test's own folder, where expectNoTemporaryFiles can see an
    // upload body that was not removed.
    testing::ScopedEnvironment temporary{{"TMPDIR", folder.path().string()}};
    DistributionAPI api;

    fs::path film(const std::string& bytes) {
        const fs::path path = folder.path() / "film.mp4";
        Files::writeFileAtomically(path, bytes);
        return path;
    }
    // Only the film and its folder's own files remain: no upload body is left behind.
    void expectNoTemporaryFiles() {
        for (const auto& entry : fs::directory_iterator(folder.path())) {
            EXPECT_EQ(entry.path().filename(), "film.mp4") << entry.path();
        }
    }
};

TEST_F(DistributionTransportTest, UploadsAMultipartBodyStreamedFromATemporaryFile) {
    server.route("/api/upload", R"({"success":true,"request_id":"r1"})");
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end. 12 counts the 11 written characters and the closing zero. The content also holds a line
    // break with two dashes, the beginning of a boundary line, which must pass through unchanged.
    const fs::path video = film(std::string("\x00\x01video\r\n--", 12));
    const DistributionAPI::Object reply =
        api.call(Publisher::overseas, overseasAccount, "upload", std::nullopt, video, {{"user", "shop"}, {"title", "标题"}});
    EXPECT_EQ(reply.find("request_id")->stringValue(), "r1");

    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].url, "/api/upload");
    EXPECT_EQ(received[0].header("authorization"), "Apikey key+secret/123");
    const std::string type = received[0].header("content-type").value_or("");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary="));
    const std::string boundary = type.substr(std::string("multipart/form-data; boundary=").size());
    // 36 is the length of a UUID in text form: 32 hexadecimal digits and 4 hyphens. Parsing it and
    // writing it out again must give the same text.
    EXPECT_EQ(boundary.size(), 36u);
    EXPECT_EQ(boundary, UUID::parse(boundary)->text());
    const std::string dash = "--" + boundary + "\r\n";
    // Fields come in the order given and the video last. The file name sent is the fixed
    // video.mp4, not the local film.mp4.
    EXPECT_EQ(received[0].body, dash + "Content-Disposition: form-data; name=\"user\"\r\n\r\nshop\r\n" + dash +
                                    "Content-Disposition: form-data; name=\"title\"\r\n\r\n标题\r\n" + dash +
                                    "Content-Disposition: form-data; name=\"video\"; filename=\"video.mp4\"\r\n"
                                    "Content-Type: video/mp4\r\n\r\n" +
                                    std::string("\x00\x01video\r\n--", 12) + "\r\n--" + boundary + "--\r\n");
    expectNoTemporaryFiles();
}

TEST_F(DistributionTransportTest, LargeUploadArrivesWhole) {
    // 24 MiB and 3 bytes, so the size is no round multiple of a buffer and a short last piece has
    // to arrive as well.
    std::string bytes(24 * 1024 * 1024 + 3, '\0');
    // Neighbouring bytes always differ, by 3 or 4 before the cast: i = 8 gives 31 and i = 9 gives
    // 34. A body shifted by one byte therefore has another hash.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31) >> 3);
    const fs::path video = film(bytes);
    server.route("/api/douyin/v1/video/upload_video/", R"({"data":{"error_code":0,"video":{"video_id":"v"}}})");
    api.call(Publisher::douyin, douyinAccount, "upload_video", std::nullopt, video);
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    const std::string type = received[0].header("content-type").value_or("");
    const std::string boundary = type.substr(type.find('=') + 1);
    const std::string expected = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"video\"; filename=\"video.mp4\"\r\n"
                                 "Content-Type: video/mp4\r\n\r\n" +
                                 bytes + "\r\n--" + boundary + "--\r\n";
    // Length and hash are compared instead of the body, so a failure does not print 24 MiB.
    EXPECT_EQ(received[0].bodyLength, expected.size());
    EXPECT_EQ(received[0].bodySha256, Crypto::hexadecimal(Crypto::sha256(expected)));
    expectNoTemporaryFiles();
}

// The account's ID travels in the query, with @ written as %40, and its token in a header. The
// caller gets the inner "data" object, so item_id is found at the top and "extra" is dropped.
TEST_F(DistributionTransportTest, DouyinCarriesTheOpenIDAndTokenAndAnswersWithItsData) {
    server.route("/api/douyin/v1/video/create_video/", R"({"data":{"error_code":0,"item_id":"i9"},"extra":{}})");
    const DistributionAPI::Object data =
        api.call(Publisher::douyin, douyinAccount, "create_video", std::string(R"({"video_id":"v"})"));
    EXPECT_EQ(data.find("item_id")->stringValue(), "i9");
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].url, "/api/douyin/v1/video/create_video/?open_id=open%40id");
    EXPECT_EQ(received[0].header("access-token"), "douyin-token-1");
    EXPECT_EQ(received[0].header("content-type"), "application/json");
    EXPECT_EQ(received[0].body, R"({"video_id":"v"})");

    struct Case {
        std::string body;
        std::string error;
    };
    // The error code must be a number inside a "data" object. The text "0", an array, or a code
    // outside "data" makes the reply unreadable, while a number other than 0 is quoted in the
    // message.
    for (const Case& c : std::vector<Case>{
             {R"({"data":{"error_code":"0"}})", "抖音回执无法识别。"},
             {R"({"data":[]})", "抖音回执无法识别。"},
             {R"({"error_code":0})", "抖音回执无法识别。"},
             {R"({"data":{"error_code":2190008}})", "抖音错误 2190008，请检查发布权限和内容。"},
         }) {
        server.route("/api/douyin/v1/video/create_video/", c.body);
        const std::string error = failureOf<std::exception>([&] {
            api.call(Publisher::douyin, douyinAccount, "create_video", std::string("{}"));
        });
        EXPECT_EQ(error, c.error) << c.body;
    }
    // The last row's reply is still in place. The loop compared texts alone; here failureOf would
    // put "(other error)" in front if the exception were not a Refused.
    EXPECT_EQ(failureOf<Refused>([&] { api.call(Publisher::douyin, douyinAccount, "create_video", std::string("{}")); }),
              "抖音错误 2190008，请检查发布权限和内容。");
}

TEST_F(DistributionTransportTest, JudgesEveryFailureRow) {
    // The text that follows the status in a refusal, so a row needs to write just the part up to
    // its number.
    const std::string refused = "），请核实授权、额度和内容要求。";
    struct Case {
        std::string path;
        HttpsServer::Reply reply;
        bool isRefusal;
        std::string error;
    };
    // The same status can mean different things. For a user query, 401, 403 and 429 have messages
    // of their own, while for an upload 401 and 429 are refusals. A 404, a 500, a redirect or a
    // 200 without a JSON object leaves the outcome of an upload open, so the user is told to look
    // on the platform first.
    const std::vector<Case> cases{
        {"uploadposts/users", HttpsServer::Reply(429, "{}"), false, "查询过于频繁，请稍后刷新。"},
        {"uploadposts/users", HttpsServer::Reply(403, "{}"), false, "Upload-Post 拒绝访问，请检查密钥权限、IP 限制和套餐。"},
        {"uploadposts/users/shop", HttpsServer::Reply(401, "{}"), false, "Upload-Post 密钥无效或已失效，请更新本机授权。"},
        {"uploadposts/users", HttpsServer::Reply(413, "{}"), true, "接口拒绝（HTTP 413" + refused},
        {"upload", HttpsServer::Reply(401, "{}"), true, "接口拒绝（HTTP 401" + refused},
        {"upload", HttpsServer::Reply(400, "{}"), true, "接口拒绝（HTTP 400" + refused},
        {"upload", HttpsServer::Reply(422, "{}"), true, "接口拒绝（HTTP 422" + refused},
        {"upload", HttpsServer::Reply(429, "{}"), true, "接口拒绝（HTTP 429" + refused},
        {"upload", HttpsServer::Reply(500, "{}"), false, "未收到有效回执，请先在平台核实。"},
        {"upload", HttpsServer::Reply(404, "{}"), false, "未收到有效回执，请先在平台核实。"},
        {"upload", HttpsServer::Reply(302, "{}").with("Location", "/api/elsewhere"), false, "未收到有效回执，请先在平台核实。"},
        {"upload", HttpsServer::Reply(200, "[]"), false, "未收到有效回执，请先在平台核实。"},
        {"upload", HttpsServer::Reply(200, "not json"), false, "未收到有效回执，请先在平台核实。"},
    };
    // The redirect's target does exist, so a client that followed it would get a good answer and
    // leave a request to be found below.
    server.route("/api/elsewhere", "{}");
    for (const Case& c : cases) {
        const std::string path = c.path.substr(0, c.path.find('?'));
        server.route("/api/" + path, c.reply);
        const auto call = [&] { api.call(Publisher::overseas, overseasAccount, c.path); };
        const std::string error = c.isRefusal ? failureOf<Refused>(call) : failureOf<ClientError>(call);
        EXPECT_EQ(error, c.error) << c.path << " " << c.reply.status;
        // "secret" is part of the account's key, so this fails if a message ever quotes the key.
        EXPECT_EQ(error.find("secret"), std::string::npos);
    }
    // The redirect was answered, never followed.
    for (const auto& request : server.requests()) EXPECT_NE(request.url, "/api/elsewhere");
}

TEST_F(DistributionTransportTest, KuaishouQueryKeepsPlusSignsAndJudgesResults) {
    server.route("/openapi/user_info", R"({"result":1,"user_info":{"name":"小店"}})");
    // Builds the request without sending it; ks sends it and judges the reply. That lets the tests
    // below look at addresses alone and send one request repeatedly.
    const Http::Request request = api.kuaishouRequest(kuaishouAccount, "user_info");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeout, std::chrono::seconds(60));
    api.ks(request);
    // A bare + in a query is commonly read as a space, which would change the token. It has to go
    // out as %2B, and = as %3D.
    EXPECT_EQ(server.requests().at(0).url, "/openapi/user_info?app_id=ks123&access_token=ks%2Btoken%3Dvalue");
    EXPECT_EQ(api.kuaishouRequest(kuaishouAccount, "photo/publish", std::string("t+1")).url,
              "https://open.kuaishou.com/openapi/photo/publish?app_id=ks123&access_token=ks%2Btoken%3Dvalue&upload_token=t%2B1");
    // The method follows the path: user_info above is fetched with GET, photo/publish is sent with
    // POST.
    EXPECT_EQ(api.kuaishouRequest(kuaishouAccount, "photo/publish").method, "POST");

    struct Case {
        HttpsServer::Reply reply;
        std::string error;
    };
    // Success needs status 200 and the number 1 as result. A 201 or a 500 is refused even with
    // result 1, and so is the text "1". Another number is quoted in the message.
    for (const Case& c : std::vector<Case>{{HttpsServer::Reply(201, R"({"result":1})"), "快手没有返回有效结果。"},
                                           {HttpsServer::Reply(200, R"({"result":"1"})"), "快手没有返回有效结果。"},
                                           {HttpsServer::Reply(200, "[]"), "快手没有返回有效结果。"},
                                           {HttpsServer::Reply(500, R"({"result":1})"), "快手没有返回有效结果。"},
                                           {HttpsServer::Reply(200, R"({"result":100200100})"),
                                            "快手返回 100200100，请检查授权和视频规格。"}}) {
        server.route("/openapi/user_info", c.reply);
        EXPECT_EQ(failureOf<std::exception>([&] { api.ks(request); }), c.error) << c.reply.body;
    }
}

TEST_F(DistributionTransportTest, FormOfAMissingVideoLeavesNoFile) {
    Files::writeFileAtomically(folder.path() / "film.mp4", "x");
    EXPECT_THROW(DistributionAPI::form(folder.path() / "missing.mp4", {{"a", "b"}}, "B"), std::system_error);
    expectNoTemporaryFiles();
    // The missing file is noticed while the body is being built, before anything is sent. The
    // server has seen no request, so nothing can have been published.
    EXPECT_THROW(api.call(Publisher::overseas, overseasAccount, "upload", std::nullopt, folder.path() / "missing.mp4"),
                 std::system_error);
    EXPECT_TRUE(server.requests().empty());
    expectNoTemporaryFiles();

    // Called directly, form leaves its file to the caller, so it can be read here; call removes
    // the one it uses. With no fields the body holds the video part alone, and the file has the
    // private mode because it contains the user's upload.
    const fs::path body = DistributionAPI::form(folder.path() / "film.mp4", {}, "B");
    EXPECT_EQ(Files::mode(body), Files::privateFileMode);
    EXPECT_EQ(Files::readFile(body), "--B\r\nContent-Disposition: form-data; name=\"video\"; filename=\"video.mp4\"\r\n"
                                     "Content-Type: video/mp4\r\n\r\nx\r\n--B--\r\n");
}

TEST(DistributionRequestTest, TimeOutsAndMethodsFollowTheRequestKind) {
    TemporaryFolder folder("brivel-publish-");
    const fs::path video = folder.path() / "film.mp4";
    Files::writeFileAtomically(video, "film");
    // The transport taken from this object shares its state, so requests made through api show up
    // in script.sent().
    testing::ScriptedTransport script = testing::answering(200, "{}");
    const DistributionAPI api = script.api();
    // The three calls differ in what they carry. Without a body or video the request is a GET; a
    // JSON body makes it a POST, still with 30 seconds; a video raises the limit to 300.
    api.call(Publisher::overseas, overseasAccount, "uploadposts/users");
    api.call(Publisher::overseas, overseasAccount, "upload", std::string("{}"));
    api.call(Publisher::overseas, overseasAccount, "upload", std::string("{}"), video);
    const auto& sent = script.sent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].request.method, "GET");
    EXPECT_EQ(sent[0].request.timeout, std::chrono::seconds(30));
    EXPECT_EQ(sent[1].request.method, "POST");
    EXPECT_EQ(sent[1].request.body, "{}");
    EXPECT_EQ(sent[1].request.timeout, std::chrono::seconds(30));
    EXPECT_EQ(sent[2].request.timeout, std::chrono::seconds(300));
    EXPECT_TRUE(sent[2].hadFile);
    EXPECT_TRUE(sent[2].request.body.empty());  // the video wins over the JSON body
    // The transport read the upload file during the call, since it is removed afterwards. The
    // multipart header names video.mp4, so "film" can come only from the video's bytes.
    EXPECT_NE(sent[2].file.find("film"), std::string::npos);
    EXPECT_EQ(sent[0].request.url, "https://api.upload-post.com/api/uploadposts/users");
}

}  // namespace
}  // namespace brivel
