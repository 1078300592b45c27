#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BrivelCore/Business/Campaign.hpp"
#include "BrivelCore/Business/ReleaseRecord.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Http.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Publishing/OverseasProfile.hpp"
#include "BrivelCore/Publishing/PublishingAccount.hpp"

namespace brivel {

// The one client of the outside publishing interfaces: Upload-Post (the overseas outlets), the
// Douyin open platform and the Kuaishou open platform. It holds no changing state; every request
// has handles of its own and follows no redirect. Credentials travel only in headers and queries
// of https requests and never appear in an error.
class DistributionAPI {
public:
    // A refusal by a platform: one ready sentence, recorded apart from every other failure.
    class Refused : public std::runtime_error {
    public:
        explicit Refused(const std::string& message) : std::runtime_error(message) {}
        std::string message() const { return what(); }
    };

    struct Reply {
        std::string body;
        long status = 0;
    };
    // Sends one request; with a file, the file's contents are the body (the request has none of
    // its own). Any status is a reply; failures of the exchange are thrown.
    using Transport = std::function<Reply(const Http::Request&, const std::optional<std::filesystem::path>& file,
                                          const Cancellation&)>;

    // The services' addresses: settings whose defaults are the real services.
    struct Endpoints {
        std::string uploadPostRoot = "https://api.upload-post.com/api/";
        std::string uploadPostApp = "app.upload-post.com";  // the host of the binding page
        std::string douyin = "https://open.douyin.com";
        std::string kuaishou = "https://open.kuaishou.com";
        // The domains directly under ".com" whose hosts Kuaishou may name for uploads.
        std::vector<std::string> kuaishouUploads{"kuaishou.com", "kuaishouzt.com", "gifshow.com", "kwai.com"};
    };

    using Fields = std::vector<std::pair<std::string, std::string>>;
    using Object = Json::Object;

    // Without a transport, each request goes through Http::send with no redirect followed.
    explicit DistributionAPI(Transport transport = {});
    DistributionAPI(Transport transport, Endpoints endpoints);

    Transport transport;
    Endpoints endpoints;

    // Publishing (never throws: failures are written into the returned release) and reading an
    // overseas release's outcome and reach back.
    ReleaseRecord publish(const ReleaseRecord& release, const Campaign& draft, const std::filesystem::path& video,
                          const PublishingAccount& account, const Cancellation& cancellation = {}) const;
    ReleaseRecord refresh(const ReleaseRecord& release, const PublishingAccount& account,
                          const Cancellation& cancellation = {}) const;

    // Connecting accounts.
    std::vector<std::string> profileNames(std::string_view secret, const Cancellation& cancellation = {}) const;
    OverseasProfile overseasProfile(const PublishingAccount& account, const Cancellation& cancellation = {}) const;
    std::map<Outlet, std::string> channels(const PublishingAccount& account, const Cancellation& cancellation = {}) const;
    std::string connectionURL(const PublishingAccount& account, Outlet outlet, const Cancellation& cancellation = {}) const;
    std::string kuaishouName(const PublishingAccount& account, const Cancellation& cancellation = {}) const;

    // 1 to 150 ASCII letters, digits, "-" or "_".
    static bool validID(std::string_view text);

    // The building blocks of the operations above.

    // One request to Upload-Post (`overseas`) or Douyin, judged by the reply rules. A video makes
    // a multipart upload streamed from a temporary file and takes precedence over `json`.
    Object call(Publisher publisher, const PublishingAccount& account, std::string_view path,
                const std::optional<std::string>& json = std::nullopt,
                const std::optional<std::filesystem::path>& video = std::nullopt, const Fields& fields = {},
                const Cancellation& cancellation = {}) const;
    // The multipart body of the fields and the video, written to a new 0600 file in the temporary
    // folder whose path is returned; the caller deletes it.
    static std::filesystem::path form(const std::filesystem::path& video, const Fields& fields, std::string_view boundary);
    // A Kuaishou open-platform request with the account in its query, without body or type.
    Http::Request kuaishouRequest(const PublishingAccount& account, std::string_view path,
                                  const std::optional<std::string>& token = std::nullopt) const;
    // Sends a Kuaishou request: status 200, a JSON object, "result" 1.
    Object ks(const Http::Request& request, const Cancellation& cancellation = {}) const;
    // Uploads the film in 4 MiB fragments and returns the upload token.
    std::string kuaishouUpload(const PublishingAccount& account, const std::filesystem::path& video,
                               const Cancellation& cancellation = {}) const;
    // The film's first frame, upright and within 1280 × 1280, as JPEG.
    static std::string cover(const std::filesystem::path& video, const Cancellation& cancellation = {});
    // The post address of a status or analytics entry: https, a host, no user or password.
    static std::optional<std::string> link(const Object& entry);

private:
    Reply send(const Http::Request& request, const std::optional<std::filesystem::path>& file,
               const Cancellation& cancellation) const;
};

}  // namespace brivel
