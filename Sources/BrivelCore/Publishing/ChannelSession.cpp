/*
 * Starts the upload tool under an embedded Python script, passes the browser session through
 * pipes, and polls the process until it ends, is cancelled or runs out of time. An "open-note" run
 * can outlast the call: its process and work folder then move to a process-wide list, which a
 * detached thread polls under a mutex. valid is a separate check on the shape of session bytes and
 * is not applied by run itself.
 */
#include "BrivelCore/Publishing/ChannelSession.hpp"

#include <algorithm>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "BrivelCore/Business/Outlet.hpp"
#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Process.hpp"
#include "BrivelCore/Foundation/ProcessTree.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Publishing/SocialUpload.hpp"

namespace brivel::ChannelSession {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t sessionCap = 4'194'303;  // one byte under 4 MiB

// The tool writes its own account files and logs; the script points both into the run's work
// folder (its first argument, made and removed by the caller, since a stopped script cleans up
// nothing) and swaps the browser library's storage-state calls for in-memory ones, so that the
// session never touches the disk. The marker is the account file the tool looks for: it must stay
// empty.
std::string makeScript() {
    // The script first duplicates standard output for the result and then points descriptor 1 at
    // standard error, so nothing the tool prints can mix with the session bytes. The tool's base
    // folder is swapped for a throwaway one while its logger is imported, then restored. The
    // working directory is put on the module path by hand because "-I" leaves it out.
    std::string script = R"PY(import asyncio, inspect, json, os, pathlib, shutil, sys, tempfile
os.umask(0o077)
result = os.fdopen(os.dup(1), "wb")
os.dup2(2, 1)
sys.stdout = sys.stderr
state = json.loads(sys.stdin.buffer.read())
work = sys.argv[1]
args = sys.argv[2:]
sys.path.insert(0, os.getcwd())
from patchright.async_api import Browser, BrowserContext, async_playwright
import conf
base = conf.BASE_DIR
logs = tempfile.mkdtemp(prefix="brivel-log-", dir=work)
try:
    conf.BASE_DIR = pathlib.Path(logs)
    from utils.log import logger
    logger.remove()
finally:
    conf.BASE_DIR = base
    shutil.rmtree(logs, ignore_errors=True)
import sau_cli
import sau_commands.arguments as arguments
new_context = Browser.new_context
storage_state = BrowserContext.storage_state
NOTE = )PY";
    // The portal address is written as a JSON string, which Python reads as a string literal,
    // completing the NOTE assignment.
    script += Json(std::string(Outlet(Outlet::rednote).portal())).write(JsonStyle::serializer);
    // The script accepts login and check on either platform but upload-video only for tencent with
    // the draft option; other requests exit with 10. The replaced calls accept the marker's path
    // and raise for another file, while the session itself stays in a variable. A non-zero tool
    // code, a missing session or a marker that is no longer empty exits with 11. A successful
    // check writes nothing, so its result is empty.
    script += R"PY(
def touch(path):
    path.parent.mkdir(parents=True, exist_ok=True)
    os.close(os.open(path, os.O_WRONLY | os.O_CREAT, 0o600))
    os.chmod(path, 0o600)
    os.utime(path)
async def note():
    async with async_playwright() as playwright:
        browser = await playwright.chromium.launch(headless=False, channel="chromium")
        context = await browser.new_context(storage_state=state)
        page = await context.new_page()
        closed = asyncio.get_running_loop().create_future()
        page.on("close", lambda *_: closed.done() or closed.set_result(None))
        await page.goto(NOTE, wait_until="domcontentloaded")
        await closed
    return 0
async def tool():
    options = sau_cli.build_parser().parse_args(args)
    platform = getattr(options, "platform", None)
    action = getattr(options, "action", None)
    if platform not in ("xiaohongshu", "tencent") or action not in ("login", "check", "upload-video"):
        return 10
    if action == "upload-video" and (platform != "tencent" or not getattr(options, "draft", False)):
        return 10
    marker = pathlib.Path(arguments.resolve_account_file(platform, options.account))
    if state is not None:
        touch(marker)
    session = {"value": state}
    async def opened(self, *positional, **named):
        if "storage_state" in named:
            if str(named["storage_state"]) != str(marker) or not session["value"]:
                raise RuntimeError("session")
            named["storage_state"] = session["value"]
        return await new_context(self, *positional, **named)
    async def saved(self, *positional, **named):
        path = named.pop("path", None)
        if positional or (path is not None and str(path) != str(marker)):
            raise RuntimeError("session")
        value = await storage_state(self, **named)
        if path is not None:
            session["value"] = value
            touch(marker)
        return value
    Browser.new_context = opened
    BrowserContext.storage_state = saved
    code = sau_cli.dispatch(options)
    if inspect.isawaitable(code):
        code = await code
    size = marker.stat().st_size if marker.exists() else 0
    if code != 0 or not session["value"] or size != 0:
        return 11
    if action != "check":
        result.write(json.dumps(session["value"], separators=(",", ":")).encode())
        result.flush()
    return 0
arguments.BASE_DIR = pathlib.Path(work)
sys.exit(asyncio.run(note() if args[:1] == ["open-note"] else tool()))
)PY";
    return script;
}

// One run's process with the work folder it was given.
struct Run {
    std::unique_ptr<Process> process;
    TemporaryFolder work;
};

// "open-note" runs whose browser stays open after the call: a background thread watches them
// and reaps each once it ends, so none is left a zombie and none is killed with the call. Its
// work folder goes with it.
struct Lingering {
    // Guards both the list and the flag. They must change together, so that at most one watcher
    // runs and no kept run goes unwatched.
    std::mutex mutex;
    std::list<Run> processes;
    bool watching = false;

    void keep(Run run) {
        std::lock_guard lock(mutex);
        processes.push_back(std::move(run));
        // A running watcher will see the new entry at its next turn; a thread is started only when
        // there is none.
        if (watching) return;
        watching = true;
        std::thread([this] { watch(); }).detach();
    }

    void watch() {
        for (;;) {
            std::this_thread::sleep_for(pollInterval);
            // Taken after the sleep, so that keep and lingering are not held up for the whole
            // interval.
            std::lock_guard lock(mutex);
            // The destructor of an ended process reaps it.
            processes.remove_if([](const Run& run) { return !run.process->running(); });
            if (processes.empty()) {
                // Cleared under the same lock as the emptiness test. A keep that comes just after
                // finds false and starts a new thread, instead of relying on one that is about to
                // end.
                watching = false;
                return;
            }
        }
    }
};

Lingering& lingeringRuns() {
    // Never destroyed: at exit the browser windows still open stay open.
    static Lingering* runs = new Lingering;
    return *runs;
}

bool hasCheck(const std::vector<std::string>& arguments) {
    // The action is the second argument, after the platform; an account called "check" comes later
    // and does not match.
    return arguments.size() > 1 && arguments[1] == "check";
}

}  // namespace

const std::string& script() {
    // Built once, on first use; the reference stays valid for the rest of the program.
    static const std::string text = makeScript();
    return text;
}

std::size_t lingering() {
    Lingering& runs = lingeringRuns();
    std::lock_guard lock(runs.mutex);
    return runs.processes.size();
}

Data run(const std::vector<std::string>& arguments, const std::optional<Data>& state, int timeout,
         const Cancellation& cancellation) {
    const fs::path root = SocialUpload::root();
    TemporaryFolder work("brivel-sau-");
    // The path is made canonical because the script compares account paths as plain strings. The
    // caller's arguments follow it, so in the script the folder is sys.argv[1] and they start at
    // sys.argv[2].
    std::vector<std::string> words{"-I", "-c", script(), fs::canonical(work.path()).string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    Process::Launch launch(root / "venv/bin/python", std::move(words));
    launch.folder = root / "source";
    launch.environment = Process::Environment{{"HOME", Paths::home().string()},
                                              {"PATH", "/usr/bin:/bin:/usr/sbin:/sbin"},
                                              {"LANG", "en_US.UTF-8"},
                                              {"PLAYWRIGHT_BROWSERS_PATH", (root / "browser").string()}};
    // The script parses its input as JSON, so a run without a session sends null, which becomes
    // None there, and not an empty input.
    launch.input = Process::Input::bytes(state ? std::string(state->begin(), state->end()) : std::string("null"));
    launch.output = Process::Output::capture();
    // The script sends the tool's own prints to standard error, so they are dropped here and only
    // the result is captured.
    launch.error = Process::Output::null();
    auto process = std::make_unique<Process>(std::move(launch));
    const bool openNote = !arguments.empty() && arguments.front() == "open-note";

    // Four checks a second match the 250 ms pollInterval, so a timeout of 30 gives 120 checks;
    // changing the interval means changing this factor. A zero or negative timeout gives no
    // checks, and the process is stopped at once with the time-out error.
    const int checks = std::max(timeout, 0) * 4;
    for (int check = 0; check < checks; ++check) {
        if (cancellation.stop_requested()) {
            ProcessTree::stop(*process);
            throw CancellationError();
        }
        if (process->running()) {
            // Four pauses of 250 ms lie before check 4, about one second. A page that fails to
            // start within that time is still reported as an error. The timeout must be at least 2
            // for this point to be reached, since 1 gives only checks 0 to 3.
            if (openNote && check == 4) {
                // Ownership of the process and its folder moves to the list, so neither may be
                // used here afterwards and the call returns at once.
                lingeringRuns().keep({std::move(process), std::move(work)});
                return {};
            }
            try {
                brivel::pause(pollInterval, cancellation);
            } catch (const CancellationError&) {
                // Cancellation may arrive during the pause as well as between checks; either way
                // the process tree is stopped before the error leaves, so the browser does not
                // outlive the call.
                ProcessTree::stop(*process);
                throw;
            }
            continue;
        }
        // The process has already ended, so this only collects its exit status and output.
        const Process::Result result = process->wait(std::nullopt, std::chrono::milliseconds(50), cancellation);
        if (result.succeeded()) return Data(result.output.begin(), result.output.end());
        // The failed action decides the sentence, not an account that happens to be named "check".
        throw ClientError(hasCheck(arguments) ? "会话校验未通过，请检查网络或重新扫码。"
                                              : "平台操作中止，请检查浏览器和账号状态。");
    }
    ProcessTree::stop(*process);
    throw ClientError("等待平台超时，请核对后台状态。");
}

// Checks the shape only, not whether the platform still accepts the session. An empty cookies
// array fails, while one empty cookie object beside an empty origins array passes.
bool valid(const Data& bytes) {
    // The size is tested before parsing: 4,194,303 bytes are still accepted and 4,194,304 are not.
    // The empty result of a check or open-note run is refused here too.
    if (bytes.empty() || bytes.size() > sessionCap) return false;
    Json document;
    try {
        document = Json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const std::exception&) {
        // Bytes that are not JSON count as an unusable session, not as an error for the caller.
        return false;
    }
    if (!document.isObject()) return false;
    const Json* cookies = document.objectValue().find("cookies");
    if (cookies == nullptr || !cookies->isArray() || cookies->arrayValue().empty()) return false;
    for (const Json& cookie : cookies->arrayValue()) {
        if (!cookie.isObject()) return false;
    }
    const Json* origins = document.objectValue().find("origins");
    return origins != nullptr && origins->isArray();
}

}  // namespace ChannelSession
