#include "BrivelCore/Vault/CredentialForms.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "BrivelCore/Foundation/Processor.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

namespace {

// Each form is an alternative of a pattern that ignores case, run by a linear engine: runs of a
// class take what they can, and what a form must not be followed by is said as what it may be
// followed by, at its end. No form has a group of its own: a match without groups is found by
// the engine's automaton alone, which keeps masking a long run after a keyword as fast as
// reading it.
//
// A run of at least five printable characters that holds a digit or a sign (of the password
// phrase): the first digit or sign stands after 0 to 4 other characters, or after more.
#define BRIVEL_OTHER R"f([[!-~]&&[^0-9!@#$%^&*]])f"
#define BRIVEL_SIGN R"f([0-9!@#$%^&*])f"
#define BRIVEL_HOLDING(FIRST_SIGN, FIRST_OTHER, OTHER, SIGN, ANY)                                               \
    "(?:" FIRST_SIGN ANY "{4}|" FIRST_OTHER SIGN ANY "{3}|" FIRST_OTHER OTHER SIGN ANY "{2}|" FIRST_OTHER OTHER "{2}" \
    SIGN ANY "|" FIRST_OTHER OTHER "{3}" OTHER "*" SIGN ")" ANY "*"
// Quotes may open the run, but the run does not begin as a reference to a value ($VAR, %VAR%,
// ${...}, <...>): a configuration without its values holds none.
#define BRIVEL_HOLDING_RUN                                                                                          \
    R"f(["'`]*)f" BRIVEL_HOLDING(R"f([0-9!@#^&*])f", R"f([[!-~]&&[^0-9!@#$%^&*<{"'`]])f", BRIVEL_OTHER, BRIVEL_SIGN, "[!-~]")
// The value after an English label (password: ..., token = ...): a secret looks like one. Either
// a run of at least five characters of a value that holds a digit or a sign and does not begin
// as a reference to one ($VAR, %VAR%, ${...}, <...>), or a quoted text of at least four such
// characters without a blank. A word (keep functions small), a count (max_token: 8192), a call
// or a field (getpass(), os.environ[...], settings.TOKEN) is none.
#define BRIVEL_VALUE_CHAR R"f([!-~&&[^"'`(){}\[\]<>,;\\]])f"
#define BRIVEL_VALUE_OTHER R"f([!-~&&[^"'`(){}\[\]<>,;\\0-9!@#$%^&*]])f"
#define BRIVEL_SECRET_VALUE                                                                            \
    R"f((?:["'“「]?)f" BRIVEL_HOLDING(R"f([0-9!@#^&*])f", BRIVEL_VALUE_OTHER, BRIVEL_VALUE_OTHER, BRIVEL_SIGN, BRIVEL_VALUE_CHAR) \
    R"f(|["'][!-~&&[^"'$%<{]][!-~&&[^"']]{3}[!-~&&[^"']]*["']))f"
// How a value is given to a name: "=", ":", "：", and ":=" and "=>" of some languages.
#define BRIVEL_SIGN_OF_ASSIGNMENT R"f((?::=|=>|[=:：]))f"
// How a Chinese label gives its value: a sign, 是 or 为, or a word saying that they are all the
// same first (密码都是).
#define BRIVEL_LABEL_SIGN R"f((?:\s*[=:：]|[是为]|[ \t]*(?:都|均|全都|全部|统一)[ \t]*(?:是|为|[=:：])))f"
// The value after a Chinese label (密码：..., 密钥是...): any run of four printable characters that
// does not begin as a reference, glued to the label or not; Chinese text after the label
// (密码是否正确, 密码为空时) is none.
#define BRIVEL_LABELLED_VALUE R"f(["'“「]?[!-~&&[^"'`$%<{(]][!-~&&[^"'`]]{3}[!-~&&[^"'`]]*)f"
// A run of at least eight characters of an authorisation value that holds a digit (or is followed
// by a digit beyond ASCII, which it takes in).
#define BRIVEL_VALUE R"f([A-Za-z0-9+/._~=-])f"
#define BRIVEL_LETTER R"f([A-Za-z+/._~=-])f"
#define BRIVEL_VALUE_RUN                                                                                     \
    "(?:[0-9]" BRIVEL_VALUE "{7}|" BRIVEL_LETTER "[0-9]" BRIVEL_VALUE "{6}|" BRIVEL_LETTER "{2}[0-9]" BRIVEL_VALUE \
    "{5}|" BRIVEL_LETTER "{3}[0-9]" BRIVEL_VALUE "{4}|" BRIVEL_LETTER "{4}[0-9]" BRIVEL_VALUE "{3}|" BRIVEL_LETTER  \
    "{5}[0-9]" BRIVEL_VALUE "{2}|" BRIVEL_LETTER "{6}[0-9]" BRIVEL_VALUE "|" BRIVEL_LETTER "{7}" BRIVEL_LETTER     \
    "*[0-9])" BRIVEL_VALUE "*|" BRIVEL_VALUE "{8}" BRIVEL_VALUE R"f(*[\d&&[^0-9]])f"
// A token's characters: letters, digits, "_" and "-".
#define BRIVEL_TOKEN R"f([A-Za-z0-9_-])f"

constexpr CredentialForms::Form forms[] = {
    // The opening marker of a PEM armour line, and a closing one (a key body pasted without its
    // first line).
    {"armour", false, R"f(-----BEGIN|-----END)f"},
    // Vendor tokens at a word start: AI model vendors (sk, xai, gsk, pplx), a code host's
    // personal, OAuth, user, server and refresh tokens and fine-grained ones (ghp, gho, ghu, ghs,
    // ghr, github_pat), a second code host's personal tokens (glpat), a chat workspace's token
    // family and app tokens (xoxa, xoxb, xoxp, xoxr, xoxs, xoxe, xapp), a payment service's
    // restricted keys and webhook secrets (rk_live, rk_test, whsec).
    {"vendor token", true,
     R"f((?:sk|xai|gsk|pplx|ghp|gho|ghu|ghs|ghr|github_pat|glpat|xox[abprse]|xapp|rk_live|rk_test|whsec))f"
     R"f([-_][A-Za-z0-9_-]{12}[A-Za-z0-9_-]*)f"},
    // A cloud vendor's long-term and temporary access-key identifiers.
    {"access key", true, R"f((?:AKIA|ASIA)[A-Z0-9]{16}\b)f"},
    // A signed web token: the encoded JSON header and, when present, its payload and signature.
    {"web token", true, R"f(eyJ[A-Za-z0-9_-]{20}[A-Za-z0-9_-]*(?:\.[A-Za-z0-9_-]+){0,2})f"},
    // A secret assigned with "=", ":" or "：" to an English label.
    {"assignment", false, R"f((?:password|passwd|secret|token|api[_-]?key)\s*)f" BRIVEL_SIGN_OF_ASSIGNMENT R"f(\s*)f" BRIVEL_SECRET_VALUE},
    {"sshpass", true, R"f(sshpass\s+-p\s*\S+)f"},
    // A secret after a Chinese label: 密码, 口令 or 密钥 and "=", ":", "：", 是 or 为, or a word
    // saying that they are all the same first (密码都是).
    {"password said", false,
     R"f((?:密码|口令|密钥))f" BRIVEL_LABEL_SIGN R"f(\s*)f" BRIVEL_LABELLED_VALUE},
    // A password phrase: the keyword, quotes, a saying word (是, 为, is) and signs, then a run
    // of at least five printable characters holding a digit or a sign. The last such run within
    // reach of the keyword is the password, as backtracking over the signs would find it: the
    // signs before the run are tried from the last blank back.
    {"password phrase", false,
     R"f((?:密码|口令|passwd|password|passphrase|\bpwd))f"
     R"f((?:["'`*]*\s*(?:是|为|is)(?:[\s:=：,，"'`*]*[\s：，])?)f" BRIVEL_HOLDING_RUN
     R"f(|(?:[\s:=：,，"'`*]*[\s：，])?)f" BRIVEL_HOLDING_RUN ")"},
    // 密码 or 口令 and a run of digits that is not a length or count rule (密码6位).
    {"digit password", false,
     R"f((?:密码|口令)\s*\d+(?:\z|[^\s\d位次个种条天年月.、)）]|\s+(?:\z|[^\s位次个种条天年月.、)）])))f"},
    {"proxy link", true, R"f((?:ss|ssr|vmess|vless|trojan|hysteria|hysteria2|tuic)://\S+)f"},
    {"tunnel key", false, R"f((?:PrivateKey|PresharedKey)\s*=\s*\S+)f"},
    // Credentials inside a link; the user may be empty (redis://:secret@host).
    {"link credentials", false, R"f(://[^/\s:@]*:[^/\s@]+@)f"},
    {"bearer", true, R"f(bearer\s+[A-Za-z0-9._-]{16}[A-Za-z0-9._-]*)f"},
    // Forms beyond the catalogue's first nine.
    {"cloud API key", true, R"f(AIza[0-9A-Za-z_-]{35}[0-9A-Za-z_-]*)f"},
    {"package token", true, R"f(npm_[A-Za-z0-9]{36}\b|hf_[A-Za-z0-9]{30}[A-Za-z0-9]*)f"},
    // Environment and configuration names: DB_PASS=, SECRET_KEY=, AWS_SECRET_ACCESS_KEY=,
    // PRIVATE_KEY=, ACCESS_KEY=, CLIENT_SECRET=.
    {"named secret", false,
     R"f((?:_pass|_pwd|(?:secret|private|access)[_-]?(?:access[_-]?)?key|client[_-]?secret)\s*)f" BRIVEL_SIGN_OF_ASSIGNMENT R"f(\s*)f" BRIVEL_SECRET_VALUE},
    // A JSON member whose name says password, secret, token or key, with a string value that is
    // no reference and no prose of another language.
    {"JSON secret", false,
     R"f("[\w-]*?(?:password|passwd|pwd|passphrase|secret|token|api[_-]?key|private[_-]?key)"\s*:\s*)f"
     R"f("[!-~&&[^"\\$%<{]](?:[^"\\\n]|\\.){3}(?:[^"\\\n]|\\.)*")f"},
    // An authorisation header: a scheme and its credentials, or a bare value holding a digit.
    {"authorization", true,
     R"f(authorization["']?\s*[:=]\s*["']?(?:(?:basic|bearer|digest|token|negotiate)\s+)f"
     R"f([A-Za-z0-9+/._~=-]{6}[A-Za-z0-9+/._~=-]*|)f" BRIVEL_VALUE_RUN ")"},
    // A user and password given to a command line (curl -u user:pass, --user=user:pass), after no
    // word character or "-" (that one is taken into the match, and masking leaves it); a
    // numeric user and group (docker run -u 1000:1000) is none.
    {"command user", false,
     R"f((?:\A|[^\w-])-(?:u|-user)(?:[ \t]+|=)["']?)f"
     R"f((?:\d*[^\s:"'@/\d][^\s:"'@/]*:[^\s"']+|\d+:(?:[^\s"'\d]|\d+[\w&&[^\s"'\d]])[^\s"']*))f"},
    // A database client's password written against its option (mysql -pSECRET), on its line.
    {"database password", true, R"f(mysql(?:dump|admin|sh)?\s(?:[^\n]{0,199}?[^\S\n])??(?-i:-p)["']?[^\s"']+)f"},
    {"registry login", true, R"f(docker\s+login\b[^\n]{0,200}?\s(?:-p|--password)(?:[ \t]+|=)["']?[^\s"']+)f"},

    // Chinese labels beyond 密码 and 口令 (秘钥, 令牌, 私钥, 凭证), and 密钥 without a sign.
    {"labelled secret", false, R"f((?:秘钥|令牌|密钥|私钥|凭证))f" BRIVEL_LABEL_SIGN R"f(\s*)f" BRIVEL_LABELLED_VALUE},
    // More names of secrets in configuration and environments: a storage account's key and its
    // connection strings (AccountKey=, SharedAccessKey=), a signed link's signature (sig=),
    // REDIS_AUTH= and .npmrc's _auth=, SSHPASS=, a kubeconfig's client-key-data, a cloud's
    // secret id and key and an app's or webhook's secret.
    {"named secret (more)", false,
     R"f((?:_auth|\bauth[_-]?token|sshpass|account[_-]?key|shared[_-]?access[_-]?(?:key|signature)|\bsig|)f"
     R"f(\bsignature|sas[_-]?token|key[_-]?data|secret[_-]?(?:id|key)|access[_-]?key[_-]?secret|)f"
     R"f((?:app|consumer|webhook|signing|encryption|master|session)[_-]?(?:secret|key)|_pw|passcode|)f"
     R"f(credentials?|refresh[_-]?token|access[_-]?token|id[_-]?token|private[_-]?token)\s*)f" BRIVEL_SIGN_OF_ASSIGNMENT R"f(\s*)f" BRIVEL_SECRET_VALUE},
    // JSON members named after a key or a pass ("secretKey", "pass", "accessKeySecret",
    // "client_secret", "auth").
    {"JSON secret (more)", false,
     R"f("(?:[\w-]*?(?:secret[_-]?key|access[_-]?key[_-]?secret|key[_-]?secret|client[_-]?secret|access[_-]?key|)f"
     R"f(pass|passcode|credentials?|auth|private[_-]?key[_-]?data|key[_-]?data))"\s*:\s*)f"
     R"f("[!-~&&[^"\\$%<{]](?:[^"\\\n]|\\.){3}(?:[^"\\\n]|\\.)*")f"},
    // A cloud's secret key written after its name without a sign: a command line's configure
    // line (aws configure set aws_secret_access_key ...), a console's "AccessKey Secret ..." or
    // "SecretKey ..." pair: at least 16 characters of a key.
    {"cloud secret", false,
     R"f((?:secret[_-]?access[_-]?key|access[ _-]?key[ _-]?secret|secret[ _-]?key|secret[_-]?id|client[_-]?secret)["']?)f"
     R"f([ \t]+["']?[A-Za-z0-9+/=_-]{16}[A-Za-z0-9+/=_-]*)f"},
    // Service tokens with their own prefixes, at a word start: shop platforms (shppa, shpca,
    // shpat, shpss), dashboards (glc, glsa), a code host's other tokens (gldt, glrt, glptt,
    // glcbt, glft, glimt, glsoat, gloas), password managers (ops), hosting (vcp, vci, vca, vcr,
    // vck, dop_v1, doo_v1, dor_v1, HRKU), registries (dckr_pat, pypi), design and issue tools
    // (figd, lin_api, ntn), edge networks (cfk, cfut, cfat), private networks (tskey),
    // payments (sq0atp, sq0csp), a cloud's OAuth client secrets (GOCSPX), API tools (PMAK,
    // NRAK, sntrys, sbp, pul), chat (xoxo) and encryption keys (AGE-SECRET-KEY-1).
    {"service token", true,
     R"f((?:(?:shppa|shpca|shpat|shpss|glc|glsa|gldt|glrt|glptt|glcbt|glft|glimt|glsoat|gloas|ops|vcp|vci|vca|vcr|vck|)f"
     R"f(do[por]_v1|hrku|dckr_pat|pypi|figd|lin_api|ntn|cfk|cfut|cfat|tskey|sq0atp|sq0csp|gocspx|pmak|nrak|sntrys|)f"
     R"f(sbp|pul|xoxo)[-_]|age-secret-key-1)[A-Za-z0-9_+/=-]{20}[A-Za-z0-9_+/=-]*)f"},
    // Tokens whose prefix ends in a dot: a mail service's API keys (SG.), a vault's service,
    // batch and recovery tokens (hvs., hvb., hvr.), a cloud's OAuth access tokens (ya29.) and
    // refresh tokens (1//0), and an infrastructure service's API tokens (.atlasv1.).
    {"dotted token", true,
     R"f((?-i:SG)\.)f" BRIVEL_TOKEN "{16}" BRIVEL_TOKEN R"f(*\.)f" BRIVEL_TOKEN "{16}" BRIVEL_TOKEN "*"
     R"f(|(?-i:hv[sbr])\.)f" BRIVEL_TOKEN "{24}" BRIVEL_TOKEN "*"
     R"f(|ya29\.)f" BRIVEL_TOKEN "{20}" R"f([A-Za-z0-9_.-]*)f"
     R"f(|1//0)f" BRIVEL_TOKEN "{30}" BRIVEL_TOKEN "*"
     R"f(|[A-Za-z0-9]{14}\.atlasv1\.)f" BRIVEL_TOKEN "{30}" BRIVEL_TOKEN "*"},
    // A web token with a short header: two encoded JSON parts and, when present, a signature.
    {"short web token", true, R"f(eyJ[A-Za-z0-9_-]{5}[A-Za-z0-9_-]*\.eyJ[A-Za-z0-9_-]*(?:\.[A-Za-z0-9_-]+)?)f"},
    // Chat webhooks (their path is the secret) and bot tokens: a team chat's incoming webhooks,
    // a community chat's webhooks, the webhooks of three office chats (their robot's access
    // token, key or hook id) and of an enterprise one, a messenger's bot token (digits, ":",
    // 35 characters) and a community chat's bot token (three dotted parts).
    {"chat webhook", false,
     R"f(hooks\.slack\.com/(?:services|workflows|triggers)/[A-Za-z0-9/_-]{16}[A-Za-z0-9/_-]*)f"
     R"f(|discord(?:app)?\.com/api/webhooks/[0-9]{6}[0-9]*/[A-Za-z0-9_-]{16}[A-Za-z0-9_-]*)f"
     R"f(|open\.(?:feishu\.cn|larksuite\.com)/open-apis/bot/v2/hook/[A-Za-z0-9-]{16}[A-Za-z0-9-]*)f"
     R"f(|oapi\.dingtalk\.com/robot/send\?access_token=[A-Za-z0-9]{16}[A-Za-z0-9]*)f"
     R"f(|qyapi\.weixin\.qq\.com/cgi-bin/webhook/send\?key=[A-Za-z0-9-]{16}[A-Za-z0-9-]*)f"
     R"f(|webhook\.office\.com/webhookb2/[A-Za-z0-9@/_-]{16}[A-Za-z0-9@/_-]*)f"},
    {"bot token", true,
     R"f([0-9]{8,10}:AA[A-Za-z0-9_-]{33}[A-Za-z0-9_-]*)f"
     R"f(|(?-i:[MNO])[A-Za-z0-9_-]{23}[A-Za-z0-9_-]{0,2}\.[A-Za-z0-9_-]{6}\.[A-Za-z0-9_-]{27}[A-Za-z0-9_-]*)f"},
    // Hexadecimal keys with a vendor's mark: a mail list service's keys (32 hex digits, "-us" and
    // its data centre), a mail service's keys (key-, 32 hex digits), a telephony service's
    // account and key ids (AC, SK, 32 hex digits) and a data platform's tokens (dapi).
    {"marked hex key", true,
     R"f([0-9a-f]{32}-us[0-9]{1,2}\b|key-[0-9a-f]{32}\b|(?-i:AC|SK)[0-9a-f]{32}\b|dapi[0-9a-f]{32}(?:-[0-9])?\b)f"},
    // A private key's body pasted without its armour lines: the encoded start of a PKCS #8,
    // PKCS #1 or EC private key, or of an OpenSSH one, and the base64 that follows.
    {"key body", true,
     R"f((?-i:MII[A-Za-z0-9+/]{2}[A-Za-z0-9+/]?(?:IBADAN|[AgQ]IBAAK)|MHcCAQEE|MIGHAgEAMBMG|MC4CAQAwBQYDK2Vw|b3BlbnNzaC1rZXktdjE))f"
     R"f([A-Za-z0-9+/=]*)f"},
    // A directory service's client secret: three characters, a digit, "Q~" and 31 to 34 more.
    {"client secret", true, R"f([A-Za-z0-9_.-]{3}[0-9]Q~[A-Za-z0-9_~.-]{31}[A-Za-z0-9_~.-]*)f"},
    // A password given to a command another way: a key-value store's client (redis-cli -a
    // ...), or piped into a registry login (echo ... | docker login --password-stdin).
    {"command password", true,
     R"f(redis-cli\b[^\n]{0,200}?\s(?:-a|--pass)[ \t]+["']?[^\s"']+)f"
     R"f(|(?:echo|printf)[ \t]+(?:-n[ \t]+|'%s'[ \t]+)?["']?[^\s"'|]{4}[^\s"'|]*["']?[ \t]*\|[ \t]*(?:sudo[ \t]+)?(?:docker|podman|helm|nerdctl)[ \t]+(?:registry[ \t]+)?login\b)f"},
    // A password hash of a web server's password file (user:$apr1$..., user:{SHA}...) or of a
    // system's (user:$6$...).
    {"password hash", false,
     R"f(:(?:\$(?:apr1|2[abxy]?|1|5|6|y)\$[./A-Za-z0-9$]{8}[./A-Za-z0-9$]*|\{SHA\}[A-Za-z0-9+/=]{20}[A-Za-z0-9+/=]*))f"},
};

#undef BRIVEL_OTHER
#undef BRIVEL_SIGN
#undef BRIVEL_HOLDING
#undef BRIVEL_HOLDING_RUN
#undef BRIVEL_VALUE_CHAR
#undef BRIVEL_VALUE_OTHER
#undef BRIVEL_SECRET_VALUE
#undef BRIVEL_LABELLED_VALUE
#undef BRIVEL_SIGN_OF_ASSIGNMENT
#undef BRIVEL_LABEL_SIGN
#undef BRIVEL_VALUE
#undef BRIVEL_LETTER
#undef BRIVEL_VALUE_RUN
#undef BRIVEL_TOKEN

// ---- The quick test ----
//
// Searching the forms ignoring case costs far more than reading a log, and almost no text holds
// a credential. mayHold looks, on raw bytes, for what every match of some form must contain:
//   a keyword the form cannot do without (passw, passphrase, 密码, 口令, -----begin, -----end,
//   and at a word start pwd, sshpass, bearer, mysql, docker);
//   an assignment sign ("=", ":" or "：") after a word ending in password, passwd, secret, token,
//   key, pass, pwd, 密钥 or authorization, blanks and quotes between (an authorization header
//   always has its sign, so its name needs no test of its own);
//   "://" after a proxy scheme, or with an "@" before the next "/" or blank;
//   a vendor prefix at a word start with its "-" or "_" and 12 token characters; an access-key
//   identifier, a cloud API key, a web token, an npm or model-hub token with their lengths;
//   "-u" or "--user" followed by a blank or "=";
//   for the later forms, the other Chinese labels (秘钥, 令牌, 私钥, 凭证) and more names before a
//   sign (auth, signature, sig, passcode, credentials, key data, secret id, _pw), service
//   prefixes with their "-" or "_", marked hex keys, redis-cli, ":AA" after a digit, ":$" and
//   ":{SHA}", and what laterFormAt looks for.
// Letters are compared without regard to ASCII case. The few characters that fold to ASCII
// letters under Unicode case folding (foldsToASCIIAt) could take part in a match in ways this
// test does not follow, so a text holding any of them is always handed to the pattern.

constexpr unsigned char lowerASCII(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool isWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

unsigned char byteAt(std::string_view text, std::size_t at) { return static_cast<unsigned char>(text[at]); }

// Whether `lowered` (lower-case ASCII, or any bytes) stands at `at`, ignoring ASCII case.
bool standsAt(std::string_view text, std::size_t at, std::string_view lowered) {
    if (at > text.size() || text.size() - at < lowered.size()) return false;
    for (std::size_t index = 0; index < lowered.size(); ++index) {
        if (lowerASCII(byteAt(text, at + index)) != static_cast<unsigned char>(lowered[index])) return false;
    }
    return true;
}

bool endsAt(std::string_view text, std::size_t end, std::string_view lowered) {
    return end >= lowered.size() && standsAt(text, end - lowered.size(), lowered);
}

// No word start at `at` when an ASCII word character stands before it (a non-ASCII one may be
// a word character or not: it does not rule a word start out).
bool ruledOutAsWordStart(std::string_view text, std::size_t at) { return at > 0 && isWordByte(byteAt(text, at - 1)); }

// The number of characters from `at` that pass `test`, counting at most `enough`.
template <class Test>
std::size_t run(std::string_view text, std::size_t at, std::size_t enough, Test test) {
    std::size_t end = at;
    while (end < text.size() && end - at < enough && test(byteAt(text, end))) ++end;
    return end - at;
}

bool isTokenByte(unsigned char c) { return isWordByte(c) || c == '-'; }
bool isAlphanumeric(unsigned char c) { return isWordByte(c) && c != '_'; }

// Where the word before `end` ends once blanks (any white space) and quotes are passed over.
std::size_t wordEndBefore(std::string_view text, std::size_t end) {
    while (end > 0) {
        const unsigned char c = byteAt(text, end - 1);
        if (c == ' ' || (c >= 0x09 && c <= 0x0D) || c == '"' || c == '\'') {
            --end;
            continue;
        }
        if (c < 0x80) break;
        std::size_t start = end - 1;
        while (start > 0 && end - start < 4 && (byteAt(text, start) & 0xC0) == 0x80) --start;
        const std::u32string character = Text::codePoints(text.substr(start, end - start));
        if (character.size() != 1 || !Text::isWhitespaceOrLineBreak(character.front())) break;
        end = start;
    }
    return end;
}

// A credential name before the assignment sign at `sign`.
bool nameBefore(std::string_view text, std::size_t sign) {
    const std::size_t end = wordEndBefore(text, sign);
    if (end == 0) return false;
    // Only the names that end in the last byte are compared (0xA5 is the last of 钥 for 密钥).
    switch (lowerASCII(byteAt(text, end - 1))) {
    case 'd':
        return endsAt(text, end, "passwd") || endsAt(text, end, "pwd") || endsAt(text, end, "secretid") ||
               endsAt(text, end, "secret_id") || endsAt(text, end, "secret-id");
    case 't': return endsAt(text, end, "secret");
    case 'n': return endsAt(text, end, "token") || endsAt(text, end, "authorization");
    case 'y': return endsAt(text, end, "key");
    case 's': return endsAt(text, end, "pass") || endsAt(text, end, "credentials");
    case 'h': return endsAt(text, end, "auth");
    case 'e': return endsAt(text, end, "signature") || endsAt(text, end, "passcode");
    case 'g': return endsAt(text, end, "sig");
    case 'a': return endsAt(text, end, "keydata") || endsAt(text, end, "key_data") || endsAt(text, end, "key-data");
    case 'w': return endsAt(text, end, "_pw");
    case 'l': return endsAt(text, end, "credential");
    case 0xA5: return endsAt(text, end, "密钥");
    default: return false;
    }
}

// A vendor token whose "-" or "_" after the prefix stands at `at`.
bool vendorTokenAt(std::string_view text, std::size_t at) {
    static constexpr std::string_view prefixes[] = {
        "sk",   "xai",  "gsk",  "pplx", "ghp",  "gho",  "ghu",  "ghs",     "ghr",     "github_pat", "glpat", "xoxa",
        "xoxb", "xoxp", "xoxr", "xoxs", "xoxe", "xapp", "rk_live", "rk_test", "whsec", "npm",        "hf"};
    if (run(text, at + 1, 12, isTokenByte) < 12) return false;
    for (const std::string_view prefix : prefixes) {
        if (endsAt(text, at, prefix) && !ruledOutAsWordStart(text, at - prefix.size())) return true;
    }
    return false;
}

bool isHexByte(unsigned char c) { return (c >= '0' && c <= '9') || (lowerASCII(c) >= 'a' && lowerASCII(c) <= 'f'); }

// A service token whose "-" or "_" after the prefix stands at `at`, with 20 characters of its body.
bool serviceTokenAt(std::string_view text, std::size_t at) {
    static constexpr std::string_view prefixes[] = {
        "shppa", "shpca", "shpat", "shpss", "glc",   "glsa",   "gldt",   "glrt",   "glptt",    "glcbt", "glft",
        "glimt", "glsoat", "gloas", "ops",  "vcp",   "vci",    "vca",    "vcr",    "vck",      "dop_v1", "doo_v1",
        "dor_v1", "hrku",  "dckr_pat", "pypi", "figd", "lin_api", "ntn", "cfk",   "cfut",     "cfat",  "tskey",
        "sq0atp", "sq0csp", "gocspx", "pmak", "nrak", "sntrys", "sbp",   "pul",    "xoxo"};
    const auto isBodyByte = [](unsigned char c) { return isTokenByte(c) || c == '+' || c == '/' || c == '='; };
    if (standsAt(text, at, "-1") && endsAt(text, at, "age-secret-key")) {
        return !ruledOutAsWordStart(text, at - 14) && run(text, at + 2, 20, isBodyByte) == 20;
    }
    if (run(text, at + 1, 20, isBodyByte) < 20) return false;
    for (const std::string_view prefix : prefixes) {
        if (endsAt(text, at, prefix) && !ruledOutAsWordStart(text, at - prefix.size())) return true;
    }
    return false;
}

// A hexadecimal key with its vendor's mark at the "-" at `at` (32 digits and -us1, or key- and
// 32 digits), or a command's password option (redis-cli).
bool markedAt(std::string_view text, std::size_t at) {
    return (standsAt(text, at, "-us") && at + 3 < text.size() && byteAt(text, at + 3) >= '0' && byteAt(text, at + 3) <= '9') ||
           (endsAt(text, at, "key") && run(text, at + 1, 32, isHexByte) == 32) ||
           (endsAt(text, at, "redis") && standsAt(text, at, "-cli"));
}

// A messenger's bot token (digits, ":AA") or a password hash (:$6$, :{SHA}) at the ":" at `at`.
bool afterColonAt(std::string_view text, std::size_t at) {
    if (at + 1 < text.size() && byteAt(text, at + 1) == '$') return true;
    return standsAt(text, at, ":{sha}") ||
           (standsAt(text, at, ":aa") && at > 0 && byteAt(text, at - 1) >= '0' && byteAt(text, at - 1) <= '9');
}

// An access-key identifier or a cloud API key whose first letter stands at `at`.
bool keyAt(std::string_view text, std::size_t at) {
    if (ruledOutAsWordStart(text, at)) return false;
    if (standsAt(text, at, "akia") || standsAt(text, at, "asia")) {
        const std::size_t length = run(text, at + 4, 17, isAlphanumeric);
        return length == 16 && (at + 20 == text.size() || !isWordByte(byteAt(text, at + 20)));
    }
    return standsAt(text, at, "aiza") && run(text, at + 4, 35, isTokenByte) == 35;
}

// A web token whose J stands at `at`.
bool webTokenAt(std::string_view text, std::size_t at) {
    return at >= 2 && standsAt(text, at - 2, "eyj") && !ruledOutAsWordStart(text, at - 2) &&
           run(text, at + 1, 5, isTokenByte) == 5;
}

// A link at the ":" of its "://": a proxy scheme before it, or an "@" in what follows it before
// the next "/" or blank.
bool linkAt(std::string_view text, std::size_t at) {
    static constexpr std::string_view schemes[] = {"ss", "ssr", "vmess", "vless", "trojan", "hysteria", "hysteria2", "tuic"};
    if (!standsAt(text, at, "://")) return false;
    for (const std::string_view scheme : schemes) {
        if (endsAt(text, at, scheme) && !ruledOutAsWordStart(text, at - scheme.size())) return true;
    }
    for (std::size_t index = at + 3; index < text.size(); ++index) {
        const unsigned char c = byteAt(text, index);
        if (c == '@') return true;
        if (c == '/' || c == ' ' || (c >= 0x09 && c <= 0x0D)) return false;
    }
    return false;
}

// A keyword, looked up by its first byte: most letters of a text begin none.
bool keywordAt(std::string_view text, std::size_t at) {
    const unsigned char first = lowerASCII(byteAt(text, at));
    switch (first) {
    case 'p':
        return standsAt(text, at, "passw") || standsAt(text, at, "passphrase") ||
               (standsAt(text, at, "pwd") && !ruledOutAsWordStart(text, at));
    case '-':
        return standsAt(text, at, "-----begin") || standsAt(text, at, "-----end");
    case 0xE5:
        return standsAt(text, at, "密码") || standsAt(text, at, "口令") || standsAt(text, at, "密钥") || standsAt(text, at, "凭证");
    case 0xE4:
        return standsAt(text, at, "令牌");
    case 0xE7:
        return standsAt(text, at, "秘钥") || standsAt(text, at, "私钥");
    default:
        break;
    }
    // These stand at a word start in every form that has them.
    if (ruledOutAsWordStart(text, at)) return false;
    switch (first) {
    case 's': return standsAt(text, at, "sshpass");
    case 'b': return standsAt(text, at, "bearer");
    case 'm': return standsAt(text, at, "mysql");
    case 'd': return standsAt(text, at, "docker");
    default: return false;
    }
}

// Whether a character that Unicode case folding turns into ASCII letters, or into a string
// holding one, begins at `at`: ß and ẞ (ss), ſ (s), the Kelvin sign (k), İ (i and a dot), ŉ,
// ǰ, ẖ, ẗ, ẘ, ẙ, ẚ (a letter and a mark) and the Latin ligatures ﬀ to ﬆ; ı too, which upper-cases
// to I. The list is ICU's case folding data, checked against all of it by a test.
bool foldsToASCIIAt(std::string_view text, std::size_t at) {
    const auto next = [&](std::size_t offset) { return at + offset < text.size() ? byteAt(text, at + offset) : 0; };
    switch (byteAt(text, at)) {
    case 0xC3: return next(1) == 0x9F;                                            // ß
    case 0xC4: return next(1) == 0xB0 || next(1) == 0xB1;                         // İ, ı
    case 0xC5: return next(1) == 0xBF || next(1) == 0x89;                         // ſ, ŉ
    case 0xC7: return next(1) == 0xB0;                                            // ǰ
    case 0xE1: return next(1) == 0xBA && ((next(2) >= 0x96 && next(2) <= 0x9A) || next(2) == 0x9E);  // ẖ…ẚ, ẞ
    case 0xE2: return next(1) == 0x84 && next(2) == 0xAA;                         // the Kelvin sign
    case 0xEF: return next(1) == 0xAC && next(2) <= 0x86;                         // ﬀ…ﬆ
    default: return false;
    }
}

// The forms known by a few letters or signs in the middle of a text rather than by a keyword or
// a sign the tests above look for, at the byte at `at`: "secret" before blanks (a cloud's secret
// key without a sign), "hook" (chat webhooks), the dotted prefixes (SG., hvs., ya29., 1//0,
// .atlasv1.), "Q~" (a directory's client secret), "|" and a registry login, the labels 令牌, 秘钥
// and 私钥 (the byte-by-byte tests know them too), and at a word start the marked keys (AC and
// SK, dapi and hex digits), M, N and O and a bot token's run or a key body's opening (MII, MH,
// MC, b3Bl).
bool laterFormAt(std::string_view text, std::size_t at) {
    const unsigned char c = byteAt(text, at);
    const auto next = [&](std::size_t offset) -> unsigned char { return at + offset < text.size() ? byteAt(text, at + offset) : 0; };
    switch (c) {
    case '|': {
        std::size_t index = at + 1;
        while (index < text.size() && (text[index] == ' ' || text[index] == '\t')) ++index;
        return standsAt(text, index, "sudo") || standsAt(text, index, "docker") || standsAt(text, index, "podman") ||
               standsAt(text, index, "helm") || standsAt(text, index, "nerdctl");
    }
    case 'q':
    case 'Q': return next(1) == '~';
    case 0xE4:
    case 0xE7: return keywordAt(text, at);
    case 'h':
    case 'H':
        return standsAt(text, at, "hook") ||
               (c == 'h' && next(1) == 'v' && (next(2) == 's' || next(2) == 'b' || next(2) == 'r') && next(3) == '.');
    case 'v':
    case 'V': return at >= 6 && standsAt(text, at - 6, ".atlasv1.");
    case 's':
    case 'S':
        if (standsAt(text, at, "secret")) return true;
        break;
    default: break;
    }
    if (ruledOutAsWordStart(text, at)) return false;
    switch (c) {
    case 'S': return (next(1) == 'G' && next(2) == '.') || (next(1) == 'K' && run(text, at + 2, 32, isHexByte) == 32);
    case 'A': return next(1) == 'C' && run(text, at + 2, 32, isHexByte) == 32;
    case 'd':
    case 'D': return standsAt(text, at, "dapi") && run(text, at + 4, 32, isHexByte) == 32;
    case 'y':
    case 'Y': return standsAt(text, at, "ya29.");
    case '1': return standsAt(text, at, "1//0");
    case 'b': return text.substr(at, 4) == "b3Bl";
    case 'M':
        if (next(1) == 'I' || next(1) == 'H' || next(1) == 'C') return true;
        [[fallthrough]];
    case 'N':
    case 'O': return run(text, at + 1, 23, isTokenByte) == 23;
    default: return false;
    }
}

// Which byte may follow each byte where a test begins, by what the tests below read next: a
// keyword's second letter, a token byte after "-", "_" or "eyJ", the second byte of 密, 口, "："
// and of the characters that fold to ASCII. Only "=" and ":" test what stands before them, so
// anything may follow those (nothing too, at the text's end, where 0 stands for the next byte).
// Most letters that begin a test are followed by none of their bytes, which spares the tests.
struct Follows {
    std::array<std::uint8_t, 256 * 256 / 8> bits{};
    constexpr void allow(unsigned char first, unsigned char next) {
        const unsigned index = unsigned(first) << 8 | next;
        bits[index >> 3] = std::uint8_t(bits[index >> 3] | 1u << (index & 7));
    }
    constexpr void allowLetters(unsigned char first, std::string_view lowered) {
        for (const unsigned char letter : lowered) {
            allow(first, letter);
            if (letter >= 'a' && letter <= 'z') allow(first, letter - 32);
        }
    }
    bool allows(unsigned char first, unsigned char next) const {
        const unsigned index = unsigned(first) << 8 | next;
        return bits[index >> 3] >> (index & 7) & 1;
    }
};

constexpr Follows follows = [] {
    Follows table;
    for (unsigned next = 0; next < 256; ++next) {
        table.allow('=', static_cast<unsigned char>(next));
        table.allow(':', static_cast<unsigned char>(next));
        const auto c = static_cast<unsigned char>(next);
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-') {
            for (const unsigned char first : {'-', '_', 'j', 'J'}) table.allow(first, c);
        }
        // A service token's body after its prefix may begin with any of its characters.
        if (c == '+' || c == '/' || c == '=') {
            for (const unsigned char first : {'-', '_'}) table.allow(first, c);
        }
    }
    const struct {
        unsigned char first;
        std::string_view next;
    } letters[] = {{'a', "ksi"}, {'p', "aw"}, {'s', "s"}, {'b', "e"}, {'m', "y"}, {'d', "o"}};
    for (const auto& [first, next] : letters) {
        table.allowLetters(first, next);
        table.allowLetters(static_cast<unsigned char>(first - 32), next);
    }
    const struct {
        unsigned char first;
        unsigned char next;
    } bytes[] = {{0xE5, 0xAF}, {0xE5, 0x8F}, {0xE5, 0x87}, {0xE4, 0xBB}, {0xE7, 0xA7}, {0xEF, 0xBC}, {0xEF, 0xAC},
                 {0xC3, 0x9F}, {0xC4, 0xB0}, {0xC4, 0xB1},
                 {0xC5, 0xBF}, {0xC5, 0x89}, {0xC7, 0xB0}, {0xE1, 0xBA}, {0xE2, 0x84}};
    for (const auto& [first, next] : bytes) table.allow(first, next);
    return table;
}();

// For each byte: 0 when no test begins with it, 1 when one may begin anywhere, 2 when every test
// that begins with it needs a word start (a, s, b, m and d in either case).
constexpr std::array<unsigned char, 256> starts = [] {
    std::array<unsigned char, 256> table{};
    constexpr std::array<unsigned char, 18> anywhere = {'=', ':', '-', '_', 'j', 'J', 'p', 'P', 0xE4,
                                                        0xE5, 0xE7, 0xC3, 0xC4, 0xC5, 0xC7, 0xE1, 0xE2, 0xEF};
    for (const unsigned char c : anywhere) table[c] = 1;
    for (const unsigned char c : {'a', 's', 'b', 'm', 'd'}) table[c] = table[c - 32] = 2;
    return table;
}();

// The tests that begin with the byte at `at`, once `follows` and `starts` let one begin there.
bool testsPassAt(std::string_view text, std::size_t at) {
    const std::size_t size = text.size();
    const unsigned char c = byteAt(text, at);
    switch (c) {
    case '=':
        return nameBefore(text, at);
    case ':':
        return nameBefore(text, at) || linkAt(text, at) || afterColonAt(text, at);
    case '-':
        return keywordAt(text, at) || vendorTokenAt(text, at) || serviceTokenAt(text, at) || markedAt(text, at) ||
               (standsAt(text, at, "-u") && at + 2 < size && (text[at + 2] == ' ' || text[at + 2] == '\t' || text[at + 2] == '=')) ||
               standsAt(text, at, "--user");
    case '_':
        return vendorTokenAt(text, at) || serviceTokenAt(text, at);
    case 'a':
    case 'A':
        return keyAt(text, at);
    case 'j':
    case 'J':
        return webTokenAt(text, at);
    case 0xEF:  // "：", or a Latin ligature
        return (at + 2 < size && byteAt(text, at + 1) == 0xBC && byteAt(text, at + 2) == 0x9A && nameBefore(text, at)) ||
               foldsToASCIIAt(text, at);
    case 0xC3:
    case 0xC4:
    case 0xC5:
    case 0xC7:
    case 0xE1:
    case 0xE2:
        return foldsToASCIIAt(text, at);
    default:  // p, s, b, m, d and the first byte of 密, 口, 令, 秘, 私 and 凭
        return keywordAt(text, at);
    }
}

// Whether a test that begins at `at` passes: the two table lookups here rule out almost every
// position.
inline bool passesAt(std::string_view text, std::size_t at) {
    const unsigned char c = byteAt(text, at);
    if (!follows.allows(c, at + 1 < text.size() ? byteAt(text, at + 1) : 0)) return false;
    if (starts[c] == 2 && ruledOutAsWordStart(text, at)) return false;
    return testsPassAt(text, at);
}

#if defined(__SSE2__)
// One bit for each of the 16 bytes from `at` where passesAt has more to check than `starts`: a
// byte of kind 1, or of kind 2 after no ASCII word byte. Only those positions are tested, so the
// answer is the byte by byte one. A log is mostly letters, of which few begin a word with one of
// these, and 16 of them are sorted out in a few dozen instructions.
unsigned candidatesAt(std::string_view text, std::size_t at) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + at));
    const __m128i before = _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_cvtsi32_si128(at > 0 ? byteAt(text, at - 1) : 0));
    const auto is = [](__m128i values, unsigned char c) { return _mm_cmpeq_epi8(values, _mm_set1_epi8(static_cast<char>(c))); };
    // Bytes within [low, high]: their distance from `low` is at most high - low, unsigned.
    const auto within = [](__m128i values, unsigned char low, unsigned char high) {
        const __m128i distance = _mm_sub_epi8(values, _mm_set1_epi8(static_cast<char>(low)));
        return _mm_cmpeq_epi8(_mm_min_epu8(distance, _mm_set1_epi8(static_cast<char>(high - low))), distance);
    };
    // Setting 0x20 lowers an ASCII letter and turns no other byte into one.
    const __m128i lowered = _mm_or_si128(bytes, _mm_set1_epi8(0x20));
    const __m128i loweredBefore = _mm_or_si128(before, _mm_set1_epi8(0x20));
    const __m128i wordBefore =
        _mm_or_si128(_mm_or_si128(within(loweredBefore, 'a', 'z'), within(before, '0', '9')), is(before, '_'));
    __m128i atWordStart = is(lowered, 'a');
    for (const unsigned char c : {'s', 'b', 'm', 'd'}) atWordStart = _mm_or_si128(atWordStart, is(lowered, c));
    __m128i anywhere = _mm_or_si128(is(lowered, 'p'), is(lowered, 'j'));
    constexpr unsigned char others[] = {'=', ':', '-', '_', 0xE4, 0xE5, 0xE7, 0xC3, 0xC4, 0xC5, 0xC7, 0xE1, 0xE2, 0xEF};
    for (const unsigned char c : others) {
        anywhere = _mm_or_si128(anywhere, is(bytes, c));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(anywhere, _mm_andnot_si128(wordBefore, atWordStart))));
}
#endif

// Whether a test passes at one of the positions from `block` whose bits are set.
bool passesAtAny(std::string_view text, std::size_t block, std::uint32_t bits) {
    for (; bits != 0; bits &= bits - 1) {
        if (passesAt(text, block + static_cast<std::size_t>(std::countr_zero(bits)))) return true;
    }
    return false;
}

#if defined(__x86_64__)
// The block test for 32 bytes at once where the processor has AVX2; the program is built for any
// x86-64, so only the functions marked so use it. It looks up the two half bytes of each byte in
// tables of 16 (vpshufb) and takes the classes both lookups give. Every class is a product (its
// bytes are those whose high half is one of some values and whose low half one of others), so
// the lookups class each byte exactly, in a fraction of the comparisons above. The letters are
// tested with the two bytes after them, the first three letters of every keyword or key that the
// tests look for at them, which rules out nearly all of them.
// Each table twice over, as vpshufb looks up each 16-byte half of a register in its own half.
struct HalfByteClasses {
    std::array<unsigned char, 32> high{}, low{};
};

struct HalfByteClass {
    unsigned char bits;
    std::string_view highs, lows;  // hexadecimal digits
};

constexpr HalfByteClasses halfByteClasses(std::initializer_list<HalfByteClass> classes) {
    const auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    HalfByteClasses tables;
    for (const HalfByteClass& each : classes) {
        for (const int half : {0, 16}) {
            for (const char c : each.highs) tables.high[half + digit(c)] |= each.bits;
            for (const char c : each.lows) tables.low[half + digit(c)] |= each.bits;
        }
    }
    return tables;
}

// The bytes that begin a test anywhere but p and P (the low five bits), and the ASCII word bytes
// ("_" shares its bit): 0x01 "-" and "=", 0x02 ":", "J" and "j", 0x04 "_", 0x08 the lead bytes
// C3, C4, C5, C7 and 0x10 E1, E2, E5, EF; 0x20 digits, 0x40 and 0x80 letters.
constexpr unsigned char signBits = 0x1F, wordBits = 0xE4;
constexpr HalfByteClasses signs = halfByteClasses({{0x01, "23", "d"},
                                                   {0x02, "346", "a"},
                                                   {0x04, "5", "f"},
                                                   {0x08, "c", "3457"},
                                                   {0x10, "e", "125f"},
                                                   {0x20, "3", "0123456789"},
                                                   {0x40, "46", "123456789abcdef"},
                                                   {0x80, "57", "0123456789a"}});
// The letters that begin a test, with the two letters after them: a (0x01 k or s, then i; 0x02
// i, then z), p (0x04 a, then s; 0x08 w, then d), s (0x10 s, h), b (0x20 e, a), m (0x40 y, s)
// and d (0x80 o, c), in either case. All but p need a word start. The one class that is no
// product, k or s, is taken with c and a few signs: more candidates, never fewer.
constexpr unsigned char anywherePrefixBits = 0x0C, wordStartPrefixBits = 0xF3;
constexpr HalfByteClasses firstLetters =
    halfByteClasses({{0x03, "46", "1"}, {0x0C, "57", "0"}, {0x10, "57", "3"}, {0x20, "46", "2"}, {0x40, "46", "d"}, {0x80, "46", "4"}});
constexpr HalfByteClasses nextLetters = halfByteClasses({{0x01, "4567", "3b"},
                                                         {0x02, "46", "9"},
                                                         {0x04, "46", "1"},
                                                         {0x08, "57", "7"},
                                                         {0x10, "57", "3"},
                                                         {0x20, "46", "5"},
                                                         {0x40, "57", "9"},
                                                         {0x80, "46", "f"}});
constexpr HalfByteClasses thirdLetters = halfByteClasses({{0x01, "46", "9"},
                                                          {0x02, "57", "a"},
                                                          {0x04, "57", "3"},
                                                          {0x08, "46", "4"},
                                                          {0x10, "46", "8"},
                                                          {0x20, "46", "1"},
                                                          {0x40, "57", "3"},
                                                          {0x80, "46", "3"}});

// The openings of the later forms (laterFormAt), three bytes each, as the letters above: 0x01
// "sec"; 0x02 S or A and G, K or C, and Q and "~"; 0x04 h and v or o; 0x08 "ya2", "v1." and
// "1//"; 0x10 令, 秘 and 私 (their lead bytes begin most Chinese characters, which is why the
// signs above leave them out); 0x20 M, N or O and any two (at a word start); 0x40 "b3B"
// and "dap" (at a word start); 0x80 "|". Where a class is no product, it takes more.
constexpr unsigned char laterAnywhereBits = 0x9F, laterWordStartBits = 0x60;
constexpr std::string_view anyHalf = "0123456789abcdef";
constexpr HalfByteClasses laterFirst = halfByteClasses(
    {{0x01, "57", "3"}, {0x02, "457", "13"}, {0x04, "46", "8"}, {0x08, "357", "169"}, {0x10, "e", "47"}, {0x20, "4", "def"},
     {0x40, "46", "24"}, {0x80, "7", "c"}});
constexpr HalfByteClasses laterNext = halfByteClasses({{0x01, "46", "5"},
                                                       {0x02, "47", "37be"},
                                                       {0x04, "4567", "6f"},
                                                       {0x08, "2346", "1f"},
                                                       {0x10, "ab", "7b"},
                                                       {0x20, anyHalf, anyHalf},
                                                       {0x40, "346", "13"},
                                                       {0x80, anyHalf, anyHalf}});
constexpr HalfByteClasses laterThird = halfByteClasses({{0x01, "46", "3"},
                                                        {0x02, anyHalf, anyHalf},
                                                        {0x04, "4567", "23f"},
                                                        {0x08, "23", "2ef"},
                                                        {0x10, "89a", "148"},
                                                        {0x20, anyHalf, anyHalf},
                                                        {0x40, "457", "02"},
                                                        {0x80, anyHalf, anyHalf}});

// A lambda would not take the target: these are functions of their own.
__attribute__((target("avx2"))) __m256i tableOf(const std::array<unsigned char, 32>& values) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values.data()));
}

__attribute__((target("avx2"))) __m256i classesOf(__m256i bytes, const HalfByteClasses& classes) {
    const __m256i halfMask = _mm256_set1_epi8(0x0F);
    const __m256i low = _mm256_and_si256(bytes, halfMask);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), halfMask);
    return _mm256_and_si256(_mm256_shuffle_epi8(tableOf(classes.high), high), _mm256_shuffle_epi8(tableOf(classes.low), low));
}

// One bit for each byte whose classes hold one of `bits`.
__attribute__((target("avx2"))) std::uint32_t having(__m256i classes, unsigned char bits) {
    const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(static_cast<char>(bits))), _mm256_setzero_si256());
    return ~static_cast<std::uint32_t>(_mm256_movemask_epi8(none));
}

// The candidates among the 32 bytes from `block`, of which 34 can be read. `wordBytes` holds one
// bit for each ASCII word byte of the 32 bytes before (the last of them is all that is read) and
// is left holding those of these 32.
// `later` is left holding the candidates of laterFormAt.
__attribute__((target("avx2"), always_inline)) inline std::uint32_t candidatesIn32(const char* block, std::uint32_t& wordBytes,
                                                                                std::uint32_t& later) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 1));
    const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 2));
    const __m256i classes = classesOf(bytes, signs);
    const __m256i letters = _mm256_and_si256(classesOf(bytes, firstLetters), classesOf(next, nextLetters));
    const __m256i prefixes = _mm256_and_si256(letters, classesOf(third, thirdLetters));
    const std::uint32_t words = having(classes, wordBits);
    const std::uint32_t afterWordByte = words << 1 | wordBytes >> 31;
    wordBytes = words;
    const __m256i openings = _mm256_and_si256(_mm256_and_si256(classesOf(bytes, laterFirst), classesOf(next, laterNext)),
                                              classesOf(third, laterThird));
    later = having(openings, laterAnywhereBits) | (having(openings, laterWordStartBits) & ~afterWordByte);
    return having(classes, signBits) | having(prefixes, anywherePrefixBits) | (having(prefixes, wordStartPrefixBits) & ~afterWordByte);
}

__attribute__((target("avx2"))) bool quickTestAVX2(std::string_view text) {
    const std::size_t size = text.size();
    std::uint32_t wordBytes = 0;
    // The last bytes are read from a copy followed by zeros: a zero begins no test and follows no
    // letter, as the text's end does for `follows`.
    char rest[34];
    for (std::size_t at = 0; at < size; at += 32) {
        const char* block = text.data() + at;
        if (size - at <= 33) {
            std::memset(rest, 0, sizeof rest);
            std::memcpy(rest, block, size - at);
            block = rest;
        }
        std::uint32_t later = 0;
        if (passesAtAny(text, at, candidatesIn32(block, wordBytes, later))) return true;
        for (; later != 0; later &= later - 1) {
            if (laterFormAt(text, at + static_cast<std::size_t>(std::countr_zero(later)))) return true;
        }
    }
    return false;
}
#endif

bool laterFormIn(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (laterFormAt(text, at)) return true;
    }
    return false;
}

bool keywordOrSignIn(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t at = 0;
#if defined(__SSE2__)
    if (size >= 16) {
        for (; size - at >= 16; at += 16) {
            if (passesAtAny(text, at, candidatesAt(text, at))) return true;
        }
        // The last 16 bytes, without the ones already looked at.
        return at < size && passesAtAny(text, size - 16, candidatesAt(text, size - 16) & (~0u << (at - (size - 16))));
    }
#endif
    for (; at < size; ++at) {
        if (starts[byteAt(text, at)] != 0 && passesAt(text, at)) return true;
    }
    return false;
}

bool quickTest(std::string_view text) {
#if defined(__x86_64__)
    if (hasAVX2()) return quickTestAVX2(text);
#endif
    return keywordOrSignIn(text) || laterFormIn(text);
}

// ---- Folding ----
//
// The linear engine folds case one character to one (ſ is s, the Kelvin sign k), but not ß to
// "ss" or a ligature to its letters, and its word boundary sees ſ as no letter. A pair of
// letters in a form's literal text is also matched by the one character that folds to it, and a
// form at a word start may also begin with ſ (for s) or ß (for ss).

struct Ligature {
    std::string_view letters, spellings;  // spellings: an alternation of the characters
};
constexpr Ligature ligatures[] = {{"ss", "ß|ẞ"}, {"st", "ﬆ|ﬅ"}, {"ff", "ﬀ"}, {"fi", "ﬁ"}, {"fl", "ﬂ"}};

bool isASCIILetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The end of the syntax element at `at` that is not literal text: an escape, a class (classes
// nest: [[a-z]&&[^x]]), a group's opening with its flags or name, or a counted repetition.
std::size_t syntaxEnd(std::string_view pattern, std::size_t at) {
    const char c = pattern[at];
    if (c == '\\') {
        if (at + 1 < pattern.size() && (pattern[at + 1] == 'p' || pattern[at + 1] == 'P') && at + 2 < pattern.size() &&
            pattern[at + 2] == '{') {
            return pattern.find('}', at) + 1;
        }
        return std::min(pattern.size(), at + 2);
    }
    if (c == '[') {
        int depth = 0;
        for (std::size_t index = at; index < pattern.size(); ++index) {
            if (pattern[index] == '\\') {
                ++index;
            } else if (pattern[index] == '[') {
                ++depth;
            } else if (pattern[index] == ']' && --depth == 0) {
                return index + 1;
            }
        }
        return pattern.size();
    }
    if (c == '(' && at + 1 < pattern.size() && pattern[at + 1] == '?') {
        const std::size_t end = pattern.find_first_of(":)>", at);
        return end == std::string_view::npos ? pattern.size() : end + 1;
    }
    if (c == '{') return pattern.find('}', at) + 1;
    return at + 1;
}

bool quantifierAt(std::string_view pattern, std::size_t at) {
    return at < pattern.size() && (pattern[at] == '*' || pattern[at] == '+' || pattern[at] == '?' || pattern[at] == '{');
}

// The pattern without the literal `prefix` it begins with, directly or in every alternative of
// a leading group that has it; nullopt when no way into the pattern begins with it.
std::optional<std::string> without(std::string_view pattern, std::string_view prefix) {
    const auto startsWith = [&](std::string_view text) {
        if (text.size() <= prefix.size() || quantifierAt(text, prefix.size())) return false;
        for (std::size_t index = 0; index < prefix.size(); ++index) {
            if (lowerASCII(static_cast<unsigned char>(text[index])) != static_cast<unsigned char>(prefix[index])) return false;
        }
        return true;
    };
    if (startsWith(pattern)) return std::string(pattern.substr(prefix.size()));
    if (!pattern.starts_with("(?:")) return std::nullopt;
    // The alternatives of the leading group, split at its own "|".
    std::vector<std::string_view> alternatives;
    std::size_t start = 3, depth = 1, at = 3;
    while (at < pattern.size() && depth > 0) {
        const char c = pattern[at];
        if (c == '\\' || c == '[' || (c == '(' && at + 1 < pattern.size() && pattern[at + 1] == '?')) {
            if (c == '(') ++depth;
            at = syntaxEnd(pattern, at);
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
        if (c == '|' && depth == 1) {
            alternatives.push_back(pattern.substr(start, at - start));
            start = at + 1;
        }
        ++at;
    }
    if (at >= pattern.size()) return std::nullopt;
    alternatives.push_back(pattern.substr(start, at - start));
    std::string kept;
    for (const std::string_view alternative : alternatives) {
        if (!startsWith(alternative)) continue;
        if (!kept.empty()) kept += '|';
        kept += alternative.substr(prefix.size());
    }
    if (kept.empty()) return std::nullopt;
    return "(?:" + kept + ")" + std::string(pattern.substr(at + 1));
}

}  // namespace

std::string CredentialForms::foldedSpellings(std::string_view pattern) {
    std::string folded;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const char c = pattern[at];
        if (c == '\\' || c == '[' || c == '{' || (c == '(' && at + 1 < pattern.size() && pattern[at + 1] == '?')) {
            const std::size_t end = syntaxEnd(pattern, at);
            folded.append(pattern, at, end - at);
            at = end;
            continue;
        }
        if (isASCIILetter(c) && at + 1 < pattern.size() && isASCIILetter(pattern[at + 1]) && !quantifierAt(pattern, at + 2)) {
            const char pair[] = {static_cast<char>(lowerASCII(static_cast<unsigned char>(c))),
                                 static_cast<char>(lowerASCII(static_cast<unsigned char>(pattern[at + 1]))), 0};
            const auto ligature = std::find_if(std::begin(ligatures), std::end(ligatures),
                                               [&](const Ligature& each) { return each.letters == pair; });
            if (ligature != std::end(ligatures)) {
                folded += "(?:";
                folded.append(pattern, at, 2);
                folded += "|" + std::string(ligature->spellings) + ")";
                at += 2;
                continue;
            }
        }
        folded += c;
        ++at;
    }
    return folded;
}

std::span<const CredentialForms::Form> CredentialForms::all() { return forms; }

namespace {

// One form as an alternative of the whole pattern: its folded spellings, and, at a word start,
// also after ſ or ß standing for its first letters (no word start that the engine can see).
std::string alternativeOf(const CredentialForms::Form& form) {
    std::string text = CredentialForms::foldedSpellings(form.pattern);
    if (!form.wordStart) return text;
    text = "\\b(?:" + text + ")";
    if (const auto rest = without(form.pattern, "s")) text += "|(?-i:ſ)(?:" + CredentialForms::foldedSpellings(*rest) + ")";
    if (const auto rest = without(form.pattern, "ss")) text += "|(?-i:ß|ẞ)(?:" + CredentialForms::foldedSpellings(*rest) + ")";
    return text;
}

std::string alternation(bool screenedOnly, bool unscreenedOnly) {
    std::string text = "(?i)";
    for (const CredentialForms::Form& form : forms) {
        if ((screenedOnly && !form.screened) || (unscreenedOnly && form.screened)) continue;
        if (text.size() > 4) text += '|';
        text += alternativeOf(form);
    }
    return text;
}

// The forms that the byte test does not know, searched for as they are.
const Regex& searched() {
    static const Regex compiled(alternation(false, true));
    return compiled;
}

const CredentialForms::Form& formNamed(std::string_view name) {
    return *std::find_if(std::begin(forms), std::end(forms), [&](const CredentialForms::Form& form) { return form.name == name; });
}

// A match of the command-user form, with the character before the option that it takes in.
const Regex& commandUser() {
    static const Regex compiled("(?i)" + alternativeOf(formNamed("command user")));
    return compiled;
}

// A digit password's keyword and digits, and the whole form, which takes in what follows them.
const Regex& digitPassword() {
    static const Regex compiled("(?i)" + alternativeOf(formNamed("digit password")));
    return compiled;
}

const Regex& digitPasswordItself() {
    static const Regex compiled(R"((?:密码|口令)\s*\d+)");
    return compiled;
}

std::size_t characterLength(std::string_view text) {
    std::size_t length = 1;
    while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) ++length;
    return length;
}

}  // namespace

std::string CredentialForms::plainPattern() { return alternation(false, false); }

const Regex& CredentialForms::pattern() {
    // A linear engine reads the alternation once per text, whatever the number of forms.
    static const Regex compiled(plainPattern());
    return compiled;
}

bool CredentialForms::mayHold(std::string_view text) {
    static const bool someUnscreened =
        std::any_of(std::begin(forms), std::end(forms), [](const CredentialForms::Form& form) { return !form.screened; });
    return quickTest(text) || (someUnscreened && searched().contains(text));
}

std::string CredentialForms::masked(const Regex& pattern, std::string_view text, std::string_view placeholder) {
    if (&pattern != &CredentialForms::pattern()) {
        const std::optional<std::size_t> keep = pattern.groupNumber("keep");
        return pattern.replacingAll(
            text, [&](const RegexMatch& match) { return std::string(keep ? match.text(*keep) : "") + std::string(placeholder); },
            CredentialForms::passwordMask);
    }
    // The forms' pattern runs on the linear engine, whose searches always finish.
    std::string out;
    std::size_t copied = 0;
    const std::vector<RegexMatch> matches = pattern.allMatches(text);
    for (std::size_t index = 0; index < matches.size(); ++index) {
        const RegexMatch& match = matches[index];
        if (match.start() < copied) continue;  // within text given back and masked again
        std::string_view found = match.text();
        std::size_t start = match.start();
        const std::size_t end = match.end();
        // The character before a command's option stays.
        if (found.front() != '-' && commandUser().matchesEntirely(found)) start += characterLength(found);
        out.append(text, copied, start - copied);
        out += placeholder;
        copied = end;
        if ((found.starts_with("密码") || found.starts_with("口令")) && digitPassword().matchesEntirely(found)) {
            // What follows the digits is given back, and searched again up to the next match.
            const std::size_t digitsEnd = match.start() + digitPasswordItself().firstMatch(found)->end();
            const std::size_t next = index + 1 < matches.size() ? matches[index + 1].start() : text.size();
            const std::size_t until = std::max(next, end);
            out += masked(pattern, text.substr(digitsEnd, until - digitsEnd), placeholder);
            copied = until;
        }
    }
    if (copied == 0) return std::string(text);
    out.append(text, copied);
    return out;
}

}  // namespace brivel
