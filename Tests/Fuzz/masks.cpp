// Fuzz target: the credential masks over random joins of credential lines, near starts of every
// shape and the input's own bytes. Every mask must end in time, no value of a credential line
// that was joined in may stand in clear in what any screen gives back, and the scan's three
// searches (every byte, portable, wide) give the same ranges.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/TranscriptText.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"

namespace {

using namespace brivel;

// Lines of the shapes the masks know, each with the value that must go.
struct Line {
    std::string_view text, value;
};
constexpr Line lines[] = {
    {"export OPENAI_API_KEY=sk-proj-4fXq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG", "4fXq9TzL2mB8vN1cR7kH3wY6pJ0sD5aG"},
    {"API key: Xq7Lp2Nz4Rt8Vw1Yc3Ue5H", "Xq7Lp2Nz4Rt8Vw1Yc3Ue5H"},
    {"mytool --token a8Jk2Lm9Qp4Rs7Tv1Wx3 run", "a8Jk2Lm9Qp4Rs7Tv1Wx3"},
    {"password: my_Secret_9 -----END", "my_Secret_"},
    {R"({'api_key': 'Tz8Lm2Qx9Rp4Vw7Yb3Nk'})", "Tz8Lm2Qx9Rp4Vw7Yb3Nk"},
    {R"(FLY_API_TOKEN="FlyV1 fm2_lJPECAAAAAAAAMYk3xQ9pL2mR7vT4wY8bN")", "lJPECAAAAAAAAMYk3xQ9pL2mR7vT4wY8bN"},
    {"curl --user ann@example.com:Hunter2pass https://x", "Hunter2pass"},
    {"服务器密码是 Abc12345，别外传", "Abc12345"},
    {"密钥 Kp9Lm2Qx7Rz4Tv8Wb3N 先别外传", "Kp9Lm2Qx7Rz4Tv8Wb3N"},
    {"found sgp_a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6 in the log", "a1B2c3D4e5F6g7H8i9J0k1L2m3N4o5P6"},
    {"AKIA2E0A8F3B244C9986 is the key id", "AKIA2E0A8F3B244C9986"},
    {"REDIS_URL=redis://:R3disPassw0rd@10.0.0.7:6379/0", "R3disPassw0rd"},
    {"echo 'Sud0Pass!x' | sudo -S apt-get update", "Sud0Pass!x"},
    {"htpasswd -b -c /etc/nginx/.htpasswd admin Ht5vK9mQx3", "Ht5vK9mQx3"},
    {"db.internal:5432:app:appuser:Kp8xV3mQw7", "Kp8xV3mQw7"},
    {"WIFI:T:WPA;S:Office-5G;P:Wf7kL3mQx9z;;", "Wf7kL3mQx9z"},
    {"sqlplus system/Or4cL3vQx9@//db01:1521/ORCL", "Or4cL3vQx9"},
    {"facebook 1308742762612587|rhoK1cbv0DOU_RTX_87O4MkX7AI", "rhoK1cbv0DOU_RTX_87O4MkX7AI"},
    {"id 00sveNbaKMxAhqHMgiCZsC6UoLZiCS395FGX7A7inL here", "00sveNbaKMxAhqHMgiCZsC6UoLZiCS395FGX7A7inL"},
    {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAABG5vbmU\n-----END OPENSSH PRIVATE KEY-----", "b3BlbnNzaC1rZXktdjEAAAAABG5vbmU"},
};

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::string_view> literals = CredentialForms::requiredLiterals();
    // Each byte picks what comes next: a credential line on lines of its own, a near start (a
    // literal and a value that never completes it), or a run of the input itself.
    std::string text;
    std::vector<std::string_view> values;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t pick = data[at++];
        const std::uint8_t which = at < size ? data[at] : 0;
        switch (pick % 4) {
        case 0: {
            const Line& line = lines[which % std::size(lines)];
            text += "\n";
            text += line.text;
            text += "\n";
            values.push_back(line.value);
            ++at;
            break;
        }
        case 1:
            text += literals[which % literals.size()];
            text += "=aaaa.sk-AAAAAAAAAAAAAAAA.";
            ++at;
            break;
        default: {
            const std::size_t length = std::min<std::size_t>(size - at, 1 + pick / 4);
            text.append(reinterpret_cast<const char*>(data + at), length);
            at += length;
            break;
        }
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string read = TranscriptText::masked(text);
    const std::string cleaned = SessionCatalog::clean(text);
    const bool holds = SessionCatalog::holdsSecret(text);
    // A linear pass over a few kilobytes: far below a second even instrumented.
    check(std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
    // The input's own bytes may spell a value too: at most those copies may stay.
    const auto count = [](std::string_view in, std::string_view value) {
        std::size_t found = 0;
        for (std::size_t at = in.find(value); at != std::string_view::npos; at = in.find(value, at + 1)) ++found;
        return found;
    };
    for (const std::string_view value : values) {
        std::size_t inLines = 0;
        for (const std::string_view each : values) inLines += each == value ? 1 : 0;
        const std::size_t elsewhere = count(text, value) - inLines;
        check(count(read, value) <= elsewhere);
        check(count(cleaned, value) <= elsewhere);
    }
    check(values.empty() || holds);
    // The three searches for the places to look further give the same ranges.
    const std::vector<CredentialForms::Found> everyByte = CredentialForms::found(text, CredentialForms::Search::everyByte);
    check(everyByte == CredentialForms::found(text, CredentialForms::Search::portable));
    check(everyByte == CredentialForms::found(text, CredentialForms::Search::fastest));
    return 0;
}
