/*
 * Sends a finished film to its outlet and later asks how it fared. Publishing works on a copy of
 * the release and returns it with a new state. Douyin and Kuaishou first upload and then create
 * the post, while the overseas service takes both in one request. A failure before the creating
 * step rejects the release, whereas an unclear failure at that step leaves it checking, because
 * the post may exist. Refreshing serves the overseas outlets: it polls a release until it is
 * published, then fetches its figures.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "BrivelCore/Foundation/MediaTool.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Publishing/DistributionAPI.hpp"
#include "BrivelCore/Publishing/ReplyValues.hpp"

namespace brivel {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Object = DistributionAPI::Object;

namespace {

const std::string uploadFailed = "上传失败，请检查素材和网络。";
const std::string incomplete = "未收到完整回执，先核实再操作。";
// 4 MiB, that is 4 × 1024 × 1024 bytes.
constexpr std::size_t fragmentSize = 4'194'304;

void reject(ReleaseRecord& release, const std::string& note) {
    release.state = ReleaseRecord::State::rejected;
    release.note = note;
}

// For an outcome that is unknown: the platform may have acted although no usable answer arrived,
// so the release must not be called rejected.
void leaveChecking(ReleaseRecord& release) {
    release.state = ReleaseRecord::State::checking;
    release.note = incomplete;
}

// The platform's item identifier, when the reply gave one, makes the release submitted.
void submit(ReleaseRecord& release, const std::string* remoteID, const std::string& note) {
    if (!remoteID) {
        leaveChecking(release);
        return;
    }
    release.remoteID = *remoteID;
    release.state = ReleaseRecord::State::submitted;
    release.note = note;
}

// A step whose refusal rejects the release and whose other failures give `otherwise`; true when
// the step went through.
template <class Step, class Otherwise>
bool attempt(ReleaseRecord& release, Step&& step, Otherwise&& otherwise) {
    // A refusal is a definite answer from the service and is handled first. What the remaining
    // failures mean depends on the step, so the caller supplies that through `otherwise`. An
    // exception of neither kind passes through.
    try {
        step();
        return true;
    } catch (const DistributionAPI::Refused& refused) {
        reject(release, refused.message());
    } catch (const std::exception&) {
        otherwise();
    }
    return false;
}

// Treats an empty identifier like a missing one, so that submit does not record a release as
// submitted without an id.
const std::string* nonEmptyText(const Object& object, std::string_view key) {
    const std::string* text = ReplyValues::text(object, key);
    return text && !text->empty() ? text : nullptr;
}

bool trustedUploadHost(std::string_view endpoint, const std::vector<std::string>& domains) {
    for (const char c : endpoint) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-';
        if (!allowed) return false;
    }
    for (const std::string& domain : domains) {
        // The leading dot makes the match start at a label boundary.
        const std::string suffix = "." + domain;
        if (endpoint.size() > suffix.size() && endpoint.ends_with(suffix)) return true;
    }
    return false;
}

// Owns the descriptor and closes it on destruction. It must not be copied, since both copies would
// close the same number.
struct Film {
    int fd = -1;
    ~Film() {
        if (fd >= 0) ::close(fd);
    }
    // Up to one fragment; empty at the end of the file.
    std::string next() {
        std::string piece(fragmentSize, '\0');
        std::size_t filled = 0;
        // One read may return less than was asked for, so reading goes on until the piece is full
        // or the file ends. That way only the last fragment can be short.
        while (filled < piece.size()) {
            const ssize_t read = ::read(fd, piece.data() + filled, piece.size() - filled);
            if (read < 0) {
                // A signal interrupted the read before any data arrived; trying again loses
                // nothing.
                if (errno == EINTR) continue;
                throw std::system_error(errno, std::generic_category(), "read");
            }
            if (read == 0) break;
            filled += static_cast<std::size_t>(read);
        }
        piece.resize(filled);
        return piece;
    }
};

// A metric from 0 to 999,999,999,999; anything else is absent.
std::optional<std::int64_t> metric(const Object& metrics, std::string_view key) {
    const std::optional<std::int64_t> value = ReplyValues::integer(metrics, key);
    if (!value || *value < 0 || *value > 999'999'999'999) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> DistributionAPI::link(const Object& entry) {
    // The presence of "post_url" decides, not its content: when it is there but is no usable https
    // address, "url" is not tried.
    const Json* candidate = entry.contains("post_url") ? entry.find("post_url") : entry.find("url");
    if (!candidate || !candidate->isString()) return std::nullopt;
    const std::optional<Http::Address> address = Http::parseAddress(candidate->stringValue());
    if (!address || address->scheme != "https" || address->host.empty() || address->user || address->password) {
        return std::nullopt;
    }
    // The text is returned as the service wrote it, not rebuilt from the parsed parts.
    return candidate->stringValue();
}

// Has ffmpeg write the picture to its standard output, so no cover file is left to delete. The
// size limits work as a box that keeps the proportions: 1920 × 1080 becomes 1280 × 720, and 640 ×
// 360 stays as it is.
std::string DistributionAPI::cover(const fs::path& video, const Cancellation& cancellation) {
    if (!fs::exists(MediaTool::ffmpeg)) throw ClientError("无法创建封面。");
    // The first frame, turned upright by the track's rotation and scaled down to fit 1280 × 1280.
    std::string jpeg = MediaTool::run({"-i", "file:" + video.string(), "-frames:v", "1", "-vf",
                                       "scale=w='min(1280,iw)':h='min(1280,ih)':force_original_aspect_ratio=decrease",
                                       "-pix_fmt", "yuvj420p", "-c:v", "mjpeg", "-f", "image2pipe", "pipe:1"},
                                      60s, cancellation, 32 << 20);
    // A JPEG begins with the bytes FF D8. The casts are needed because a signed char holding FF
    // would compare as -1. This also catches a run that gave no picture.
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8) {
        throw ClientError("无法写入封面。");
    }
    return jpeg;
}

// Runs the three steps in their order: start yields a token and a host, the fragments go to that
// host, and complete closes the upload. The token is returned because the publish request names
// the film by it. An exception at any step ends the upload.
std::string DistributionAPI::kuaishouUpload(const PublishingAccount& account, const fs::path& video,
                                            const Cancellation& cancellation) const {
    const Object started = ks(kuaishouRequest(account, "photo/start_upload"), cancellation);
    const std::string* token = ReplyValues::text(started, "upload_token");
    const std::string* endpoint = ReplyValues::text(started, "endpoint");
    // Checked before the first byte of the film is sent to a host that came out of a reply.
    if (!token || !validID(*token) || !endpoint || !trustedUploadHost(*endpoint, endpoints.kuaishouUploads)) {
        throw Refused("没有获得受信任的快手上传地址。");
    }
    const std::string base = "https://" + *endpoint + "/api/upload/";
    const std::string query = "?upload_token=" + Http::queryEncoded(*token);

    Film film{::open(video.c_str(), O_RDONLY | O_CLOEXEC)};
    if (film.fd < 0) throw std::system_error(errno, std::generic_category(), "open");
    std::string piece = film.next();
    // Without this an empty film would skip the loop and be completed with zero fragments.
    if (piece.empty()) throw Refused("成片为空。");
    std::size_t sent = 0;
    while (!piece.empty()) {
        Http::Request fragment;
        fragment.method = "POST";
        // Fragment ids count from 0. A film of 10 MiB goes out as ids 0, 1 and 2 with 4, 4 and 2
        // MiB, and is then completed with fragment_count=3.
        fragment.url = base + "fragment" + query + "&fragment_id=" + std::to_string(sent);
        fragment.timeout = 180s;
        fragment.headers.emplace_back("Content-Type", "application/octet-stream");
        // Moving avoids a second copy of up to 4 MiB. The piece is filled again before the loop
        // tests it.
        fragment.body = std::move(piece);
        // The returned object is not needed, but ks throws unless the service accepted the
        // fragment.
        ks(fragment, cancellation);
        ++sent;
        piece = film.next();
    }
    Http::Request complete;
    complete.method = "POST";
    complete.url = base + "complete" + query + "&fragment_count=" + std::to_string(sent);
    complete.timeout = 60s;
    ks(complete, cancellation);
    return *token;
}

// Returns the release as it came unless it is checking and has no request id, so one that is
// already queued or finished is not sent a second time. Service refusals and unclear answers end
// up in the state and note of the returned copy.
ReleaseRecord DistributionAPI::publish(const ReleaseRecord& original, const Campaign& draft, const fs::path& video,
                                       const PublishingAccount& account, const Cancellation& cancellation) const {
    ReleaseRecord release = original;
    const std::optional<Publisher> publisher = release.outlet.provider();
    if (!publisher || release.state != ReleaseRecord::State::checking || !release.requestID.empty()) return release;
    const auto checking = [&] { leaveChecking(release); };

    if (*publisher == Publisher::douyin) {
        Object uploaded;
        // Uploading creates no post yet, so a failure of any kind here can be recorded as
        // rejected.
        if (!attempt(release, [&] { uploaded = call(Publisher::douyin, account, "upload_video", std::nullopt, video, {}, cancellation); },
                     [&] { reject(release, uploadFailed); })) {
            return release;
        }
        const Object* videoObject = ReplyValues::member(uploaded, "video");
        const std::string* videoID = videoObject ? nonEmptyText(*videoObject, "video_id") : nullptr;
        if (!videoID) {
            reject(release, "未取得抖音视频编号。");
            return release;
        }
        const std::string body = Json(Json::Object{{"video_id", *videoID}, {"text", draft.copy()}}).write(JsonStyle::serializer);
        Object created;
        // From here on the post may exist even if the answer is lost, hence checking instead of
        // rejected.
        if (!attempt(release, [&] { created = call(Publisher::douyin, account, "create_video", body, std::nullopt, {}, cancellation); },
                     checking)) {
            return release;
        }
        submit(release, nonEmptyText(created, "item_id"), "审核通过后填入作品链接。");
        return release;
    }

    if (*publisher == Publisher::kuaishou) {
        std::string jpeg;
        std::string token;
        if (!attempt(release, [&] {
                // The cover comes first, so a film that yields no picture fails before the upload
                // begins.
                jpeg = cover(video, cancellation);
                token = kuaishouUpload(account, video, cancellation);
            }, [&] { reject(release, uploadFailed); })) {
            return release;
        }
        Object published;
        if (!attempt(release, [&] {
                Http::Request request = kuaishouRequest(account, "photo/publish", token);
                // A fresh UUID makes it practically impossible for the caption or the picture to
                // contain the boundary.
                const std::string boundary = UUID().text();
                request.headers.emplace_back("Content-Type", "multipart/form-data; boundary=" + boundary);
                const std::string dash = "--" + boundary + "\r\n";
                // The JPEG is joined as a std::string with its length, so zero bytes inside it
                // survive. The blank line after the headers and the line break before the next
                // boundary are part of the multipart format.
                request.body = dash + "Content-Disposition: form-data; name=\"caption\"\r\n\r\n" + draft.copy() + "\r\n" +
                               dash + "Content-Disposition: form-data; name=\"cover\"; filename=\"cover.jpg\"\r\n" +
                               "Content-Type: image/jpeg\r\n\r\n" + jpeg + "\r\n--" + boundary + "--\r\n";
                published = ks(request, cancellation);
            }, checking)) {
            return release;
        }
        const Object* info = ReplyValues::member(published, "video_info");
        submit(release, info ? nonEmptyText(*info, "photo_id") : nullptr, "异步审核，发布后请登记作品链接。");
        return release;
    }

    const bool youtube = release.outlet == Outlet::youtube;
    // YouTube receives its title and caption separately, while the other outlets get the same full
    // copy in both fields. The release's own id travels as request_id, which lets refresh ask
    // about the release even when this reply never arrives.
    const Fields fields{{"user", account.profile},
                        {"platform[]", std::string(release.outlet.rawValue())},
                        {"title", youtube ? draft.title : draft.copy()},
                        {"description", youtube ? draft.caption : draft.copy()},
                        {"request_id", release.id.text()},
                        {"async_upload", "true"}};
    Object queued;
    if (!attempt(release, [&] { queued = call(Publisher::overseas, account, "upload", std::nullopt, video, fields, cancellation); },
                 checking)) {
        return release;
    }
    const std::string* requestID = ReplyValues::text(queued, "request_id");
    // The identifier is later put into a URL without encoding, so it has to pass validID before it
    // is stored.
    if (requestID && validID(*requestID)) {
        release.requestID = *requestID;
        release.state = ReleaseRecord::State::queued;
    } else {
        leaveChecking(release);
    }
    return release;
}

ReleaseRecord DistributionAPI::refresh(const ReleaseRecord& original, const PublishingAccount& account,
                                       const Cancellation& cancellation) const {
    ReleaseRecord release = original;
    // Falls back on the release's own id, the one publish sent along, when the service's
    // identifier was not received.
    const std::string identifier = release.requestID.empty() ? release.id.text() : release.requestID;
    if (!OverseasProfile::overseas(release.outlet) || !validID(identifier)) throw ClientError("请到创作中心查看。");
    const std::string platform(release.outlet.rawValue());

    if (release.state == ReleaseRecord::State::published) {
        const Object reply = call(Publisher::overseas, account, "uploadposts/post-analytics/" + identifier, std::nullopt,
                                  std::nullopt, {}, cancellation);
        const Object* platforms = ReplyValues::member(reply, "platforms");
        const Object* entry = platforms ? ReplyValues::member(*platforms, platform) : nullptr;
        const Object* metrics = entry ? ReplyValues::member(*entry, "post_metrics") : nullptr;
        // The figures count only if the entry says explicitly that it succeeded; a missing flag is
        // treated as a failure.
        if (!entry || ReplyValues::boolean(*entry, "success") != true || !metrics) {
            throw ClientError("暂未取得作品数据，请检查账号权限或手工录入。");
        }
        Reach reach;
        reach.views = metric(*metrics, "views");
        reach.likes = metric(*metrics, "likes");
        reach.comments = metric(*metrics, "comments");
        // The second name is consulted when the first is missing or out of range. A count of 0 is
        // a value and is kept.
        if (!reach.comments) reach.comments = metric(*metrics, "replies");
        reach.shares = metric(*metrics, "shares");
        if (!reach.shares) reach.shares = metric(*metrics, "reposts");
        if (!reach.views && !reach.likes && !reach.comments && !reach.shares) throw ClientError("暂无可用指标。");
        if (const std::optional<std::string> address = link(*entry)) release.link = *address;
        // The reply carries no spending, so the old amount is copied before the whole reach is
        // replaced.
        reach.spent = release.reach.spent;
        reach.updated = Date::now();
        reach.imported = true;
        release.reach = reach;
        return release;
    }

    const Object reply = call(Publisher::overseas, account, "uploadposts/status?request_id=" + identifier, std::nullopt,
                              std::nullopt, {}, cancellation);
    const Json* results = reply.find("results");
    const Object* entry = nullptr;
    bool wellFormed = results && results->isArray();
    if (wellFormed) {
        // The loop runs on after a match because one malformed entry makes the whole list
        // unreliable. The first entry for the platform wins.
        for (const Json& result : results->arrayValue()) {
            if (!result.isObject()) {
                wellFormed = false;
                break;
            }
            const std::string* name = ReplyValues::text(result.objectValue(), "platform");
            if (!entry && name && *name == platform) entry = &result.objectValue();
        }
    }
    const std::optional<bool> success = entry ? ReplyValues::boolean(*entry, "success") : std::nullopt;
    if (!wellFormed || !success) {
        // Only the note changes; the state stays, so a later refresh can ask again.
        release.note = "平台尚无确定结果，请稍后刷新或核实。";
        return release;
    }
    const std::string* status = ReplyValues::text(reply, "status");
    // Any other overall status means the job is still running. These two only say that it has
    // ended, and the outlet's own entry decides: a "failed" job can still hold a success for this
    // platform.
    if (!status || (*status != "completed" && *status != "failed")) return release;
    if (!*success || ReplyValues::boolean(*entry, "skipped") == true) {
        reject(release, "未发布，请检查绑定和平台后台。");
        return release;
    }
    const std::string* message = ReplyValues::text(*entry, "message");
    // A successful entry may still be waiting at the platform. Lowercasing makes "Queued" match as
    // well.
    const std::string waiting = message ? Text::lowercased(*message) : std::string();
    if (waiting == "queued" || waiting == "pending" || waiting == "processing") return release;
    release.state = ReleaseRecord::State::published;
    release.note.clear();
    // Keeps the identifier that worked, so the analytics request uses the same one.
    release.requestID = identifier;
    if (const std::optional<std::string> address = link(*entry)) release.link = *address;
    return release;
}

}  // namespace brivel
