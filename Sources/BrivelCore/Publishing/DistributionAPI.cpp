/*
 * Builds, sends and judges the requests that the other publishing methods rely on. A request is
 * handed to the transport, which tests can replace, and the reply is sorted into three outcomes: a
 * JSON object, Refused when the service clearly said no, or ClientError when nothing certain is
 * known. Callers depend on that difference to decide whether a release was rejected or must be
 * checked. Films are streamed through a temporary multipart file that is removed when the call
 * ends.
 */
#include "BrivelCore/Publishing/DistributionAPI.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Publishing/ReplyValues.hpp"

namespace brivel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

DistributionAPI::Reply sendOverHttp(const Http::Request& request, const std::optional<fs::path>& file,
                                    const Cancellation& cancellation) {
    Http::Request exchange = request;  // carries no redirect rule: a 3xx answer is the reply
    if (file) {
        // A body file replaces the in-memory body, which is cleared so that the request has one
        // source.
        exchange.bodyFile = *file;
        exchange.body.clear();
    }
    Http::Response response = Http::send(exchange, cancellation);
    return {std::move(response.body), response.status};
}

const std::string noReceipt = "未收到有效回执，请先在平台核实。";

// Deletes the upload body however the call ends; a failed deletion is of no use to report.
struct TemporaryBody {
    // Stays empty for a call without a film, and then nothing is deleted.
    fs::path path;
    ~TemporaryBody() {
        if (path.empty()) return;
        std::error_code ignored;
        fs::remove(path, ignored);
    }
};

// Closes the descriptor on every way out of the scope; -1 marks one that is not owned.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// A write may take fewer bytes than offered. If 60 of 100 are written, the view moves on and the
// remaining 40 are offered again.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}  // namespace

DistributionAPI::DistributionAPI(Transport transport) : DistributionAPI(std::move(transport), Endpoints()) {}

// An empty transport selects the HTTP one. Inside the initializers `transport` is the parameter,
// not the member.
DistributionAPI::DistributionAPI(Transport transport, Endpoints endpoints)
    : transport(transport ? std::move(transport) : Transport(sendOverHttp)), endpoints(std::move(endpoints)) {}

DistributionAPI::Reply DistributionAPI::send(const Http::Request& request, const std::optional<fs::path>& file,
                                             const Cancellation& cancellation) const {
    // Checked before each request, so a cancelled upload stops between two fragments at the
    // latest.
    checkCancellation(cancellation);
    return transport(request, file, cancellation);
}

// Accepts 1 to 150 ASCII letters, digits, "-" and "_", none of which needs encoding in a URL.
bool DistributionAPI::validID(std::string_view text) {
    if (text.empty() || text.size() > 150) return false;
    for (const char c : text) {
        const bool letterOrDigit = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '_') return false;
    }
    return true;
}

// A film takes precedence over JSON, and without either the request is a GET. Fields are sent only
// along with a film.
DistributionAPI::Object DistributionAPI::call(Publisher publisher, const PublishingAccount& account, std::string_view path,
                                              const std::optional<std::string>& json,
                                              const std::optional<fs::path>& video, const Fields& fields,
                                              const Cancellation& cancellation) const {
    Http::Request request;
    if (publisher == Publisher::douyin) {
        // The profile serves as the open_id and is encoded; the secret goes into a header and
        // stays out of the address.
        request.url = endpoints.douyin + "/api/douyin/v1/video/" + std::string(path) + "/?open_id=" +
                      Http::queryEncoded(account.profile);
        request.headers.emplace_back("access-token", account.secret);
    } else {
        request.url = endpoints.uploadPostRoot + std::string(path);
        request.headers.emplace_back("Authorization", "Apikey " + account.secret);
    }
    if (!Http::parseAddress(request.url)) throw ClientError(noReceipt);
    request.timeout = video ? 300s : 30s;

    // Declared before the request is sent and in the scope of the whole function, so the file
    // exists until the transport is done and is deleted even when a later check throws.
    TemporaryBody upload;
    if (video) {
        const std::string boundary = UUID().text();
        request.method = "POST";
        request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
        upload.path = form(*video, fields, boundary);
    } else if (json) {
        request.method = "POST";
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = *json;
    } else {
        request.method = "GET";
    }

    const Reply reply = send(request, video ? std::optional<fs::path>(upload.path) : std::nullopt, cancellation);
    const long status = reply.status;
    // Account queries get their own sentences for these three codes, thrown as ClientError. This
    // has to come before the general test, which would turn them into Refused.
    if (path.starts_with("uploadposts/users")) {
        if (status == 429) throw ClientError("查询过于频繁，请稍后刷新。");
        if (status == 403) throw ClientError("Upload-Post 拒绝访问，请检查密钥权限、IP 限制和套餐。");
        if (status == 401) throw ClientError("Upload-Post 密钥无效或已失效，请更新本机授权。");
    }
    // With these codes the service declined the request. Others outside 200 to 299, such as 302 or
    // 500, leave open what happened and give the missing-receipt error below.
    if (status == 400 || status == 401 || status == 403 || status == 413 || status == 422 || status == 429) {
        throw Refused("接口拒绝（HTTP " + std::to_string(status) + "），请核实授权、额度和内容要求。");
    }
    if (status < 200 || status > 299) throw ClientError(noReceipt);
    std::optional<Object> object = ReplyValues::object(reply.body);
    if (!object) throw ClientError(noReceipt);
    if (publisher != Publisher::douyin) return std::move(*object);

    // Douyin reports its own errors inside a successful HTTP reply, so data.error_code must be
    // present and 0. Callers receive the inner "data" object, not the envelope.
    const Object* data = ReplyValues::member(*object, "data");
    const std::optional<std::int64_t> code = data ? ReplyValues::integer(*data, "error_code") : std::nullopt;
    if (!code) throw ClientError("抖音回执无法识别。");
    if (*code != 0) throw Refused("抖音错误 " + std::to_string(*code) + "，请检查发布权限和内容。");
    return *data;
}

// Writes the fields and then the film into a new file, reading the film in pieces of 1 MiB so that
// its size does not matter for memory. The boundary must be the one in the request's Content-Type
// header. The caller owns the returned file and has to delete it.
fs::path DistributionAPI::form(const fs::path& video, const Fields& fields, std::string_view boundary) {
    const fs::path path = Paths::temporaryFolder() / UUID().text();
    // O_EXCL refuses a name that already exists, and 0600 keeps the contents to the current user.
    Descriptor body{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (body.fd < 0) throw ClientError("无法创建临时文件。");
    // Until the path is returned nobody else knows the file, so a failure has to remove it here.
    try {
        Descriptor film{::open(video.c_str(), O_RDONLY | O_CLOEXEC)};
        if (film.fd < 0) throw std::system_error(errno, std::generic_category(), "open");
        const std::string dash = "--" + std::string(boundary) + "\r\n";
        for (const auto& [name, value] : fields) {
            writeAll(body.fd, dash + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n");
        }
        writeAll(body.fd, dash + "Content-Disposition: form-data; name=\"video\"; filename=\"video.mp4\"\r\n"
                                 "Content-Type: video/mp4\r\n\r\n");
        std::string piece(1 << 20, '\0');
        for (;;) {
            const ssize_t read = ::read(film.fd, piece.data(), piece.size());
            if (read < 0) {
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "read");
            }
            if (read == 0) break;
            writeAll(body.fd, std::string_view(piece.data(), static_cast<std::size_t>(read)));
        }
        writeAll(body.fd, "\r\n--" + std::string(boundary) + "--\r\n");
    } catch (...) {
        ::close(body.fd);
        // The descriptor is already closed. Without the reset the destructor would close the same
        // number again, which might belong to another file by then.
        body.fd = -1;
        std::error_code ignored;
        fs::remove(path, ignored);
        throw;
    }
    return path;
}

// The profile is sent as the app id and the secret as the access token, both in the query. The
// upload token is added only for the step that publishes a finished upload.
Http::Request DistributionAPI::kuaishouRequest(const PublishingAccount& account, std::string_view path,
                                               const std::optional<std::string>& token) const {
    // Query values are percent-encoded with "+" written "%2B", so no plus sign can be read as a
    // blank.
    Http::Request request;
    request.url = endpoints.kuaishou + "/openapi/" + std::string(path) + "?app_id=" + Http::queryEncoded(account.profile) +
                  "&access_token=" + Http::queryEncoded(account.secret);
    if (token) request.url += "&upload_token=" + Http::queryEncoded(*token);
    if (!Http::parseAddress(request.url)) throw ClientError("请检查快手授权。");
    request.timeout = 60s;
    // Of the paths used, only the account lookup is a read; starting an upload and publishing are
    // POST.
    request.method = path == "user_info" ? "GET" : "POST";
    return request;
}

// An HTTP status other than 200, an unreadable body and a missing "result" all count as no valid
// answer and throw ClientError. Refused therefore means that the service itself gave a result
// other than 1.
DistributionAPI::Object DistributionAPI::ks(const Http::Request& request, const Cancellation& cancellation) const {
    const Reply reply = send(request, std::nullopt, cancellation);
    std::optional<Object> object = reply.status == 200 ? ReplyValues::object(reply.body) : std::nullopt;
    const std::optional<std::int64_t> result = object ? ReplyValues::integer(*object, "result") : std::nullopt;
    if (!result) throw ClientError("快手没有返回有效结果。");
    if (*result != 1) throw Refused("快手返回 " + std::to_string(*result) + "，请检查授权和视频规格。");
    return std::move(*object);
}

}  // namespace brivel
