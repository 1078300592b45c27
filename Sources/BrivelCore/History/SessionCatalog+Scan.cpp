// The catalogue scan over every source, and the credential scan of the unmasked conversations.

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/TranscriptText.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view ownPrompt = "你是 Brivel 的 ";
constexpr std::intmax_t keyFileLimit = 50'000;

std::string logStamp(const ToolHistory::Kept& kept) {
    return "r5 " + std::to_string(kept.size) + "-" + SessionCatalog::stampTime(kept.changed.timeIntervalSince1970());
}

// The number of undated turns among stored ones: their keys are "n" and a count.
std::int64_t undatedCount(const std::vector<SavedTurn>& turns) {
    std::int64_t count = 0;
    for (const SavedTurn& turn : turns) {
        const std::string_view key = turn.key;
        if (!key.starts_with('n')) continue;
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(key.data() + 1, key.data() + key.size(), number);
        if (error == std::errc() && end != key.data() + 1) count = std::max(count, number + 1);
    }
    return count;
}

}  // namespace

SessionCatalog::Scan SessionCatalog::scan(const std::vector<ToolSession>& knownList, const Keep& keep, const Raw& raw,
                                          const SavedTurns& saved, const Progress& progress,
                                          const Cancellation& cancellation) const {
    std::map<std::string, ToolSession> known;
    for (const ToolSession& session : knownList) known.insert_or_assign(session.id(), session);
    std::map<std::string, ToolSession> result;
    Scan scanned;
    std::set<std::string> hidden;
    std::unordered_set<std::string> seen;
    std::vector<ToolHistory::Kept> pending;

    const fs::path cursorDatabase = home / "Library/Application Support/Cursor/User/globalStorage/state.vscdb";
    std::error_code error;
    if (fs::exists(cursorDatabase, error)) {
        if (auto found = cursor(cursorDatabase, known, keep, raw, cancellation)) {
            for (ToolSession& session : found->items) {
                const std::string id = session.id();
                result.insert_or_assign(id, std::move(session));
            }
            hidden = std::move(found->hidden);
        } else {
            scanned.unread.insert(Engine::cursor);
        }
    }

    const std::map<std::string, Listed> threads = codexList();
    const auto listed = [&](ToolSession session) {
        if (session.engine != Engine::codex) return session;
        const auto entry = threads.find(session.session);
        if (entry == threads.end()) return session;
        if (entry->second.name) session.title = line(*entry->second.name, 48);
        if (entry->second.active) session.changed = *entry->second.active;
        return session;
    };

    ToolHistory reader(home);
    reader.everywhere([&](const ToolHistory::Kept& kept) {
        const std::string id = std::string(rawValue(kept.engine)) + ":" + kept.id;
        if (kept.engine == Engine::codex) {
            if (const auto entry = threads.find(kept.id); entry != threads.end() && entry->second.archived) return;
        }
        for (const std::string& part : kept.parts) scanned.parts[std::string(rawValue(kept.engine)) + ":" + part] = id;
        if (!own(kept.folder)) return;
        if (result.contains(id)) return;
        if (kept.engine == Engine::cursor && hidden.contains(kept.id)) return;
        if (const auto stored = known.find(id); stored != known.end() && stored->second.stamp == logStamp(kept)) {
            ToolSession current = listed(stored->second);
            if (!(current == stored->second) && keep) keep(current, {});
            result.insert_or_assign(id, std::move(current));
            return;
        }
        pending.push_back(kept);
    });

    std::map<std::string, std::string> cursorFolderTable;
    if (std::any_of(pending.begin(), pending.end(), [](const ToolHistory::Kept& k) { return k.engine == Engine::cursor; }))
        cursorFolderTable = cursorFolders(home);
    std::stable_sort(pending.begin(), pending.end(),
                     [](const ToolHistory::Kept& a, const ToolHistory::Kept& b) { return a.changed > b.changed; });

    // Taking a pending session: what the callbacks give comes first, on this thread and in
    // order; the reading, the description and the masking then run side by side for a batch of
    // sessions, and what each gives is handed on in order again.
    struct Taken {
        std::string id;
        std::map<std::string, ToolSession>::const_iterator stored;
        const ToolSession* current = nullptr;
        std::vector<SavedTurn> prior;
        std::optional<ReadMark> mark;
        std::optional<ToolHistory::Reading> reading;
        std::optional<ToolSession> described;
        std::vector<SavedTurn> masked;
    };
    const auto prepare = [&](const ToolHistory::Kept& kept, Taken& taken) {
        taken.id = std::string(rawValue(kept.engine)) + ":" + kept.id;
        taken.stored = known.find(taken.id);
        taken.current = taken.stored != known.end() && taken.stored->second.upToDate() ? &taken.stored->second : nullptr;
        const ToolSession* current = taken.current;
        if (!raw && current && current->mark && saved) taken.prior = saved(taken.id);
        if (current && current->mark && std::any_of(taken.prior.begin(), taken.prior.end(), [&](const SavedTurn& turn) {
                return turn.key == current->mark->key;
            }))
            taken.mark = current->mark;
    };
    const auto work = [&](const ToolHistory::Kept& kept, Taken& taken) {
        const auto stored = taken.stored;
        const ToolSession* current = taken.current;
        // The undated turns stored before the mark keep their keys, so later ones count on from them.
        taken.reading = kept.read(taken.mark, taken.mark ? undatedCount(taken.prior) : 0);
        if (!taken.reading) return;
        ToolHistory::Reading& reading = *taken.reading;
        // The session's turns: on a resumed reading the stored ones not read again come first.
        std::vector<SavedTurn> joined;
        if (reading.resumed) {
            std::unordered_set<std::string> reread;
            for (const SavedTurn& turn : reading.turns) reread.insert(turn.key);
            for (SavedTurn& turn : taken.prior) {
                if (!reread.contains(turn.key)) joined.push_back(std::move(turn));
            }
            joined.insert(joined.end(), reading.turns.begin(), reading.turns.end());
        }
        const std::vector<SavedTurn>& turns = reading.resumed ? joined : reading.turns;
        if (!turns.empty() && turns.front().user.starts_with(ownPrompt)) return;

        std::string folder = kept.folder;
        if (kept.engine == Engine::cursor) {
            if (turns.size() < 2) return;
            if (stored != known.end() && !stored->second.remote && cursorSlug(stored->second.folder) == kept.folder) {
                folder = stored->second.folder;
            } else if (const auto found = cursorFolderTable.find(kept.folder); found != cursorFolderTable.end()) {
                folder = found->second;
            } else {
                folder.clear();
            }
        }
        const Date changed = !turns.empty() && turns.back().date ? *turns.back().date : kept.changed;
        auto session = describe(kept.engine, kept.id, folder, false, changed, turns, logStamp(kept));
        if (!session) return;
        ToolSession described = listed(std::move(*session));
        described.mark = reading.mark;
        for (auto turn = reading.turns.rbegin(); turn != reading.turns.rend(); ++turn) {
            if (!turn->interimOnly && !turn->reply.empty()) {
                described.latestAnswerKey = turn->key;
                break;
            }
        }
        if (!described.latestAnswerKey && reading.resumed && current) described.latestAnswerKey = current->latestAnswerKey;
        if (stored != known.end() && stored->second.secret) described.secret = true;
        taken.described = std::move(described);
        if (keep) {
            // Without `raw` nothing needs the unmasked turns any more: they are masked in place.
            if (raw) {
                taken.masked = reading.turns;
            } else {
                taken.masked = std::move(reading.turns);
                reading.turns.clear();
            }
            for (SavedTurn& turn : taken.masked) {
                turn.branchStart = false;
                TranscriptText::maskStored(turn.user);
                TranscriptText::maskStored(turn.reply);
            }
        }
    };
    const auto deliver = [&](const ToolHistory::Kept& kept, Taken& taken) {
        if (!taken.reading) {
            scanned.unread.insert(kept.engine);
            if (taken.stored != known.end()) result.insert_or_assign(taken.id, taken.stored->second);
            return;
        }
        seen.insert(kept.id);
        if (!taken.described) return;
        result.insert_or_assign(taken.id, *taken.described);
        if (raw) raw(*taken.described, taken.reading->turns);
        if (keep) keep(*taken.described, taken.masked);
    };

    // At most a few sessions for each core are taken at once and, past the oldest of them, at
    // most this many bytes of logs, whose turns they hold until handed on. A session met twice
    // is prepared only once the first is handed on, so that it reads what the first stored.
    constexpr std::int64_t windowBytes = 256 << 20;
    const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t windowCount = 4 * workers;
    std::vector<Taken> taken(pending.size());
    std::vector<std::exception_ptr> failures(pending.size());
    std::vector<char> done(pending.size(), 0);
    std::mutex lock;
    std::condition_variable moved;  // a session prepared or worked on, or closing
    std::size_t prepared = 0;  // taken[0, prepared) are prepared
    std::size_t claimed = 0;   // taken[0, claimed) are being worked on or done
    bool closing = false;
    const auto id = [&](std::size_t index) { return std::string(rawValue(pending[index].engine)) + ":" + pending[index].id; };
    {
        std::vector<std::jthread> helpers;
        const auto stop = [&] {
            {
                const std::lock_guard guard(lock);
                closing = true;
            }
            moved.notify_all();
            helpers.clear();  // joins them
        };
        try {
            for (std::size_t worker = 0; worker < workers && !pending.empty(); ++worker) {
                helpers.emplace_back([&] {
                    std::unique_lock guard(lock);
                    for (;;) {
                        moved.wait(guard, [&] { return closing || claimed < prepared; });
                        if (closing) return;
                        const std::size_t index = claimed++;
                        guard.unlock();
                        try {
                            work(pending[index], taken[index]);
                        } catch (...) {
                            failures[index] = std::current_exception();
                        }
                        guard.lock();
                        done[index] = 1;
                        moved.notify_all();
                    }
                });
            }
            std::int64_t bytes = 0;                    // of the prepared sessions not yet handed on
            std::unordered_set<std::string> inWindow;  // their ids, each once
            for (std::size_t next = 0; next < pending.size(); ++next) {
                // Prepare what the window allows, then wait for the next session to hand on.
                for (;;) {
                    if (cancellation.stop_requested()) break;
                    while (prepared < pending.size() && prepared - next < windowCount &&
                           (prepared == next || bytes + pending[prepared].size <= windowBytes) &&
                           !inWindow.contains(id(prepared))) {
                        prepare(pending[prepared], taken[prepared]);
                        bytes += pending[prepared].size;
                        inWindow.insert(id(prepared));
                        {
                            const std::lock_guard guard(lock);
                            ++prepared;
                        }
                        moved.notify_all();
                    }
                    std::unique_lock guard(lock);
                    if (done[next]) break;
                    moved.wait(guard);
                }
                if (cancellation.stop_requested()) break;
                if (failures[next]) std::rethrow_exception(failures[next]);
                if (progress) progress(next, pending.size());
                deliver(pending[next], taken[next]);
                taken[next] = Taken{};
                bytes -= pending[next].size;
                inWindow.erase(id(next));
            }
        } catch (...) {
            stop();
            throw;
        }
        stop();
    }

    for (const auto& [thread, entry] : threads) {
        if (entry.archived || !own(entry.folder) || seen.contains(thread)) continue;
        const std::string id = "Codex:" + thread;
        if (!result.contains(id) && !known.contains(id)) ++scanned.missing;
    }
    for (auto& [id, session] : result) scanned.sessions.push_back(std::move(session));
    std::stable_sort(scanned.sessions.begin(), scanned.sessions.end(),
                     [](const ToolSession& a, const ToolSession& b) { return a.changed > b.changed; });
    return scanned;
}

SessionCatalog::Credentials SessionCatalog::credentials() const {
    Credentials found;
    scan({}, {}, [&](const ToolSession& session, const std::vector<SavedTurn>& turns) {
        for (const SavedTurn& turn : turns) {
            const Credential::Source source{session.id(), session.title, turn.date ? turn.date : std::optional(session.changed)};
            for (Finding& finding : CredentialFinder::find(turn.user, source, true)) found.findings.push_back(std::move(finding));
            for (Finding& finding : CredentialFinder::find(turn.reply, source, false))
                found.findings.push_back(std::move(finding));
        }
    });

    const fs::path ssh = home / ".ssh";
    std::string configuration;
    try {
        configuration = Files::readFile(ssh / "config");
    } catch (const std::exception&) {
        configuration.clear();  // a missing or unreadable configuration reads as empty
    }
    found.hosts = KnownHost::read(configuration);

    std::set<std::string> keyPaths;
    for (const KnownHost& host : found.hosts) keyPaths.insert(host.keys.begin(), host.keys.end());
    std::error_code error;
    fs::directory_iterator it(ssh, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("id_") && !name.ends_with(".pub")) keyPaths.insert("~/.ssh/" + name);
    }
    for (const std::string& listedPath : keyPaths) {
        const fs::path file = listedPath.starts_with("~/") ? fs::path(home.string() + listedPath.substr(1)) : fs::path(listedPath);
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0 || status.st_size >= keyFileLimit) continue;
        std::string text;
        try {
            text = Files::readFile(file);
        } catch (const std::exception&) {
            continue;  // unreadable: skipped
        }
        if (!Text::isValidUTF8(text) || text.find("PRIVATE KEY") == std::string::npos) continue;
        const Date changed = Date::fromUnix(double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9);
        found.findings.emplace_back(Credential::Kind::key, text, listedPath, "", "",
                                    Credential::Source{std::nullopt, listedPath, changed});
    }

    std::unordered_map<std::string, const KnownHost*> names;
    for (const KnownHost& host : found.hosts) {
        for (const std::string& name : host.names) names.try_emplace(Text::lowercased(name), &host);
    }
    for (Finding& finding : found.findings) {
        if (finding.kind == Credential::Kind::key) continue;
        const auto entry = names.find(finding.host);
        if (entry == names.end()) continue;
        finding.host = entry->second->address;
        if (finding.port.empty()) finding.port = entry->second->port;
        if (finding.user.empty()) finding.user = entry->second->user;
    }
    return found;
}

}  // namespace brivel
