/*
 * Sends one HTTP request over libcurl on the caller's thread and walks redirects itself, so that a
 * redirect's target is checked before anything is sent to it. send() validates the address, takes
 * a copy of the transport settings, fixes one deadline and calls perform() once per hop. perform()
 * sets up a new handle whose callbacks fill an Exchange or read an Upload, then turns libcurl's
 * outcome into a Hop or an Error. The transport settings are shared by the whole process and
 * guarded by a mutex. parseAddress() uses libcurl's URL parser, so the same library reads an
 * address for the check and for the request.
 */
#include "BrivelCore/Foundation/Http.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>

#include "BrivelCore/Foundation/Held.hpp"

namespace brivel::Http {

namespace {

using Clock = std::chrono::steady_clock;

// Only ASCII letters change, whatever the locale; bytes of UTF-8 sequences pass through untouched.
// That is enough for header names, schemes and the host comparison in allowed().
std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return result;
}

void initialiseOnce() {
    static std::once_flag once;
    // When the lambda throws, call_once leaves the flag unset, so the next caller tries again.
    // That failure is a plain std::runtime_error, not an Error.
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("curl_global_init failed");
    });
}

// Guards currentTransport, which transport() and setTransport() touch from whichever thread calls
// them.
std::mutex transportMutex;
Transport currentTransport;

using Easy = Held<CURL, curl_easy_cleanup>;
using Multi = Held<CURLM, curl_multi_cleanup>;
using List = Held<curl_slist, curl_slist_free_all>;
using Url = Held<CURLU, curl_url_cleanup>;

// The sentence that becomes what() of an Error; the technical detail is kept apart from it. The
// switch has no default label, so a compiler can warn when a new kind is left out.
std::string message(Error::Kind kind) {
    switch (kind) {
    case Error::Kind::invalidAddress: return "网址无效。";
    case Error::Kind::connection: return "无法连接到服务器。";
    case Error::Kind::tls: return "无法建立安全连接。";
    case Error::Kind::timeout: return "请求超时。";
    case Error::Kind::tooLarge: return "返回的内容过大。";
    case Error::Kind::redirectRefused: return "服务器把请求转到了不允许的地址。";
    case Error::Kind::file: return "无法读取要上传的文件。";
    case Error::Kind::transfer: break;
    }
    return "网络传输失败。";
}

// Sorts libcurl's codes by what they mean to the user. perform() corrects one case afterwards: a
// connection code that comes after a status line counts as a failed transfer.
Error::Kind kind(CURLcode code) {
    switch (code) {
    // Every address is checked before it is requested, so a protocol refused during the exchange
    // is the server's reply: one without an HTTP status line (another service's banner, say),
    // which libcurl refuses as HTTP/0.9. That is a failed transfer (the default below).
    case CURLE_URL_MALFORMAT: return Error::Kind::invalidAddress;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: return Error::Kind::connection;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return Error::Kind::tls;
    case CURLE_OPERATION_TIMEDOUT: return Error::Kind::timeout;
    default: return Error::Kind::transfer;
    }
}

// What one hop receives.
struct Exchange {
    std::size_t maxBytes = 0;
    std::string body;
    Headers headers;
    bool overflowed = false;
    // The blank line that ends the latest answer's header block has come. libcurl takes an
    // answer cut off inside its headers for a whole one without a body.
    bool headersEnded = false;
};

// Body bytes may come in many pieces, and returning any count but `length` makes libcurl stop with
// CURLE_WRITE_ERROR. With maxBytes 10 and 8 bytes held, room is 3: a piece of 2 fills the cap
// exactly and is fine, a piece of 3 or more is cut to 3 and ends the transfer. The body never
// grows past maxBytes + 1, so room stays at least 1 while reading goes on.
std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    const std::size_t room = exchange.maxBytes + 1 - exchange.body.size();
    if (length >= room) {
        // Keep exactly one byte beyond the cap so the caller can tell the body was too large,
        // and stop reading: a server that never ends its body cannot hold us until the time-out.
        exchange.body.append(data, room);
        exchange.overflowed = true;
        return 0;
    }
    exchange.body.append(data, length);
    return length;
}

// libcurl hands over one complete header line per call. "Location:  /a \r\n" is stored as
// "Location" and "/a"; a line without a colon is skipped. Names keep their case here, and
// Response::header() ignores it when searching.
std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        exchange.headers.clear();  // a new answer begins (after a 100 Continue, say)
        // The blank line after an interim answer ended only that answer's block; the final answer
        // has to bring its own.
        exchange.headersEnded = false;
    } else if (line.empty()) {
        exchange.headersEnded = true;
    } else if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) {
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        exchange.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return length;
}

// curl_easy_setopt is variadic, so nothing converts the value to the type libcurl reads: numbers
// must be passed as long (1L) or curl_off_t, as the option demands. Taking `value` by copy turns
// arrays and functions into the pointers that libcurl expects.
template <class Option, class Value>
void set(CURL* handle, Option option, Value value) {
    if (const CURLcode code = curl_easy_setopt(handle, option, value); code != CURLE_OK) {
        throw Error(Error::Kind::transfer, curl_easy_strerror(code));
    }
}

// The body file of one hop, read as libcurl asks for it.
struct Upload {
    Held<std::FILE, std::fclose> file;
    int error = 0;  // errno of a failed read
};

// Returning 0 tells libcurl that the body is finished, so a read error must not look like the end
// of the file. It aborts instead and leaves its errno in the Upload, from which perform() builds
// the file error.
std::size_t sendBody(char* buffer, std::size_t size, std::size_t count, void* context) {
    auto& upload = *static_cast<Upload*>(context);
    const std::size_t read = std::fread(buffer, 1, size * count, upload.file.get());
    if (read == 0 && std::ferror(upload.file.get())) {
        upload.error = errno ? errno : EIO;
        return CURL_READFUNC_ABORT;
    }
    return read;
}

struct Hop {
    // Stays 0 until a status line has arrived, which perform() uses to tell an unreachable server
    // from a broken answer.
    long status = 0;
    Exchange exchange;
    std::optional<std::string> redirect;  // the absolute target of a 3xx answer's Location
};

// One request to one address, with no redirect followed.
Hop perform(const Request& request, const std::string& url, const Transport& transport, Clock::time_point deadline,
            const Cancellation& cancellation) {
    // The cast cuts to whole milliseconds, and 0 must not go on from here: libcurl reads a timeout
    // of 0 as no limit. The connect timeout is capped by the same value, so 10 s allowed for
    // connecting with 3 s left gives 3 s.
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (remaining.count() <= 0) throw Error(Error::Kind::timeout, "deadline passed before the request");

    Easy easy(curl_easy_init());
    if (!easy) throw Error(Error::Kind::transfer, "curl_easy_init failed");
    CURL* handle = easy.get();
    // The callbacks hold the address of hop.exchange, so this object must stay where it is until
    // the transfer has ended.
    Hop hop;
    hop.exchange.maxBytes = request.maxBytes;
    char errorText[CURL_ERROR_SIZE] = {};

    set(handle, CURLOPT_URL, url.c_str());
    set(handle, CURLOPT_ERRORBUFFER, errorText);
    set(handle, CURLOPT_NOSIGNAL, 1L);
    set(handle, CURLOPT_PROTOCOLS_STR, request.allowPlainHttp ? "http,https" : "https");
    set(handle, CURLOPT_FOLLOWLOCATION, 0L);
    set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Each request stands alone: a fresh connection, closed afterwards, and no cookie engine
    // (CURLOPT_COOKIEFILE is never set, so cookies are neither sent nor kept).
    set(handle, CURLOPT_FRESH_CONNECT, 1L);
    set(handle, CURLOPT_FORBID_REUSE, 1L);
    set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(request.connectTimeout, remaining).count()));
    set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    set(handle, CURLOPT_WRITEFUNCTION, receiveBody);
    set(handle, CURLOPT_WRITEDATA, &hop.exchange);
    set(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
    set(handle, CURLOPT_HEADERDATA, &hop.exchange);

    if (transport.extraAuthorities) {
        // CAINFO names the extra file; the system's authorities stay trusted through CAPATH.
        set(handle, CURLOPT_CAINFO, transport.extraAuthorities->c_str());
        char* systemFolder = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_CAPATH, &systemFolder) == CURLE_OK && systemFolder) {
            set(handle, CURLOPT_CAPATH, systemFolder);
        } else {
            set(handle, CURLOPT_CAPATH, "/etc/ssl/certs");
        }
    }
    // libcurl keeps the pointer to this list and does not copy it, so the list lives in the
    // function's scope rather than in a block. The same holds for `headers` below.
    List connectTo;
    for (const std::string& entry : transport.connectTo) {
        curl_slist* list = curl_slist_append(connectTo.get(), entry.c_str());
        if (!list) throw Error(Error::Kind::transfer, "curl_slist_append failed");
        // Append returns the head of the list, which is the pointer already held from the second
        // entry on. A reset() without this release() would free the list just extended. On failure
        // append returns null and the old list is still owned.
        connectTo.release();
        connectTo.reset(list);
    }
    // An entry changes only where the connection goes; the Host header and the certificate check
    // still use the name in the address.
    if (connectTo) set(handle, CURLOPT_CONNECT_TO, connectTo.get());
    // "*" matches every host, so proxies named in the environment are bypassed too.
    if (transport.direct) set(handle, CURLOPT_NOPROXY, "*");

    List headers;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        const std::string line = value.empty() ? name + ";" : name + ": " + value;
        // A line "Name:" with nothing after it would tell libcurl to leave that header out, hence
        // the semicolon form above.
        curl_slist* list = curl_slist_append(headers.get(), line.c_str());
        if (!list) throw Error(Error::Kind::transfer, "curl_slist_append failed");
        headers.release();
        headers.reset(list);
    }
    if (headers) set(handle, CURLOPT_HTTPHEADER, headers.get());
    // POST is absent here because the body section below handles it, also when the body is empty.
    if (request.method == "GET") {
        set(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        set(handle, CURLOPT_NOBODY, 1L);
    } else if (request.method != "POST") {
        set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // A body file takes precedence over request.body. The Upload is declared outside the branch
    // because libcurl reads from it during the transfer loop.
    Upload upload;
    if (request.bodyFile) {
        upload.file.reset(std::fopen(request.bodyFile->c_str(), "rb"));
        if (!upload.file) throw Error(Error::Kind::file, std::strerror(errno));
        struct stat status {};
        // The size is asked of the open stream rather than the path, so it belongs to the file
        // being sent even if another one takes its name meanwhile.
        if (fstat(fileno(upload.file.get()), &status) != 0) throw Error(Error::Kind::file, std::strerror(errno));
        set(handle, CURLOPT_POST, 1L);
        set(handle, CURLOPT_READFUNCTION, sendBody);
        set(handle, CURLOPT_READDATA, &upload);
        set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(status.st_size));
        // CURLOPT_POST brings the body handling, and this replaces only the verb: a PUT with a
        // file is sent like a POST that says PUT.
        if (request.method != "POST") set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "POST" || !request.body.empty()) {
        set(handle, CURLOPT_POST, 1L);
        set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        set(handle, CURLOPT_POSTFIELDS, request.body.data());
        // libcurl does not copy POSTFIELDS; the body stays valid because `request` outlives this
        // call. Its size is given explicitly, so zero bytes inside the body do not end it.
        if (request.method != "POST") set(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    Multi multi(curl_multi_init());
    if (!multi) throw Error(Error::Kind::transfer, "curl_multi_init failed");
    if (curl_multi_add_handle(multi.get(), handle) != CURLM_OK) throw Error(Error::Kind::transfer, "curl_multi_add_handle failed");
    // Declared after `multi` and therefore destroyed before it, so the easy handle is detached on
    // every way out, exceptions included, before either handle is cleaned up.
    struct Detach {
        CURLM* multi;
        CURL* easy;
        ~Detach() { curl_multi_remove_handle(multi, easy); }
    } detach{multi.get(), handle};

    // A cancellation wakes the wait at once instead of at its next tick.
    CURLM* multiHandle = multi.get();
    // curl_multi_wakeup may be called from another thread, and a wake-up that comes before the
    // poll makes the next poll return at once, so a cancellation between the check and the wait is
    // not lost. The destructor waits for a callback that is still running, and being declared
    // after `multi` it does so while the multi handle exists.
    std::stop_callback wake(cancellation, [multiHandle] { curl_multi_wakeup(multiHandle); });

    std::optional<CURLcode> result;
    while (!result) {
        checkCancellation(cancellation);
        int running = 0;
        if (const CURLMcode code = curl_multi_perform(multiHandle, &running); code != CURLM_OK) {
            throw Error(Error::Kind::transfer, curl_multi_strerror(code));
        }
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multiHandle, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle) result = message->data.result;
        }
        if (result) break;
        // Waits for network activity, libcurl's own timers or a wake-up, for at most one second.
        if (const CURLMcode code = curl_multi_poll(multiHandle, nullptr, 0, 1000, nullptr); code != CURLM_OK) {
            throw Error(Error::Kind::transfer, curl_multi_strerror(code));
        }
    }
    // A cancellation that arrives together with the end of the transfer wins over its result.
    checkCancellation(cancellation);

    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &hop.status);
    if (*result != CURLE_OK) {
        // Both conditions here and in the next check matter: the libcurl code says only that a
        // callback stopped the transfer, and the recorded errno or overflow flag says why.
        if (*result == CURLE_ABORTED_BY_CALLBACK && upload.error != 0) throw Error(Error::Kind::file, std::strerror(upload.error));
        if (*result == CURLE_WRITE_ERROR && hop.exchange.overflowed) {
            throw Error(Error::Kind::tooLarge, "body larger than " + std::to_string(request.maxBytes) + " bytes",
                        hop.status, std::move(hop.exchange.body));
        }
        const std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(*result));
        // Once the server's status line has arrived the server was reached: what failed after it
        // (headers past libcurl's cap, a connection dropped mid-answer) is a failed transfer.
        const Error::Kind failed = kind(*result);
        // CURLE_RECV_ERROR with status 0 stays a connection failure; the same code after a 200
        // becomes a transfer failure.
        throw Error(failed == Error::Kind::connection && hop.status != 0 ? Error::Kind::transfer : failed, detail);
    }
    if (!hop.exchange.headersEnded) throw Error(Error::Kind::transfer, "the answer ended inside its headers");
    // libcurl resolves a relative Location against the address requested. A 3xx answer without
    // one, such as a 304, leaves `redirect` empty and is returned to the caller as an ordinary
    // answer. The string belongs to the handle, so it is copied before the handle goes.
    if (hop.status >= 300 && hop.status < 400) {
        char* target = nullptr;
        if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target) hop.redirect = target;
    }
    return hop;
}

bool allowed(const RedirectRule& rule, const std::string& target, bool allowPlainHttp) {
    const std::optional<Address> address = parseAddress(target);
    if (!address) return false;
    if (address->scheme != "https" && !(allowPlainHttp && address->scheme == "http")) return false;
    return std::any_of(rule.hosts.begin(), rule.hosts.end(),
                       [&](const std::string& host) { return lowered(host) == address->host; });
}

}  // namespace

Error::Error(Kind kind, std::string detail, long status, std::string body)
    : std::runtime_error(message(kind)), kind_(kind), detail_(std::move(detail)), status_(status), body_(std::move(body)) {}

std::optional<std::string> Response::header(std::string_view name) const {
    const std::string wanted = lowered(name);
    // Searching from the end makes the last of several headers with the same name win.
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
        if (lowered(it->first) == wanted) return it->second;
    }
    return std::nullopt;
}

Response send(const Request& request, const Cancellation& cancellation) {
    initialiseOnce();
    checkCancellation(cancellation);
    const std::optional<Address> address = parseAddress(request.url);
    if (!address || (address->scheme != "https" && !(request.allowPlainHttp && address->scheme == "http"))) {
        // The address stays out of the detail: its query may carry a credential.
        throw Error(Error::Kind::invalidAddress, "not an allowed absolute address");
    }
    // One copy serves all hops, so a setTransport() during the request does not change its routing
    // midway.
    const Transport routing = transport();
    // The time-out covers the whole chain: each hop gets only what the earlier ones left.
    const Clock::time_point deadline = Clock::now() + request.timeout;

    std::string url = request.url;
    // `hops` counts the redirects already followed. With maxHops 2, up to three requests are made
    // and a third redirect is refused; with 0 the first one is. Each hop repeats the method,
    // headers and body of `request`, and a body file is opened anew.
    for (int hops = 0;; ++hops) {
        Hop hop = perform(request, url, routing, deadline, cancellation);
        // Without a redirect rule, a 3xx answer is handed back as it came, for the caller to
        // judge.
        if (!hop.redirect || !request.redirects) {
            return Response{hop.status, std::move(hop.exchange.headers), std::move(hop.exchange.body), std::move(url)};
        }
        if (hops >= request.redirects->maxHops) {
            throw Error(Error::Kind::redirectRefused, "more than " + std::to_string(request.redirects->maxHops) + " redirects",
                        hop.status);
        }
        if (!allowed(*request.redirects, *hop.redirect, request.allowPlainHttp)) {
            // Only scheme and host go into the detail, for the same reason as above; a target that
            // cannot be parsed appears as "?".
            const std::optional<Address> target = parseAddress(*hop.redirect);
            throw Error(Error::Kind::redirectRefused, "redirect to " + (target ? target->scheme + "://" + target->host : "?"),
                        hop.status);
        }
        url = std::move(*hop.redirect);
    }
}

Transport transport() {
    std::lock_guard lock(transportMutex);
    return currentTransport;
}

void setTransport(Transport transport) {
    std::lock_guard lock(transportMutex);
    currentTransport = std::move(transport);
}

// The swap affects the whole process, not just this thread. Nested scopes must end in reverse
// order, or an outer one's settings come back too late.
ScopedTransport::ScopedTransport(Transport transport) : saved_(Http::transport()) { setTransport(std::move(transport)); }

ScopedTransport::~ScopedTransport() { setTransport(std::move(saved_)); }

// Works byte by byte: a space becomes "%20", "+" becomes "%2B" and "é" in UTF-8 becomes "%C3%A9".
std::string queryEncoded(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        // A plain char may be negative, and then the shift below would give an index outside
        // `digits`.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
            byte == '.' || byte == '_' || byte == '~') {
            result += c;
        } else {
            result += '%';
            result += digits[byte >> 4];
            result += digits[byte & 0x0F];
        }
    }
    return result;
}

// A malformed or cut-off escape is kept as text, so "100%" and "%zz" come back unchanged. The
// output is not scanned again ("%2541" gives "%41"), "+" stays a plus, and the result may hold any
// byte, zero included.
std::string percentDecoded(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == '%' && index + 2 < text.size()) {
            const int high = hex(text[index + 1]), low = hex(text[index + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high << 4 | low);
                index += 2;
                continue;
            }
        }
        decoded += text[index];
    }
    return decoded;
}

// Accepts absolute addresses only, as no flag lets libcurl guess a scheme. Scheme and host come
// back in lower case, path and query keep their percent escapes, and the port is set only when the
// text names one.
std::optional<Address> parseAddress(std::string_view text) {
    initialiseOnce();
    // c_str() would end at the first zero byte, and only the part before it would be checked.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    Url url(curl_url());
    if (!url) return std::nullopt;
    if (curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(url.get(), which, &value, 0) != CURLUE_OK || !value) return std::nullopt;
        std::string result(value);
        // curl_url_get allocates each part, and the caller must free it with curl_free.
        curl_free(value);
        return result;
    };
    Address address;
    const auto scheme = part(CURLUPART_SCHEME);
    auto host = part(CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    // "[::1]" becomes "::1".
    if (host->size() > 2 && host->front() == '[' && host->back() == ']') *host = host->substr(1, host->size() - 2);
    address.scheme = lowered(*scheme);
    address.host = lowered(*host);
    address.path = part(CURLUPART_PATH).value_or("/");
    address.query = part(CURLUPART_QUERY);
    address.port = part(CURLUPART_PORT);
    address.user = part(CURLUPART_USER);
    address.password = part(CURLUPART_PASSWORD);
    address.fragment = part(CURLUPART_FRAGMENT);
    return address;
}

}  // namespace brivel::Http
