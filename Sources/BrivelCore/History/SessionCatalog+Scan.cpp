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

// Far more than a private key or an SSH configuration takes: a larger file is neither.
constexpr std::size_t largestKeyFile = 49'999;
constexpr std::size_t largestSSHConfiguration = 1 << 20;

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

// Taking a pending session: what the callbacks give comes first, on the scan's thread and in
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

std::string sessionID(const ToolHistory::Kept& kept) { return std::string(rawValue(kept.engine)) + ":" + kept.id; }

// One scan over every source, its steps in the order the scan takes them.
class CatalogScan {
public:
    CatalogScan(const SessionCatalog& catalog, const std::vector<ToolSession>& knownList,
                const SessionCatalog::Keep& keep, const SessionCatalog::Raw& raw,
                const SessionCatalog::SavedTurns& saved)
        : catalog_(catalog), keep_(keep), raw_(raw), saved_(saved) {
        for (const ToolSession& session : knownList) known_.insert_or_assign(session.id(), session);
    }

    // Cursor's own database: its conversations, and those it hides from the catalogue.
    void readCursor(const Cancellation& cancellation) {
        const fs::path cursorDatabase = catalog_.home / "Library/Application Support/Cursor/User/globalStorage/state.vscdb";
        std::error_code error;
        if (!fs::exists(cursorDatabase, error)) return;
        if (auto found = catalog_.cursor(cursorDatabase, known_, keep_, raw_, cancellation)) {
            for (ToolSession& session : found->items) {
                const std::string id = session.id();
                result_.insert_or_assign(id, std::move(session));
            }
            hidden_ = std::move(found->hidden);
        } else {
            scanned_.unread.insert(Engine::cursor);
        }
    }

    // Every session log: one whose stamp is unchanged keeps its stored session (with Codex's
    // list's name and activity), the others wait to be read, newest first.
    void gatherLogs() {
        threads_ = catalog_.codexList();
        ToolHistory reader(catalog_.home);
        reader.everywhere([&](const ToolHistory::Kept& kept) {
            const std::string id = sessionID(kept);
            if (kept.engine == Engine::codex) {
                if (const auto entry = threads_.find(kept.id); entry != threads_.end() && entry->second.archived) return;
            }
            for (const std::string& part : kept.parts) scanned_.parts[std::string(rawValue(kept.engine)) + ":" + part] = id;
            if (!SessionCatalog::own(kept.folder)) return;
            if (result_.contains(id)) return;
            if (kept.engine == Engine::cursor && hidden_.contains(kept.id)) return;
            if (const auto stored = known_.find(id); stored != known_.end() && stored->second.stamp == logStamp(kept)) {
                ToolSession current = listed(stored->second);
                if (!(current == stored->second) && keep_) keep_(current, {});
                result_.insert_or_assign(id, std::move(current));
                return;
            }
            pending_.push_back(kept);
        });
        if (std::any_of(pending_.begin(), pending_.end(),
                        [](const ToolHistory::Kept& k) { return k.engine == Engine::cursor; }))
            cursorFolderTable_ = SessionCatalog::cursorFolders(catalog_.home);
        std::stable_sort(pending_.begin(), pending_.end(),
                         [](const ToolHistory::Kept& a, const ToolHistory::Kept& b) { return a.changed > b.changed; });
    }

    void takePending(const SessionCatalog::Progress& progress, const Cancellation& cancellation);

    // The listed Codex threads whose log was not found, and the sessions newest first.
    SessionCatalog::Scan finish() {
        for (const auto& [thread, entry] : threads_) {
            if (entry.archived || !SessionCatalog::own(entry.folder) || seen_.contains(thread)) continue;
            const std::string id = "Codex:" + thread;
            if (!result_.contains(id) && !known_.contains(id)) ++scanned_.missing;
        }
        for (auto& [id, session] : result_) scanned_.sessions.push_back(std::move(session));
        std::stable_sort(scanned_.sessions.begin(), scanned_.sessions.end(),
                         [](const ToolSession& a, const ToolSession& b) { return a.changed > b.changed; });
        return std::move(scanned_);
    }

private:
    // The session with Codex's list's name and activity.
    ToolSession listed(ToolSession session) const {
        if (session.engine != Engine::codex) return session;
        const auto entry = threads_.find(session.session);
        if (entry == threads_.end()) return session;
        if (entry->second.name) session.title = SessionCatalog::line(*entry->second.name, 48);
        if (entry->second.active) session.changed = *entry->second.active;
        return session;
    }

    // On the scan's thread: the stored session and the turns stored up to its read mark.
    void prepare(const ToolHistory::Kept& kept, Taken& taken) const {
        taken.id = sessionID(kept);
        taken.stored = known_.find(taken.id);
        taken.current = taken.stored != known_.end() && taken.stored->second.upToDate() ? &taken.stored->second : nullptr;
        const ToolSession* current = taken.current;
        if (!raw_ && current && current->mark && saved_) taken.prior = saved_(taken.id);
        if (current && current->mark && std::any_of(taken.prior.begin(), taken.prior.end(), [&](const SavedTurn& turn) {
                return turn.key == current->mark->key;
            }))
            taken.mark = current->mark;
    }

    // The session's turns: on a resumed reading the stored ones not read again come first.
    static std::vector<SavedTurn> joinedTurns(ToolHistory::Reading& reading, std::vector<SavedTurn>& prior) {
        std::vector<SavedTurn> joined;
        std::unordered_set<std::string> reread;
        for (const SavedTurn& turn : reading.turns) reread.insert(turn.key);
        for (SavedTurn& turn : prior) {
            if (!reread.contains(turn.key)) joined.push_back(std::move(turn));
        }
        joined.insert(joined.end(), reading.turns.begin(), reading.turns.end());
        return joined;
    }

    // The folder of a Cursor log, whose own folder is a slug: the stored one, else Cursor's table.
    std::string cursorFolder(const ToolHistory::Kept& kept, std::map<std::string, ToolSession>::const_iterator stored) const {
        if (stored != known_.end() && !stored->second.remote && SessionCatalog::cursorSlug(stored->second.folder) == kept.folder) {
            return stored->second.folder;
        }
        if (const auto found = cursorFolderTable_.find(kept.folder); found != cursorFolderTable_.end()) return found->second;
        return {};
    }

    // Without `raw` nothing needs the unmasked turns any more: they are masked in place.
    void mask(ToolHistory::Reading& reading, Taken& taken) const {
        if (raw_) {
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

    // Side by side with other sessions: reads the log, describes the session and masks the turns.
    void work(const ToolHistory::Kept& kept, Taken& taken) const {
        const auto stored = taken.stored;
        const ToolSession* current = taken.current;
        // The undated turns stored before the mark keep their keys, so later ones count on from them.
        taken.reading = kept.read(taken.mark, taken.mark ? undatedCount(taken.prior) : 0);
        if (!taken.reading) return;
        ToolHistory::Reading& reading = *taken.reading;
        std::vector<SavedTurn> joined;
        if (reading.resumed) joined = joinedTurns(reading, taken.prior);
        const std::vector<SavedTurn>& turns = reading.resumed ? joined : reading.turns;
        if (!turns.empty() && turns.front().user.starts_with(ownPromptOpening)) return;

        std::string folder = kept.folder;
        if (kept.engine == Engine::cursor) {
            if (turns.size() < 2) return;
            folder = cursorFolder(kept, stored);
        }
        const Date changed = !turns.empty() && turns.back().date ? *turns.back().date : kept.changed;
        auto session = SessionCatalog::describe(kept.engine, kept.id, folder, false, changed, turns, logStamp(kept));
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
        if (stored != known_.end() && stored->second.secret) described.secret = true;
        taken.described = std::move(described);
        if (keep_) mask(reading, taken);
    }

    // On the scan's thread, in order: what the session gives to the result and the callbacks.
    void deliver(const ToolHistory::Kept& kept, Taken& taken) {
        if (!taken.reading) {
            scanned_.unread.insert(kept.engine);
            if (taken.stored != known_.end()) result_.insert_or_assign(taken.id, taken.stored->second);
            return;
        }
        seen_.insert(kept.id);
        if (!taken.described) return;
        result_.insert_or_assign(taken.id, *taken.described);
        if (raw_) raw_(*taken.described, taken.reading->turns);
        if (keep_) keep_(*taken.described, taken.masked);
    }

    const SessionCatalog& catalog_;
    const SessionCatalog::Keep& keep_;
    const SessionCatalog::Raw& raw_;
    const SessionCatalog::SavedTurns& saved_;
    std::map<std::string, ToolSession> known_;
    std::map<std::string, ToolSession> result_;
    SessionCatalog::Scan scanned_;
    std::set<std::string> hidden_;
    std::unordered_set<std::string> seen_;
    std::vector<ToolHistory::Kept> pending_;
    std::map<std::string, SessionCatalog::Listed> threads_;
    std::map<std::string, std::string> cursorFolderTable_;

    friend class PendingWindow;
};

// The pending sessions taken side by side. At most a few sessions for each core are taken at once
// and, past the oldest of them, at most this many bytes of logs, whose turns they hold until
// handed on. A session met twice is prepared only once the first is handed on, so that it reads
// what the first stored.
class PendingWindow {
public:
    explicit PendingWindow(CatalogScan& scan)
        : scan_(scan),
          pending_(scan.pending_),
          taken_(pending_.size()),
          failures_(pending_.size()),
          done_(pending_.size(), 0) {}

    void run(const SessionCatalog::Progress& progress, const Cancellation& cancellation) {
        std::vector<std::jthread> helpers;
        const auto stop = [&] {
            {
                const std::lock_guard guard(lock_);
                closing_ = true;
            }
            moved_.notify_all();
            helpers.clear();  // joins them
        };
        try {
            for (std::size_t worker = 0; worker < workers && !pending_.empty(); ++worker) {
                helpers.emplace_back([this] { help(); });
            }
            for (std::size_t next = 0; next < pending_.size(); ++next) {
                if (!prepareUntilDone(next, cancellation)) break;
                if (failures_[next]) std::rethrow_exception(failures_[next]);
                if (progress) progress(next, pending_.size());
                scan_.deliver(pending_[next], taken_[next]);
                taken_[next] = Taken{};
                bytes_ -= pending_[next].size;
                inWindow_.erase(sessionID(pending_[next]));
            }
        } catch (...) {
            stop();
            throw;
        }
        stop();
    }

private:
    static constexpr std::int64_t windowBytes = 256 << 20;

    // A helper thread: works on each prepared session it claims until the window closes.
    void help() {
        std::unique_lock guard(lock_);
        for (;;) {
            moved_.wait(guard, [&] { return closing_ || claimed_ < prepared_; });
            if (closing_) return;
            const std::size_t index = claimed_++;
            guard.unlock();
            try {
                scan_.work(pending_[index], taken_[index]);
            } catch (...) {
                failures_[index] = std::current_exception();
            }
            guard.lock();
            done_[index] = 1;
            moved_.notify_all();
        }
    }

    // Prepares what the window allows, then waits for session `next` to be worked on; false when
    // the scan was cancelled.
    bool prepareUntilDone(std::size_t next, const Cancellation& cancellation) {
        for (;;) {
            if (cancellation.stop_requested()) break;
            while (prepared_ < pending_.size() && prepared_ - next < windowCount &&
                   (prepared_ == next || bytes_ + pending_[prepared_].size <= windowBytes) &&
                   !inWindow_.contains(sessionID(pending_[prepared_]))) {
                scan_.prepare(pending_[prepared_], taken_[prepared_]);
                bytes_ += pending_[prepared_].size;
                inWindow_.insert(sessionID(pending_[prepared_]));
                {
                    const std::lock_guard guard(lock_);
                    ++prepared_;
                }
                moved_.notify_all();
            }
            std::unique_lock guard(lock_);
            if (done_[next]) break;
            moved_.wait(guard);
        }
        return !cancellation.stop_requested();
    }

    CatalogScan& scan_;
    const std::vector<ToolHistory::Kept>& pending_;
    const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t windowCount = 4 * workers;
    std::vector<Taken> taken_;
    std::vector<std::exception_ptr> failures_;
    std::vector<char> done_;
    std::mutex lock_;
    std::condition_variable moved_;  // a session prepared or worked on, or closing
    std::size_t prepared_ = 0;       // taken_[0, prepared_) are prepared
    std::size_t claimed_ = 0;        // taken_[0, claimed_) are being worked on or done
    bool closing_ = false;
    std::int64_t bytes_ = 0;                    // of the prepared sessions not yet handed on
    std::unordered_set<std::string> inWindow_;  // their ids, each once
};

void CatalogScan::takePending(const SessionCatalog::Progress& progress, const Cancellation& cancellation) {
    PendingWindow(*this).run(progress, cancellation);
}

}  // namespace

SessionCatalog::Scan SessionCatalog::scan(const std::vector<ToolSession>& knownList, const Keep& keep, const Raw& raw,
                                          const SavedTurns& saved, const Progress& progress,
                                          const Cancellation& cancellation) const {
    CatalogScan scan(*this, knownList, keep, raw, saved);
    scan.readCursor(cancellation);
    scan.gatherLogs();
    scan.takePending(progress, cancellation);
    return scan.finish();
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
        configuration = Files::readFile(ssh / "config", largestSSHConfiguration);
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
        if (::stat(file.c_str(), &status) != 0) continue;
        std::string text;
        try {
            text = Files::readFile(file, largestKeyFile);
        } catch (const std::exception&) {
            continue;  // unreadable or too large for a key: skipped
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
