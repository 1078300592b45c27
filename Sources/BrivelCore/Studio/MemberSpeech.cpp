/*
 * Turns request files in a project folder into spoken WAV files. make opens the folder and may
 * write a script that files the requests. service then takes one request at a time, has render run
 * the speech command in a temporary folder and check the sound, and lets publish place the WAV or
 * an error text beside it. The token set in the constructor is part of each request and answer
 * name, so both sides must spell those names alike. The folder descriptor is held for the object's
 * whole life, and publish compares it with the path before writing.
 */
#include "BrivelCore/Studio/MemberSpeech.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <system_error>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/SpeechCommand.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Foundation/WaveFile.hpp"

namespace brivel {

namespace {

using namespace std::chrono_literals;

constexpr std::int64_t requestLimit = 80;
constexpr std::size_t requestBytes = 8192;
// Matches the script, whose random take is randbelow(1000000000) + 1 and so runs from 1 to this
// value.
constexpr std::int64_t highestTake = 1'000'000'000;
constexpr std::int64_t longestFrames = 3'969'000;  // 180 s at 22050 Hz

const char* const formatError = "请检查配音请求格式和段号。";
const char* const noSound = "本机语音服务未返回声音，请检查中文系统声音。";

// The calling form of the system's speech command, for the agent; every call waits for the
// last, so at most one request of the run is pending.
constexpr std::string_view scriptBody = R"PY(import argparse, fcntl, json, os, secrets, sys, time

parser = argparse.ArgumentParser(prog="brivel-say")
parser.add_argument("-v", dest="voice", default="Reed")
parser.add_argument("-r", dest="rate", type=int, default=215)
parser.add_argument("-o", dest="output", required=True)
parser.add_argument("--file-format", dest="file_format", choices=["WAVE"])
parser.add_argument("--data-format", dest="data_format", choices=["LEI16@22050"])
parser.add_argument("text")
options = parser.parse_args()
if os.path.splitext(options.output)[1].lower() != ".wav" or os.path.lexists(options.output):
    parser.error("请使用新的 WAV 文件名")

lock = open(__file__, "rb")
fcntl.flock(lock, fcntl.LOCK_EX)
take = secrets.randbelow(1000000000) + 1
answer = os.path.join(root, token + "-" + str(take) + ".wav")
failure = os.path.join(root, "." + token + ".error")
pending = os.path.join(root, "." + token + ".tmp")
request = os.path.join(root, "." + token + ".json")

# Calls wait for each other on the lock, so a request half written now was left by a call that
# was stopped before it finished; it would block every later call.
try:
    os.unlink(pending)
except FileNotFoundError:
    pass
descriptor = os.open(pending, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
with os.fdopen(descriptor, "w", encoding="utf-8") as file:
    json.dump({"text": options.text, "rate": options.rate, "voice": options.voice, "take": take}, file,
              ensure_ascii=False)
os.replace(pending, request)

for _ in range(650):
    if os.path.lexists(failure):
        with open(failure, encoding="utf-8") as file:
            message = file.read()
        os.unlink(failure)
        sys.exit(message)
    if os.path.lexists(answer):
        with open(answer, "rb") as source:
            data = source.read()
        with open(options.output, "xb") as target:
            target.write(data)
        os.unlink(answer)
        sys.exit(0)
    time.sleep(0.05)
sys.exit("等待 Brivel 配音超时")
)PY";

std::optional<std::int64_t> integer(const Json& value) {
    if (!value.isNumber()) return std::nullopt;
    const std::string_view text = value.numberText();
    std::int64_t result = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
    // Both parsers must use up the whole text. "215" returns here, while "215.0" stops at the dot
    // and goes on to the second attempt.
    if (error == std::errc() && end == text.data() + text.size()) return result;
    // A whole number written with a fraction or an exponent (215.0, 2.15e2) is still one.
    double number = 0;
    const auto [doubleEnd, doubleError] = std::from_chars(text.data(), text.data() + text.size(), number);
    // Up to 9e15, just under 2^53, a double holds every whole number exactly, so the cast below
    // loses nothing. 2.5 is refused because truncation gives 2.
    if (doubleError != std::errc() || doubleEnd != text.data() + text.size() || std::trunc(number) != number ||
        std::abs(number) > 9e15) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

// Accepts the short or the full name for Reed and Eddy and gives back the full one; the other two
// names pass unchanged. An unknown voice gives none, which render reports, rather than falling
// back to Reed.
std::optional<std::string> mappedVoice(const std::optional<std::string>& voice) {
    const std::string reed = "Reed (Chinese (China mainland))", eddy = "Eddy (Chinese (China mainland))";
    if (!voice || *voice == "Reed" || *voice == reed) return reed;
    if (*voice == "Eddy" || *voice == eddy) return eddy;
    if (*voice == "Tingting" || *voice == "Samantha") return *voice;
    return std::nullopt;
}

// Device and inode together identify a file, so this shows whether two looks at a name met the
// same entry.
bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

std::optional<MemberSpeech::Request> MemberSpeech::Request::reading(std::string_view bytes) {
    Json json;
    try {
        json = Json::parse(bytes);
    } catch (const std::exception&) {
        return std::nullopt;  // not JSON, so not a request
    }
    if (!json.isObject()) return std::nullopt;
    const JsonObject& object = json.objectValue();
    const auto present = [&](std::string_view key) -> const Json* {
        const Json* value = object.find(key);
        return value && !value->isNull() ? value : nullptr;
    };
    Request request;
    const Json* text = present("text");
    if (!text || !text->isString()) return std::nullopt;
    request.text = text->stringValue();
    if (const Json* voice = present("voice")) {
        if (!voice->isString()) return std::nullopt;
        request.voice = voice->stringValue();
    }
    // An absent key leaves its field empty, but a key whose value is not a whole number refuses
    // the request, so a mistyped rate is never replaced by the default.
    for (const auto& [key, field] : {std::pair{"rate", &request.rate}, std::pair{"take", &request.take}}) {
        if (const Json* value = present(key)) {
            *field = integer(*value);
            if (!*field) return std::nullopt;
        }
    }
    // Only the take is range-checked here, as it becomes part of a file name; the rate's limits
    // are checked in render.
    if (request.take && (*request.take < 1 || *request.take > highestTake)) return std::nullopt;
    return request;
}

// A new UUID for each object keeps the files of different runs apart within one folder.
MemberSpeech::MemberSpeech(std::filesystem::path root, FileDescriptor directory)
    : directory_(std::move(directory)), root_(std::move(root)), token_("BrivelVoice-" + UUID().text()) {}

std::unique_ptr<MemberSpeech> MemberSpeech::make(const std::filesystem::path& root, const std::filesystem::path& temp,
                                                 bool runsCommands) {
    FileDescriptor directory(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory) return nullptr;
    std::unique_ptr<MemberSpeech> speech(new MemberSpeech(root, std::move(directory)));
    if (runsCommands) {
        const std::filesystem::path script = temp / "brivel-say";
        // The values are written as a JSON array, which Python reads as a list of two strings and
        // unpacks; the JSON quoting takes care of quotes and backslashes in the path. The -I
        // option makes Python ignore its environment variables and the user's own packages.
        const std::string head = "#!/usr/bin/python3 -I\nroot, token = " +
                                 Json(Json::Array{Json(root.string()), Json(speech->token_)}).write(JsonStyle::serializer) +
                                 "\n";
        try {
            Files::writeFileAtomically(script, head + std::string(scriptBody), static_cast<std::filesystem::perms>(0700));
            // Set only after the write succeeded, since instructions names the script whenever
            // this is filled.
            speech->helper_ = script;
        } catch (const std::exception&) {
            // Without the script the agent writes its requests itself; the prompt says how.
        }
    }
    return speech;
}

std::string MemberSpeech::instructions() const {
    std::string text =
        "【本轮本机配音】需要旁白时用 Brivel 的离线合成，默认普通话，仅输入朗读文本。每段最多 400 字，语速 90–360，限 80 "
        "段。逐段等待，校验后再混音。不要交付空音轨或让用户运行脚本。";
    // The two branches describe two ways to the same service: the script files the request itself,
    // or the agent writes the file by hand. The file names in the second branch must agree with
    // those in service and publish.
    if (helper_) {
        text += " 用命令 \"" + helper_->string() +
                "\" -v Reed -r 215 -o 旁白.wav '这里是解说'（环境变量 BRIVEL_SAY，兼容 say 的 22050Hz 单声道 WAV，支持 "
                "Reed、Tingting、Eddy、Samantha）。已有脚本的 /usr/bin/say 请改用此命令，保留沙箱。";
    } else {
        text += " 在当前项目根目录写 ." + token_ + R"(.json，内容如 {"text":"解说","rate":215,"voice":"Reed","take":1}。等待同目录 )" +
                token_ + "-1.wav，失败看 ." + token_ + ".error。换段递增 take，用同一请求文件，勿覆盖未处理请求。";
    }
    return text;
}

void MemberSpeech::service(const Progress* progress, const Cancellation& cancellation) {
    const std::string name = "." + token_ + ".json";
    struct stat seen {};
    if (::fstatat(directory_.get(), name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return;  // no request
    if (requests_ >= requestLimit) throw ClientError("本轮本机配音已达 80 段。");
    // Counted before the checks, so a refused request also uses up one of the 80.
    ++requests_;
    // A link count other than one means the file also goes by another name.
    if (!S_ISREG(seen.st_mode) || seen.st_nlink != 1 || seen.st_size > static_cast<off_t>(requestBytes)) {
        throw ClientError("配音请求必须是 8 KB 以内的普通文件。");
    }
    // O_NONBLOCK keeps the open from hanging should the name have become a pipe since the look
    // above.
    FileDescriptor file(::openat(directory_.get(), name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!file) throw ClientError("无法打开本轮配音请求。");
    struct stat opened {};
    // Confirms that the opened file is the one examined before. The removal comes last in the
    // chain, so a file that fails a check stays where it is. Once the name is gone the descriptor
    // still reads the content, and the agent can file its next request under the same name.
    if (::fstat(file.get(), &opened) != 0 || !sameEntry(seen, opened) || opened.st_nlink != 1 || !S_ISREG(opened.st_mode) ||
        ::unlinkat(directory_.get(), name.c_str(), 0) != 0) {
        throw ClientError("配音请求已改变。");
    }

    std::string answer;
    std::string answerName;
    // The request is consumed by now, so from here a failure is answered with an error file
    // instead of being thrown; otherwise the agent would wait for nothing.
    try {
        // One byte of room beyond the limit shows a file that grew after the size check: 8193
        // bytes read means too large.
        std::string bytes(requestBytes + 1, '\0');
        std::size_t filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(file.get(), bytes.data() + filled, bytes.size() - filled);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw std::system_error(errno, std::generic_category(), "read");
            if (got == 0) break;
            filled += static_cast<std::size_t>(got);
        }
        bytes.resize(filled);
        const auto request = bytes.size() > requestBytes ? std::nullopt : Request::reading(bytes);
        if (!request) throw ClientError(formatError);
        if (progress && *progress) {
            (*progress)({AgentStep(AgentStep::Kind::tool, "本机合成旁白 · 第 " + std::to_string(requests_) + " 段")});
        }
        std::string wave = render(*request, cancellation);
        checkCancellation(cancellation);
        // If this take already has an answer, publish throws and the agent gets that message as
        // its error file. Take 3 therefore cannot be spoken again while its WAV still stands.
        publish(wave, token_ + "-" + std::to_string(request->take.value_or(1)) + ".wav");
        return;
    } catch (const CancellationError&) {
        throw;  // a cancelled run is not answered
    } catch (const ClientError& error) {
        answer = error.what();
    } catch (const std::exception&) {
        answer = "本机语音服务未完成合成。";
    }
    // Outside the try block, so a failure to write even the error text reaches the caller.
    publish(answer, "." + token_ + ".error");
}

std::string MemberSpeech::render(const Request& request, const Cancellation& cancellation) {
    const std::string text = Text::trimmed(request.text);
    const std::int64_t rate = request.rate.value_or(215);
    // The limits on bytes and characters work together: 400 Chinese characters of three UTF-8
    // bytes each make 1200 bytes, well within 4096, so the character count usually decides. Double
    // square brackets and NUL bytes are refused as not being plain text.
    if (rate < 90 || rate > 360 || text.empty() || text.size() > 4096 || Text::characterCount(text) > 400 ||
        text.find("[[") != std::string::npos || text.find("]]") != std::string::npos ||
        text.find('\0') != std::string::npos) {
        throw ClientError("请提供 1–400 字纯文本和 90–360 的语速。");
    }
    const auto voice = mappedVoice(request.voice);
    if (!voice) throw ClientError("可选声音为 Reed、Eddy、Tingting、Samantha。");

    const TemporaryFolder folder("brivel-voice-");  // removed on every way out
    const std::filesystem::path output = folder.path() / "voice.wav";
    Process::Launch launch(SpeechCommand::program(), SpeechCommand::arguments(*voice, static_cast<int>(rate), output));
    launch.folder = folder.path();
    // The synthesiser's sound library makes a runtime folder of its own in the temporary folder
    // (and links it from the user's home) even when it only writes a file: both are kept inside
    // the work folder, so nothing outlives the request.
    Process::Environment environment = Process::currentEnvironment();
    environment["TMPDIR"] = folder.path().string();
    environment["PULSE_RUNTIME_PATH"] = (folder.path() / "audio").string();
    launch.environment = std::move(environment);
    // The text travels by standard input rather than as an argument, so a leading dash cannot be
    // taken for an option.
    launch.input = Process::Input::bytes(text + "\n");
    Process speaking(std::move(launch));
    // Shorter than the script's own wait of 650 × 0.05 = 32.5 s, which leaves time for the timeout
    // message to reach a waiting call.
    const Process::Result result = speaking.wait(Process::Clock::now() + 25s, 40ms, cancellation);
    if (result.timedOut) throw ClientError("本机配音超时，请缩短单段。");
    if (!result.succeeded()) throw ClientError(noSound);

    std::string bytes;
    try {
        bytes = Files::readFile(output);
    } catch (const std::exception&) {
        throw ClientError(noSound);
    }
    const auto audio = WaveFile::read(bytes);
    // A successful exit is not enough: the file must have the rate and single channel that the
    // instructions promise.
    if (!audio || audio->sampleRate != 22050 || audio->channels != 1 || audio->frames < 1 || audio->frames > longestFrames) {
        throw ClientError(noSound);
    }
    // One sample beyond 0.005 in either direction is enough. A file of the right length whose
    // samples peak at 0.004 counts as silent.
    const bool loud = std::any_of(audio->samples.begin(), audio->samples.end(), [](float s) { return std::abs(s) > 0.005f; });
    if (!loud) throw ClientError("合成结果为静音，未交付。");
    return bytes;
}

void MemberSpeech::publish(std::string_view bytes, const std::string& name) const {
    struct stat held {}, now {};
    // The descriptor follows the folder if it is moved, while the path may by then lead to another
    // one. Both must still be the same folder, or the answer would land where nobody looks for it.
    if (::fstat(directory_.get(), &held) != 0 || ::fstatat(AT_FDCWD, root_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
        !sameEntry(held, now)) {
        throw ClientError("授权目录已变更。");
    }
    // The bytes go under a hidden name first and get the final name only when complete, because
    // the script reads an answer as soon as its name appears.
    const std::string temporary = ".brivel-" + UUID().text();
    FileDescriptor file(
        ::openat(directory_.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file) throw ClientError("不能在当前项目生成配音。");
    const auto removeTemporary = [&] {
        file = FileDescriptor();
        ::unlinkat(directory_.get(), temporary.c_str(), 0);  // gone already after a rename
    };
    try {
        std::size_t written = 0;
        while (written < bytes.size()) {
            // A write may take fewer bytes than offered, so the loop goes on from where it
            // stopped, and an interrupted call is simply repeated.
            const ssize_t count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
            if (count < 0 && errno == EINTR) continue;
            if (count < 0) throw std::system_error(errno, std::generic_category(), "write");
            written += static_cast<std::size_t>(count);
        }
        // Never over an answer that stands: the agent may not have taken it yet.
        if (::renameat2(directory_.get(), temporary.c_str(), directory_.get(), name.c_str(), RENAME_NOREPLACE) != 0) {
            throw ClientError("配音输出已存在或无法写入，请换段号。");
        }
    } catch (...) {
        removeTemporary();
        throw;
    }
    removeTemporary();
}

}  // namespace brivel
