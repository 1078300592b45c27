/*
 * Drives the narration service through the files an agent would use: a JSON request named after
 * the service's token appears in the project folder, service() takes it and leaves either a WAV or
 * an error file there. When it cannot answer that way, service() throws and the run itself is
 * refused. The fixture gives each test new folders and a new service. Some tests speak with the
 * real synthesiser, others put a shell script in its place, and the last one goes through the
 * helper script that agents call.
 */
#include "BrivelCore/Studio/MemberSpeech.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/SpeechCommand.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/WaveFile.hpp"
#include "Support/Environment.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A project folder, the run's private folder and a temporary folder of their own for the
// synthesiser's work folders, so a test can see that none is left behind.
class Narration : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so base exists before the paths
    // built from it, and TMPDIR is set before the service is made. The folders must exist before
    // make, which returns null for a project folder that is absent.
    Narration()
        : base("brivel-speech-"),
          project(base.path() / "project"),
          temp(base.path() / "run"),
          scratch(base.path() / "tmp"),
          environment{{"TMPDIR", (base.path() / "tmp").string()}} {
        for (const auto& folder : {project, temp, scratch}) fs::create_directory(folder);
        speech = MemberSpeech::make(project, temp, true);
    }
    ~Narration() override { SpeechCommand::setProgram("/usr/bin/espeak-ng"); }

    fs::path request() const { return project / ("." + speech->token() + ".json"); }
    fs::path errorFile() const { return project / ("." + speech->token() + ".error"); }
    fs::path answer(int take) const { return project / (speech->token() + "-" + std::to_string(take) + ".wav"); }

    // Leaves a request and serves it; the error file's text, or "" when a WAV came back.
    std::string ask(const std::string& json) {
        Files::writeFileAtomically(request(), json);
        speech->service();
        // The request must be gone whether it was served or refused, or the next call would meet
        // it again.
        EXPECT_FALSE(fs::exists(request()));
        if (!fs::exists(errorFile())) return "";
        const std::string message = Files::readFile(errorFile());
        // Cleared so that the next answer can be told apart from this one. WAV files stay, so a
        // test must use a new take for each one it expects.
        fs::remove(errorFile());
        return message;
    }

    // An empty result means that nothing was thrown. Exceptions other than ClientError pass
    // through and fail the test.
    std::string refusal(const std::function<void()>& call) {
        try {
            call();
        } catch (const ClientError& error) {
            return error.what();
        }
        return "";
    }

    // Runs the brivel-say script while serving its requests, as a run's watch loop does.
    Process::Result say(std::vector<std::string> arguments) {
        // The script waits for an answer that this same thread has to give, so waiting for it at
        // once would hang. The loop serves requests until the script has ended; the wait then just
        // collects its result.
        Process::Launch launch(*speech->helper(), std::move(arguments));
        launch.error = Process::Output::capture(4096);
        Process script(std::move(launch));
        while (script.running()) {
            speech->service();
            std::this_thread::sleep_for(20ms);
        }
        return script.wait(Process::Clock::now() + 5s);
    }

    // A stand-in synthesiser: a shell script run with the synthesiser's arguments.
    void useProgram(const std::string& body) {
        // The file needs its execute bit, hence 0700. Each call replaces the script of the call
        // before.
        const fs::path program = base.path() / "fake-speech";
        Files::writeFileAtomically(program, "#!/bin/sh\n" + body, static_cast<fs::perms>(0700));
        SpeechCommand::setProgram(program);
    }

    // Destroyed in reverse order: the service goes first, then the environment is restored, and
    // the folder holding everything is removed last.
    TemporaryFolder base;
    fs::path project, temp, scratch;
    testing::ScopedEnvironment environment;
    std::unique_ptr<MemberSpeech> speech;
};

TEST_F(Narration, SpeaksRequestsWithTheRealSynthesiser) {
    ASSERT_TRUE(speech);
    speech->service();  // nothing asked: nothing happens
    EXPECT_EQ(speech->requests(), 0);

    // An unknown key is ignored and a null voice is the same as none.
    EXPECT_EQ(ask(R"({"text":"  你好，这是第一段旁白。 ","extra":true,"voice":null})"), "");
    const auto audio = WaveFile::read(Files::readFile(answer(1)));  // no take: segment 1
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->sampleRate, 22050);
    EXPECT_EQ(audio->channels, 1);
    // More than 11025 frames at 22050 a second, so over half a second of sound and not just a
    // valid header.
    EXPECT_GT(audio->frames, 22050 / 2);
    EXPECT_EQ(fs::status(answer(1)).permissions() & fs::perms::all, static_cast<fs::perms>(0600));

    // 90 and 360 are the slowest and fastest rates allowed. Takes need not follow one another: 7
    // comes straight after 1.
    EXPECT_EQ(ask(R"({"text":"Eddy","voice":"Eddy","rate":90,"take":7})"), "");
    EXPECT_TRUE(fs::exists(answer(7)));
    EXPECT_EQ(ask(R"({"text":"快","rate":360,"take":8,"voice":"Tingting"})"), "");
    EXPECT_EQ(speech->requests(), 3);
    EXPECT_TRUE(fs::is_empty(scratch));  // every work folder removed

    const std::string textRule = "请提供 1–400 字纯文本和 90–360 的语速。";
    // Most values lie just outside a limit: takes 0 and 1000000001, 401 characters, rates 89 and
    // 361. Wrong types, a missing text or a bad take give the format message; unusable text or
    // rate gives the text rule. Voice names must match in case.
    const std::vector<std::pair<std::string, std::string>> refused{
        {R"({"text":"x","take":0})", "请检查配音请求格式和段号。"},
        {R"({"text":"x","take":1000000001})", "请检查配音请求格式和段号。"},
        {R"({"text":5})", "请检查配音请求格式和段号。"},
        {R"({"voice":"Reed"})", "请检查配音请求格式和段号。"},
        {"[1]", "请检查配音请求格式和段号。"},
        {R"({"text":")" + std::string(401, 'a') + "\"}", textRule},
        {R"({"text":"  \n "})", textRule},
        {R"({"text":"a [[slnc 500]] b"})", textRule},
        {R"({"text":"x","rate":89})", textRule},
        {R"({"text":"x","rate":361})", textRule},
        {R"({"text":"x","voice":"reed"})", "可选声音为 Reed、Eddy、Tingting、Samantha。"},
    };
    for (const auto& [json, message] : refused) EXPECT_EQ(ask(json), message) << json;

    // The answer's name is taken: the agent hears it; with the error file taken too, the run does.
    Files::writeFileAtomically(answer(9), "old");
    EXPECT_EQ(ask(R"({"text":"again","take":9})"), "配音输出已存在或无法写入，请换段号。");
    // With the error file still unread the service has nowhere to put its message, so the same
    // text is thrown instead of written.
    Files::writeFileAtomically(errorFile(), "unread");
    Files::writeFileAtomically(request(), R"({"text":"again","take":9})");
    EXPECT_EQ(refusal([&] { speech->service(); }), "配音输出已存在或无法写入，请换段号。");
    EXPECT_EQ(Files::readFile(answer(9)), "old");
}

TEST_F(Narration, RequestFilesThatAreNotPlainAreLeftAlone) {
    const std::string rule = "配音请求必须是 8 KB 以内的普通文件。";
    // A valid request in itself, so the refusals below are due to the link and not to what it
    // says.
    Files::writeFileAtomically(project / "elsewhere.json", R"({"text":"x"})");
    fs::create_symlink(project / "elsewhere.json", request());
    EXPECT_EQ(refusal([&] { speech->service(); }), rule);
    EXPECT_TRUE(fs::is_symlink(request()));
    fs::remove(request());
    // A hard link looks like a regular file; what gives it away is its second name. Removing the
    // request leaves elsewhere.json in place.
    fs::create_hard_link(project / "elsewhere.json", request());
    EXPECT_EQ(refusal([&] { speech->service(); }), rule);
    fs::remove(request());
    // One byte over 8 × 1024 = 8192.
    Files::writeFileAtomically(request(), std::string(8193, ' '));
    EXPECT_EQ(refusal([&] { speech->service(); }), rule);
    EXPECT_TRUE(fs::exists(request()));
    fs::remove(request());

    // Every request found counts, refused ones too: the 80th is served, the 81st ends the run.
    while (speech->requests() < 79) ask("not json");
    EXPECT_EQ(ask(R"({"text":"x","take":0})"), "请检查配音请求格式和段号。");
    Files::writeFileAtomically(request(), R"({"text":"x"})");
    EXPECT_EQ(refusal([&] { speech->service(); }), "本轮本机配音已达 80 段。");
    EXPECT_TRUE(fs::exists(request()));
}

TEST_F(Narration, SynthesiserFailuresSilenceAndCancellation) {
    // Its arguments: ... -w <file> --stdin; the output path is the second to last.
    const std::string output = "eval out=\\${$(($# - 1))}\n";
    // A readable wave header followed by 2048 zero bytes. The file has to parse, or the answer
    // would be the message for no sound instead of the one for silence. Backslashes are doubled so
    // that the shell's printf receives them.
    useProgram(output + "printf 'RIFF\\044\\010\\000\\000WAVEfmt \\020\\000\\000\\000\\001\\000\\001\\000\\042\\126\\000\\000"
                        "\\104\\254\\000\\000\\002\\000\\020\\000data\\000\\010\\000\\000' > \"$out\"\n"
                        "head -c 2048 /dev/zero >> \"$out\"\n");
    EXPECT_EQ(ask(R"({"text":"静音"})"), "合成结果为静音，未交付。");
    // A failing exit and an unreadable file give the same message; a program that cannot be
    // started has another one.
    useProgram("exit 3\n");
    EXPECT_EQ(ask(R"({"text":"x"})"), "本机语音服务未返回声音，请检查中文系统声音。");
    useProgram(output + "printf 'not a wave' > \"$out\"\n");
    EXPECT_EQ(ask(R"({"text":"x"})"), "本机语音服务未返回声音，请检查中文系统声音。");
    SpeechCommand::setProgram(base.path() / "missing");
    EXPECT_EQ(ask(R"({"text":"x"})"), "本机语音服务未完成合成。");
    EXPECT_TRUE(fs::is_empty(scratch));

    // Cancelled while speaking: the synthesiser stops, its folder goes, nothing is answered.
    useProgram("exec sleep 30\n");
    Files::writeFileAtomically(request(), R"({"text":"x"})");
    std::stop_source stop;
    // service() blocks this thread while the synthesiser runs, so the stop has to come from
    // another one. The delay gives the script time to start, and the jthread joins when the test
    // ends.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(300ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(speech->service(nullptr, stop.get_token()), CancellationError);
    // Well below the script's 30 seconds of sleep, so the call ended because of the stop and did
    // not wait for the program.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(fs::exists(answer(1)));
    EXPECT_FALSE(fs::exists(errorFile()));
    EXPECT_TRUE(fs::is_empty(scratch));
}

TEST_F(Narration, AReplacedProjectFolderIsRefused) {
    // The path stays the same but now leads to another folder. The service has to notice this,
    // although a request is waiting in the folder it was made for.
    fs::rename(project, base.path() / "moved");
    fs::create_directory(project);
    Files::writeFileAtomically(base.path() / "moved" / ("." + speech->token() + ".json"), "not json");
    EXPECT_EQ(refusal([&] { speech->service(); }), "授权目录已变更。");

    // A project path that is itself a link gives no service at all, even when it leads to a real
    // folder; an absent one is treated alike.
    const fs::path link = base.path() / "link";
    fs::create_directory_symlink(project, link);
    EXPECT_FALSE(MemberSpeech::make(link, temp, true));
    EXPECT_FALSE(MemberSpeech::make(base.path() / "absent", temp, true));
}

TEST_F(Narration, TheScriptAsksAndCopiesTheAnswer) {
    ASSERT_TRUE(speech->helper());
    EXPECT_EQ(fs::status(*speech->helper()).permissions() & fs::perms::all, static_cast<fs::perms>(0700));
    const std::string instructions = speech->instructions();
    EXPECT_NE(instructions.find(" 用命令 \"" + speech->helper()->string() + "\" -v Reed -r 215 -o 旁白.wav"), std::string::npos);
    EXPECT_TRUE(instructions.starts_with("【本轮本机配音】需要旁白时用 Brivel 的离线合成"));

    // A request left half written by a stopped call does not block the next one.
    Files::writeFileAtomically(project / ("." + speech->token() + ".tmp"), "{\"te");
    // Outside the project, so the script has to copy the answer there. The project must then be
    // empty: request, WAV and the half-written file all gone.
    const fs::path output = base.path() / "旁白.wav";
    const Process::Result result = say({"-v", "Samantha", "-r", "200", "-o", output.string(), "hello there"});
    EXPECT_TRUE(result.succeeded()) << result.error;
    ASSERT_TRUE(fs::exists(output));
    EXPECT_TRUE(WaveFile::read(Files::readFile(output)));
    EXPECT_EQ(speech->requests(), 1);
    for (const auto& entry : fs::directory_iterator(project)) ADD_FAILURE() << "left behind: " << entry.path();

    // An existing output, and an error the service answered.
    EXPECT_EQ(Process::run(*speech->helper(), {"-o", output.string(), "x"}).status, 2);
    // Options may follow the text. The script passes the rate of 10 on, and it is the service that
    // refuses it.
    const Process::Result answered = say({"-o", (base.path() / "b.wav").string(), "x", "-r", "10"});
    EXPECT_EQ(answered.status, 1);
    EXPECT_NE(answered.error.find("请提供 1–400 字纯文本和 90–360 的语速。"), std::string::npos);

    // Without shell commands there is no script, and the prompt says how to write a request.
    const auto plain = MemberSpeech::make(project, temp / "none", false);
    ASSERT_TRUE(plain);
    // The false passed to make rules out the script. The run folder named there was never created,
    // and the service is made all the same.
    EXPECT_FALSE(plain->helper());
    EXPECT_NE(plain->instructions().find(" 在当前项目根目录写 ." + plain->token() + ".json，内容如 {\"text\":\"解说\""),
              std::string::npos);
    EXPECT_TRUE(plain->instructions().ends_with("换段递增 take，用同一请求文件，勿覆盖未处理请求。"));
}

}  // namespace
}  // namespace brivel
