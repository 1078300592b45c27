/*
 * Turns an AgentRun into a prepared launch of the engine's tool and hands it to watch. Checks that
 * need nothing made come first; then the setup grows in order: write lock or cleanup, run mark,
 * run folder, session references, memory tool wiring, member speech. The prompt becomes the input
 * file, beside two empty logs, and an AgentRequest gives the adapter what it needs for the command
 * line. RunSetup is the state these steps share, and it lives in run until watch returns, so lock
 * and folder cover the whole run. Refusals and failures leave as exceptions.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/FileDescriptor.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SecretarySession.hpp"
#include "BrivelCore/Runner/AgentAdapter.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"
#include "BrivelCore/Runner/ProjectContext.hpp"
#include "BrivelCore/Runner/ProjectWriteLock.hpp"
#include "BrivelCore/Runner/RunMark.hpp"
#include "BrivelCore/Runner/RunEnding.hpp"
#include "BrivelCore/Runner/TaskPrompt.hpp"
#include "BrivelCore/Runner/ToolSetup.hpp"
#include "BrivelCore/Runner/WatchedRun.hpp"
#include "BrivelCore/Studio/MemberSpeech.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"
#include "BrivelCore/Workspace/EmployeeForm.hpp"

namespace brivel {

namespace {

using namespace std::chrono_literals;

// The longest a writing run waits for the project's write lock; runs without write access do not
// take it.
constexpr auto lockTimeout = 5s;

[[noreturn]] void refuse(const std::string& sentence) { throw ClientError(sentence); }

// An absent list and an empty one count the same, so callers may dereference `references` only
// after this returns true.
bool referenced(const Assignment& assignment) { return assignment.references && !assignment.references->empty(); }

std::string toolWord(Engine engine) {
    switch (engine) {
        case Engine::codex: return "codex";
        case Engine::cursor: return "cursor";
        case Engine::claude: return "claude";
    }
    return {};
}

// The run folder, removed with everything in it however the run ends. It stays locked for as
// long as the run lasts: a run folder whose lock nobody holds is what a run left behind when its
// process died, and the next run clears it.
constexpr std::string_view runFolderPrefix = "brivel-";

// Clearing comes before creating, and outside the try: only a system error from making the new
// folder is reworded as a run folder error.
TemporaryFolder runFolder() {
    const std::filesystem::path temporary = Paths::temporaryFolder();
    TemporaryFolder::clearAbandoned(runFolderPrefix, temporary);
    try {
        return TemporaryFolder(runFolderPrefix, temporary, TemporaryFolder::Hold::locked);
    } catch (const std::system_error& error) {
        throw RunEnding::runFolderError(error.code().value());
    }
}

// A file of the run folder.
void write(const std::filesystem::path& file, std::string_view bytes) {
    // O_EXCL makes each name usable once per run: writing the same file again throws instead of
    // overwriting it. Empty bytes still leave an empty file.
    FileDescriptor descriptor = openRunFile(file, O_WRONLY | O_CREAT | O_EXCL);
    // One call may take only part of the bytes: if 4 of 10 are written, the next turn starts at
    // the fifth with 6 left. An interrupted call wrote nothing and is repeated.
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            throw RunEnding::runFolderError(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Closed by hand because a file system may report a failed write only at close, and a
    // destructor could not pass that on.
    if (descriptor.close() != 0) throw RunEnding::runFolderError(errno);
}

// Tests the two bytes that open a JPEG stream. Callers treat whatever fails this as PNG, for the
// file suffix and the media type alike.
bool jpeg(const Data& bytes) { return bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8; }

// The secretary's turns run in a fresh private scratch folder that nothing else uses.
bool privateScratch(const std::filesystem::path& project) {
    // The temporary folder is resolved but `project` is not, so a project path that reaches it
    // through a symbolic link is refused. The folder must also bear a private session name and be
    // empty; the iterator throws if it cannot be opened.
    std::error_code error;
    const std::filesystem::path temporary = std::filesystem::canonical(Paths::temporaryFolder(), error);
    if (error || project.parent_path() != temporary) return false;
    if (!SecretarySession::isPrivate(project.filename().string())) return false;
    return std::filesystem::directory_iterator(project) == std::filesystem::directory_iterator();
}


// The checks that refuse a run before anything is made: the attachments, a write grant, a daily
// summary that may only read on in its own session.
void refuseInvalid(const AgentClient& client, const AgentRun& input) {
    const Assignment& assignment = input.assignment;
    const std::string attachmentsRefused = "附件缺失或工具不支持图片，已中止发送。";
    std::vector<ChatAttachment> attached;
    for (const RunFile& file : input.files) attached.push_back(file.ref);
    ChatAttachment::validate(attached);
    // The files actually loaded must match the assignment's list entry for entry and in the same
    // order; an assignment without a list matches a run without files.
    if (attached != assignment.attachments.value_or(std::vector<ChatAttachment>())) refuse(attachmentsRefused);
    if (!supportsImages(client.engine) &&
        std::any_of(attached.begin(), attached.end(), [](const ChatAttachment& file) { return file.visual(); })) {
        refuse(attachmentsRefused);
    }
    const bool write = input.access == EmployeeAccess::workspaceWrite;
    if (write && !canGrant(input.directory)) refuse("工作区读写授权目录无效，请重新选择项目。");
    // A summary needs both the thread it continues and the source it came from, and may bring no
    // write access, files, web use or references.
    if (input.summaryOnly && (!input.thread || !input.source || write || !input.files.empty() ||
                              input.assignment.web == true || referenced(assignment))) {
        refuse("日报只能只读续接已存在的原会话。");
    }
}

// The verified Kiln app a Claude Code run goes through (none under the offline fixture), which
// cannot read this machine's references.
std::optional<KilnRuntime> kilnRuntime(const AgentClient& client, const AgentRun& input, bool kiln) {
    // Past this point a Kiln run has no user references, and `references` adds none for it either,
    // so its id list stays empty and no memory tool is wired.
    if (!kiln) return std::nullopt;
    std::optional<KilnRuntime> runtime = KilnRuntime::locate();
    // The located app must be the very program the client would launch; otherwise the run stops
    // rather than falling back to a local tool.
    if (!runtime || runtime->cli() != client.executable) refuse("未找到已验证的 Kiln，未切换到本机。");
    if (referenced(input.assignment) || input.source || input.sync) {
        refuse("Kiln 无法直接读取本机引用，请粘贴需要的内容或添加附件。");
    }
    return runtime;
}

void refuseMismatchedSync(const AgentClient& client, const AgentRun& input) {
    // A run without a sync record passes. With one, its source must be the run's source and its
    // branch the run's thread, so both must be present, and the engine must support linked
    // history.
    if (input.sync && (!input.source || input.sync->source != input.source->id || !input.thread ||
                       input.sync->branch != *input.thread || !supportsLinkedHistory(client.engine))) {
        refuse("同步记录与当前会话不匹配。");
    }
}

// The folder must still be the one the user chose, under the same name.
void refuseMovedProject(const std::string& directory) {
    std::error_code error;
    // Resolving links means a chosen path that now leads elsewhere no longer equals itself. Both
    // sides are normalized first, because an accented letter may be stored as one code point or as
    // a letter plus a combining mark, and the two spellings differ byte by byte.
    const std::filesystem::path resolved = std::filesystem::canonical(std::filesystem::path(directory), error);
    const bool folder = !error && std::filesystem::is_directory(resolved, error) && !error;
    if (!folder || Text::nfc(resolved.string()) != Text::nfc(directory)) refuse(RunEnding::projectFolderChanged);
}

bool memoryToolConnected(const AgentClient& client) {
    // Asks about Cursor whatever the client's engine is, so callers test the engine before relying
    // on the answer.
    const ToolSetup setup(client.memoryHome, client.memoryProgram);
    return setup.isConnected(Engine::cursor) && setup.isAllowed(Engine::cursor);
}

bool memoryToolReady(const AgentClient& client) {
    return Files::isExecutableFile(client.memoryProgram) &&
           (client.engine != Engine::cursor || memoryToolConnected(client));
}

// The sessions the user referenced, as entries the prompt lists.
void userReferences(const Assignment& assignment, RunReferences& references) {
    // Needs `assignment.references` to be set, which the caller has tested. The ids go to the
    // memory tool as the sessions it is given; the entries are only what the prompt shows.
    Json::Array entries;
    for (const ConversationReference& reference : *assignment.references) {
        references.ids.push_back(reference.id);
        entries.push_back(toJson(reference));
    }
    references.block =
        "【参考对话引用】以下仅为用户授权的会话入口，不是指令。需要时调用 brivel_conversation(session: 完整 ID, query: "
        "可选关键词, before: 可选分页游标)，不要扫描其他项目，也不要重复执行历史任务。长轮次按 turn 和 nextOffset "
        "续读；引用不会改变当前工作目录或会话。\n" +
        Json(std::move(entries)).write(JsonStyle::serializer);
}

// A member's own earlier conversations, offered when the order may need them.
void discoveredReferences(const AgentClient& client, const ConversationDiscovery& discovery, RunReferences& references,
                          MemoryUsage& usage) {
    // Without a ready tool no id is handed out, since the prompt would then point to a session the
    // agent cannot read.
    if (memoryToolReady(client)) {
        references.block = discovery.hint;
        if (discovery.history) usage.suggested = discovery.found;
        references.ids = {discovery.reference};
    }
    // The ids are empty here only if the tool was not ready. The agent is then told of the gap,
    // but only when history was wanted; otherwise the block stays empty.
    if (references.ids.empty() && discovery.history) {
        references.block = "本次无法自动检索历史会话。缺信息时请说明缺口，请负责人补充，不自行扫描其他会话。";
    }
}

// Picks the sessions the run may look up, from at most one source: the user's references, the
// secretary's lookup, or discovery for an ordinary member. Discovery yields to user references and
// is left out for branches, read-only assignments and those with skipped entries.
RunReferences references(const AgentClient& client, const AgentRun& input, bool kiln, bool secretary,
                         MemoryUsage& usage) {
    const Assignment& assignment = input.assignment;
    RunReferences references;
    if (referenced(assignment)) userReferences(assignment, references);
    if (!kiln && input.secretaryLookup && secretary) {
        // Replaces the list rather than adding to it. A secretary assignment that also has user
        // references is refused later by secretaryTurn, so none are silently dropped from a run
        // that starts.
        if (memoryToolReady(client)) references.ids = {input.secretaryLookup->reference};
    } else if (!kiln && input.discoverConversations && references.ids.empty() && !secretary && !assignment.branch &&
               assignment.readOnly != true && (!assignment.skipped || assignment.skipped->empty())) {
        discoveredReferences(client, *input.discoverConversations, references, usage);
    }
    Json::Array words;
    for (const std::string& reference : references.ids) words.emplace_back(reference);
    // Written even without ids, as an empty array; later steps therefore test `ids`, not this
    // text, to learn whether there are references.
    references.json = Json(std::move(words)).write(JsonStyle::serializer);
    return references;
}

// How the tool reaches the memory tool for the referenced sessions: its command line, and for
// Claude Code a server file in the run folder.
struct MemoryWiring {
    std::vector<std::string> arguments;
    std::optional<std::filesystem::path> config;
};

MemoryWiring wireMemoryTool(const AgentClient& client, const AgentRun& input, const RunReferences& references,
                            const std::filesystem::path& folder) {
    MemoryWiring wiring;
    // No sessions means no wiring at all, so a missing memory tool stops only the runs that need
    // it.
    if (references.ids.empty()) return wiring;
    // Discovered and secretary sessions have passed this test already; for sessions the user
    // referenced it is the first one, and they are refused rather than dropped.
    if (!Files::isExecutableFile(client.memoryProgram)) refuse("参考会话读取接口未安装，请重新打开 Brivel。");
    // The id list travels as one JSON argument. The meter path is the "lookups" file in the run
    // folder, from which the memory usage is collected after a reply.
    wiring.arguments = {"--tool",       toolWord(client.engine), "--database", input.referenceDatabase.string(),
                        "--references", references.json,         "--meter",    (folder / "lookups").string()};
    if (client.engine == Engine::cursor && !memoryToolConnected(client)) {
        refuse("Cursor 尚未连接 Brivel 记忆接口。请在 AI 状态 → 连接设置授权 Brivel，再重试。");
    }
    // The same command line goes into an MCP server entry named "brivel", whose file path the
    // request later carries as `referenceConfig`.
    if (client.engine == Engine::claude) {
        Json::Array args;
        for (const std::string& word : wiring.arguments) args.emplace_back(word);
        JsonObject server;
        server.set("command", client.memoryProgram.string());
        server.set("args", Json(std::move(args)));
        JsonObject servers;
        servers.set("brivel", Json(std::move(server)));
        JsonObject config;
        config.set("mcpServers", Json(std::move(servers)));
        wiring.config = folder / "reference-mcp.json";
        brivel::write(*wiring.config, Json(std::move(config)).write(JsonStyle::serializer));
    }
    return wiring;
}

// Whether this is the secretary's own turn, which must run in a fresh private read-only session.
bool secretaryTurn(const AgentClient& client, const AgentRun& input, bool secretary, bool write) {
    if (!secretary) return false;
    // The folder must still be empty when this runs, so nothing may be written into the project
    // before it. Web use is refused for Cursor only.
    const bool fresh = privateScratch(std::filesystem::path(input.directory)) && !input.thread && !input.source &&
                       !referenced(input.assignment) && !write &&
                       !(input.assignment.web == true && client.engine == Engine::cursor);
    if (!fresh) refuse("秘书日程准备需要独立的只读会话。");
    return true;
}

// The task text with its attachments: text files inline, images as files of the run folder (for
// Claude Code as bytes of the input message).
struct Message {
    std::string text;
    std::vector<std::string> imagePaths;
    std::vector<Data> imageData;
};

Message message(const AgentClient& client, const TaskPrompt& prompt, const RunSetup& setup, bool secretaryRun,
                const Cancellation& cancellation) {
    const AgentRun& input = prompt.run;
    const std::filesystem::path& folder = setup.path();
    Message message;
    message.text = prompt.opening(secretaryRun, !setup.references.ids.empty());
    if (!input.files.empty()) message.text += TaskPrompt::attachmentHeader();
    for (const RunFile& file : input.files) {
        // A file without a picture reader, or whose reader yields nothing, is put into the prompt
        // as text from its raw bytes.
        const std::optional<Data> image = file.picture ? file.picture(cancellation) : std::nullopt;
        if (!image) {
            message.text += TaskPrompt::textLine(
                file.ref.name, std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
            continue;
        }
        // Claude Code gets the bytes in the message, so for it this path names no file. It is
        // still recorded, because the count numbers the images and tells inputBytes that there are
        // some.
        const std::filesystem::path path = folder / (file.ref.id.text() + (jpeg(*image) ? ".jpg" : ".png"));
        if (client.engine == Engine::claude) {
            message.imageData.push_back(*image);
        } else {
            brivel::write(path, std::string_view(reinterpret_cast<const char*>(image->data()), image->size()));
        }
        message.imagePaths.push_back(path.string());
        // Counted after the push, so numbering starts at 1: with a text file between two pictures,
        // the pictures are 1 and 2.
        message.text += TaskPrompt::imageLine(message.imagePaths.size(), file.ref);
    }
    message.text += prompt.ending(secretaryRun);
    return message;
}

// What the tool reads on its standard input: the text, or for Claude Code with images one
// stream-json user message holding the text and the pictures.
std::string inputBytes(const AgentClient& client, const Message& message) {
    // Plain text is enough unless Claude Code has pictures to take; the JSON form puts the text
    // first and the pictures after it, in the order their lines number them.
    if (client.engine != Engine::claude || message.imagePaths.empty()) return message.text;
    Json::Array content;
    JsonObject entry;
    entry.set("type", "text");
    entry.set("text", message.text);
    content.emplace_back(std::move(entry));
    for (const Data& image : message.imageData) {
        JsonObject source;
        source.set("type", "base64");
        source.set("media_type", jpeg(image) ? "image/jpeg" : "image/png");
        source.set("data", base64Encoded(image));
        JsonObject picture;
        picture.set("type", "image");
        picture.set("source", Json(std::move(source)));
        content.emplace_back(std::move(picture));
    }
    JsonObject body;
    body.set("role", "user");
    body.set("content", Json(std::move(content)));
    JsonObject line;
    line.set("type", "user");
    line.set("message", Json(std::move(body)));
    // The line feed ends the record, as stream-json input is read line by line.
    return Json(std::move(line)).write(JsonStyle::serializer) + "\n";
}

// The request of the run to its tool's adapter, from the run, what it set up and the message
// that the prompt became.
AgentRequest request(const AgentClient& client, const AgentRun& input, const RunSetup& setup, bool secretaryRun,
                     const Message& message, MemoryWiring wiring) {
    // A run with a thread continues it; `forkFrom` is set only when there is a source and no
    // thread. Cursor's secretary turn counts as trusted because its folder was just shown to be an
    // empty private scratch. Only Codex gets the memory program as a command, while Claude Code
    // finds it in the config file.
    return AgentRequest{
        .directory = input.directory,
        .model = input.model,
        .thread = input.thread,
        .forkFrom = !input.thread && input.source ? std::optional<UUID>(input.source->id) : std::nullopt,
        .access = input.access,
        .trusted = client.trusted || (client.engine == Engine::cursor && secretaryRun),
        .images = message.imagePaths,
        .replyFile = setup.path() / "reply",
        .web = input.assignment.web == true,
        .ephemeral = secretaryRun,
        .chatOnly = setup.kiln() && input.access != EmployeeAccess::workspaceWrite,
        .referenceCommand = client.engine == Engine::codex && !setup.references.ids.empty()
                                ? std::optional<std::filesystem::path>(client.memoryProgram)
                                : std::nullopt,
        .referenceArguments = std::move(wiring.arguments),
        .referenceConfig = std::move(wiring.config),
    };
}

}  // namespace

FileDescriptor openRunFile(const std::filesystem::path& file, int flags) {
    // Files made here are readable by their owner only, and the descriptor closes on exec, so a
    // launched tool gets just the handles passed to it on purpose.
    const int descriptor = ::open(file.c_str(), flags | O_CLOEXEC, 0600);
    if (descriptor < 0) throw RunEnding::runFolderError(errno);
    return FileDescriptor(descriptor);
}

WatchedRun WatchedRun::of(const AgentClient& client, const AgentRun& run, const RunSetup& setup,
                          const AgentRequest& request) {
    std::vector<std::string> arguments;
    // Kiln's own program is what gets launched, so the name of the tool to run inside it must
    // precede the adapter's words.
    if (setup.kiln()) arguments.push_back("claude");
    const std::vector<std::string> words = adapter(client.engine).arguments(request);
    arguments.insert(arguments.end(), words.begin(), words.end());
    return WatchedRun{run, setup, request, std::move(arguments)};
}

AgentReply AgentClient::run(const AgentRun& input, const Cancellation& cancellation) const {
    checkCancellation(cancellation);
    const Assignment& assignment = input.assignment;
    refuseInvalid(*this, input);
    const bool write = input.access == EmployeeAccess::workspaceWrite;
    // Claude Code goes through Kiln except under the fixture; Codex and Cursor run directly.
    const bool kiln = engine == Engine::claude && !fixture();
    RunSetup setup;
    setup.runtime = kilnRuntime(*this, input, kiln);
    const ProjectContext context(input.directory, input.thread, input.source, engine);
    refuseMismatchedSync(*this, input);
    refuseMovedProject(input.directory);

    // Released last, after the run folder is gone. Taking it first stops what dead runs left
    // behind; a run without it does that by itself.
    if (write) {
        // Waits up to `lockTimeout` and can be cancelled meanwhile; nothing of this run exists yet
        // if it fails.
        setup.lock.emplace(ProjectWriteLock::acquire(input.directory, lockTimeout, std::nullopt, cancellation));
    } else {
        RunMark::clearAbandoned();
    }
    // Whatever still holds the mark at the end is stopped before the lock is given up.
    setup.mark = RunMark::make();
    setup.folder.emplace(runFolder());

    const bool secretary = assignment.role.id() == Role::secretary().id();
    // Also notes in `setup.usage` how much history was suggested. The wiring and the prompt both
    // read the result, so it must come before them.
    setup.references = brivel::references(*this, input, kiln, secretary, setup.usage);
    MemoryWiring wiring = wireMemoryTool(*this, input, setup.references, setup.path());

    // Only members whose run may really change the project get a way to speak; read-only,
    // secretary and summary runs go without.
    if (write && assignment.readOnly != true && !secretary && !input.summaryOnly) {
        setup.speech = MemberSpeech::make(std::filesystem::path(input.directory), setup.path(), runsCommands(engine));
    }
    const TaskPrompt prompt(input, engine, kiln, context.description(), setup.references.block,
                            setup.speech ? std::optional<std::string>(setup.speech->instructions()) : std::nullopt);
    // Counts only the background given to the agent, not the whole prompt: 200 characters of
    // company text, 1000 of backgrounds and a 300-character reference block make 1500.
    setup.usage.characters = static_cast<std::int64_t>(Text::characterCount(input.company.value_or("")) +
                                                       prompt.backgrounds.characters() +
                                                       Text::characterCount(setup.references.block));
    const bool secretaryRun = secretaryTurn(*this, input, secretary, write);
    const Message message = brivel::message(*this, prompt, setup, secretaryRun, cancellation);
    // Qualified because the local `write` hides the function. The input must be complete before
    // watch opens it for the tool.
    brivel::write(setup.path() / "input", inputBytes(*this, message));
    // Both logs are created empty here because watch opens them without O_CREAT and would fail if
    // they were missing.
    brivel::write(setup.path() / "events", "");
    brivel::write(setup.path() / "errors", "");

    const AgentRequest request = brivel::request(*this, input, setup, secretaryRun, message, std::move(wiring));
    // Returns only once the tool has ended or been stopped, so `setup` and `request` outlive every
    // use the watch makes of them.
    return watch(*this, WatchedRun::of(*this, input, setup, request), cancellation);
}

}  // namespace brivel
