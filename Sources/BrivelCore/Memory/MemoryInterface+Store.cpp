#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

#include "BrivelCore/Foundation/Held.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Memory/MemoryInterface.hpp"
#include "BrivelCore/Workspace/GroupEventReading.hpp"
#include "BrivelCore/Workspace/TeamFile.hpp"
#include "BrivelSQLite/SQLiteConnection.hpp"
#include "BrivelCore/Workspace/TurnGathering.hpp"

namespace brivel {

namespace fs = std::filesystem;
using Store = MemoryInterface::Store;

namespace {

constexpr int busyTimeout = 3000;
// A project holds at most this many outside memories that the workbench has not taken in yet.
constexpr std::int64_t waitingLimit = 300;

using Statement = Held<sqlite3_stmt, sqlite3_finalize>;

// The columns of `employees.queue` that the conversation tool needs; other keys are ignored.
struct Start {
    std::optional<std::map<std::string, std::int64_t>> freshStart;
};

void fromJson(const Json& json, Start& start) {
    const JsonObjectDecoder decoder(json);
    decoder.optional("freshStart", start.freshStart);
}

// The folder path with links resolved and "." and ".." taken out, without a trailing slash.
std::string resolvedFolder(const std::string& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(fs::path(path), error);
    if (error) resolved = fs::path(path).lexically_normal();
    std::string text = resolved.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Decoding the events is most of a conversation call's work, so a few workers read and decode
// the log at once, each on a connection of its own: a worker takes the next slice of the log (a
// range of its sequence numbers), reads its bodies, repairs ill-formed UTF-8 as Store::read does
// and decodes them straight from the statement. Each worker reads in one transaction, begun
// within a moment of the others; the log is bounded when the first begins, and a save only
// appends events or fills in an event's late fields, so the slices add up to the log as it was,
// each event whole. The decoded slices are walked in log order as they come, and the walk stops
// at the first event in log order that does not read or decode, as when they are decoded one
// after another; the walk may take what it keeps out of the events instead of copying it. A
// walked slice is freed soon by the worker that decoded it (the workers stay until the walk is
// over), and no slice is taken while a few wait to be walked, so a call holds a few slices of the
// log at a time whatever the team's size.
class EventDecoding {
public:
    explicit EventDecoding(const fs::path& database) {
        // A few workers keep up with the walk; more only crowd a busy machine.
        const unsigned workers = std::min(4u, std::max(2u, std::thread::hardware_concurrency()) - 1);
        workers_ = std::vector<Worker>(workers);
        for (unsigned worker = 0; worker < workers; ++worker)
            workers_[worker].thread = std::jthread([this, worker, file = database.string()] { work(worker, file); });
    }

    ~EventDecoding() { close(); }

    EventDecoding(const EventDecoding&) = delete;
    EventDecoding& operator=(const EventDecoding&) = delete;

    // No walk will come, or no more of it: the workers take no more slices.
    void abandon() {
        {
            const std::lock_guard hold(lock_);
            abandoned_ = true;
        }
        wakeAll();
    }

    // Why the log could not be read at all (the file could not be opened), once the walk is over.
    std::exception_ptr failure() {
        const std::lock_guard hold(lock_);
        return failure_;
    }

    // Hands every event to `visit` in log order as its slice is decoded, until the end of the log
    // or the first event that does not read or decode, whose failure is returned. The events stay
    // here; `visit` may take what it keeps out of them, as each is handed over once.
    std::exception_ptr walk(const std::function<void(GroupEvent&)>& visit) {
        for (std::size_t index = 0;; ++index) {
            Slice* slice = nullptr;
            {
                std::unique_lock hold(lock_);
                const auto ready = [&] {
                    return abandoned_ || (index < slices_.size() ? slices_[index].decoded : exhausted_);
                };
                if (!ready()) {
                    // The workers that wait for room get it from what was walked.
                    for (Worker& worker : workers_) {
                        if (worker.waiting && !worker.walked.empty()) worker.wake.notify_one();
                    }
                    decoded_.wait(hold, ready);
                }
                if (index >= slices_.size() || !slices_[index].decoded) return nullptr;
                slice = &slices_[index];
            }
            if (slice->failure) return slice->failure;
            for (GroupEvent& event : slice->events) visit(event);
            Worker& decoder = workers_[slice->decoder];
            bool wanted = false;
            {
                const std::lock_guard hold(lock_);
                decoder.walked.push_back(slice);
                wanted = decoder.waiting && decoder.walked.size() >= wakeBatch;
            }
            // A worker frees what it decoded and was walked whenever it next takes a slice; only
            // one that waits for room, or whose work is done, needs waking, and only once a few of
            // its slices are walked (a wake-up costs more than the walk of a slice).
            if (wanted) decoder.wake.notify_one();
        }
    }

private:
    static constexpr std::int64_t sliceSize = 256;  // sequence numbers
    // Slices taken and not yet freed: enough that the workers seldom wait for the walk.
    static constexpr std::size_t aheadLimit = 24;
    static constexpr std::size_t wakeBatch = 4;  // walked slices of a waiting worker

    // The event that places are filled from: a default event each would cost a call for random bytes.
    static const GroupEvent& blank() {
        static const GroupEvent event;
        return event;
    }

    struct Slice {
        std::int64_t first = 0, last = 0;  // sequence numbers, both included
        std::vector<GroupEvent> events;
        std::exception_ptr failure;
        bool decoded = false;
        unsigned decoder = 0;  // the worker that decoded it, which frees it too
    };

    struct Worker {
        std::condition_variable wake;
        std::deque<Slice*> walked;  // to be freed by this worker
        bool waiting = false;  // for room, or for the walk's end
        std::jthread thread;
    };

    void wakeAll() {
        decoded_.notify_all();
        for (Worker& worker : workers_) worker.wake.notify_all();
    }

    // Frees the walked slices `worker` decoded; the lock is held on entry and on return.
    // Freed where it was allocated, the memory goes back without taking another thread's arena.
    void freeWalked(unsigned worker, std::unique_lock<std::mutex>& hold) {
        std::deque<Slice*>& walked = workers_[worker].walked;
        while (!walked.empty()) {
            Slice* done = walked.front();
            walked.pop_front();
            hold.unlock();
            std::vector<GroupEvent>().swap(done->events);
            hold.lock();
            ++freed_;
        }
    }

    // The next slice for `worker` to read, or none once the walk is over; frees what the worker
    // decoded and was walked meanwhile. After the log's last slice is taken, it stays to free
    // what it decoded until the walk is over.
    Slice* take(unsigned worker) {
        std::unique_lock hold(lock_);
        for (;;) {
            freeWalked(worker, hold);
            if (abandoned_ || closed_) return nullptr;
            if (bounded_ && !exhausted_ && slices_.size() - freed_ < aheadLimit) break;
            Worker& self = workers_[worker];
            self.waiting = true;
            self.wake.wait(hold);
            self.waiting = false;
        }
        Slice& slice = slices_.emplace_back();
        slice.first = next_;
        // Counted without overflow, whatever numbers the log uses.
        const std::uint64_t left = std::uint64_t(last_) - std::uint64_t(next_);
        slice.last = next_ + std::int64_t(std::min<std::uint64_t>(sliceSize - 1, left));
        slice.decoder = worker;
        exhausted_ = slice.last == last_;
        if (!exhausted_) next_ = slice.last + 1;
        return &slice;
    }

    // A slice found empty: the next one starts where the log goes on (a file whose events are
    // numbered far apart does not cost a statement for each empty range).
    void skipGap(Store& store, const Slice& slice) {
        std::optional<std::int64_t> following;
        store.scan("SELECT min(seq) FROM group_events WHERE seq>CAST(?1 AS INTEGER)", {std::to_string(slice.last)},
                   [&](std::string_view text) { following = Text::number<std::int64_t>(text); });
        const std::lock_guard hold(lock_);
        if (exhausted_) return;
        if (!following || *following > last_) exhausted_ = true;
        else next_ = std::max(next_, *following);
    }

    // The first worker bounds the log, and the log cannot be read if it cannot; another that cannot
    // open the file leaves the log to the others.
    void work(unsigned worker, const std::string& file) {
        std::optional<Store> store;
        try {
            store.emplace(file, true, Store::Examined{.schemaChecked = true});
            // A worker reads its slices once each: a small cache holds the pages it seeks through.
            store->read("PRAGMA cache_size=-256");
            store->read("BEGIN");  // ended when the store closes
            if (worker == 0) bound(*store);
        } catch (...) {
            if (worker != 0) return;
            {
                const std::lock_guard hold(lock_);
                failure_ = std::current_exception();
                abandoned_ = true;
            }
            return wakeAll();
        }
        while (Slice* slice = take(worker)) {
            read(*store, *slice);
            bool ended = false;
            if (slice->events.empty() && !slice->failure) {
                try {
                    skipGap(*store, *slice);
                } catch (...) {
                    slice->failure = std::current_exception();
                }
            }
            {
                const std::lock_guard hold(lock_);
                slice->decoded = true;
                ended = exhausted_;
            }
            if (ended) {
                store.reset();  // the log is read: the connection is not needed meanwhile
                wakeAll();  // the others wait for no more slices, and the walk for no more
            } else {
                decoded_.notify_one();
            }
        }
    }

    // The log's first and last sequence numbers, on the first worker's connection.
    void bound(Store& store) {
        std::optional<std::int64_t> first, last;
        // Each on its own, so that each is found at an end of the table.
        store.each("SELECT (SELECT min(seq) FROM group_events),(SELECT max(seq) FROM group_events)", {},
                   [&](Store::Cells& row) {
                       if (const auto text = row.at(0)) first = Text::number<std::int64_t>(*text);
                       if (const auto text = row.at(1)) last = Text::number<std::int64_t>(*text);
                   });
        {
            const std::lock_guard hold(lock_);
            bounded_ = true;
            if (first && last) next_ = *first, last_ = *last;
            else exhausted_ = true;  // no event
        }
        wakeAll();
    }

    void read(Store& store, Slice& slice) {
        try {
            store.scan("SELECT body FROM group_events WHERE seq BETWEEN CAST(?1 AS INTEGER) AND CAST(?2 AS INTEGER) "
                       "ORDER BY seq",
                       {std::to_string(slice.first), std::to_string(slice.last)}, [&](std::string_view body) {
                           constexpr auto detail = GroupEventReading::Detail::turns;
                           GroupEvent& event = slice.events.emplace_back(blank());
                           // The parser checks UTF-8 itself, so a body it reads needed no repair.
                           if (GroupEventReading::usual(body, event, detail)) return;
                           std::string repaired;
                           if (!Text::isValidUTF8(body)) body = repaired = Text::repairedUTF8(body);
                           GroupEventReading::decode(body, event, detail);
                       });
        } catch (...) {
            slice.failure = std::current_exception();
        }
    }

    void close() {
        {
            const std::lock_guard hold(lock_);
            closed_ = true;
        }
        wakeAll();
        for (Worker& worker : workers_) worker.thread = {};  // joins
    }

    std::deque<Slice> slices_;  // grows at the back; taken slices stay in place
    std::mutex lock_;
    std::condition_variable decoded_;
    std::exception_ptr failure_;
    std::size_t freed_ = 0;
    std::int64_t next_ = 0, last_ = 0;  // the next slice's first sequence number; the log's last
    bool bounded_ = false, exhausted_ = false, closed_ = false, abandoned_ = false;
    std::vector<Worker> workers_;  // made once, never moved
};

// The runs of the project at `root`, in their stored order. Each cell is read in place, and only
// when the run stands: a project holds many runs.
std::vector<RunRecord> projectRuns(Store& store, const std::string& root) {
    std::vector<RunRecord> runs;
    store.each("SELECT id,employee_id,employee,tool,finished,outcome,instruction,files FROM agent_runs WHERE project=? "
               "ORDER BY seq",
               {root}, [&](Store::Cells& row) {
                   const auto idText = row.at(0);
                   const auto id = idText ? UUID::parse(*idText) : std::nullopt;
                   const auto tool = id ? row.at(3) : std::nullopt;
                   const auto engine = tool ? engineRawValues.value(*tool) : std::nullopt;
                   const auto outcomeText = engine ? row.at(5) : std::nullopt;
                   const auto outcome = outcomeText ? runOutcomeRawValues.value(*outcomeText) : std::nullopt;
                   if (!id || !engine || !outcome) return;
                   // Copied from a blank record: a default identifier would cost a call for random bytes.
                   static const RunRecord blank;
                   RunRecord& record = runs.emplace_back(blank);
                   record.id = *id;
                   record.employeeID = row.text(1);
                   record.employee = row.text(2);
                   record.engine = *engine;
                   record.directory = root;
                   const auto finished = row.at(4);
                   // A decimal number filling the whole text; anything else (a leading blank included) is 0.
                   record.finished = Date::fromUnix(finished ? Text::number<double>(*finished).value_or(0) : 0);
                   record.outcome = *outcome;
                   record.instruction = row.text(6);
                   if (const auto files = row.at(7)) {
                       try {
                           record.files = decodeJson<std::vector<std::string>>(*files);
                       } catch (const DecodingError&) {
                           // A file list that does not read is no list; the run itself stands.
                       }
                   }
               });
    return runs;
}

// SQLite's own lower() changes only ASCII letters, while the search words are lower-cased in full,
// so "Ärger" in a stored text could never be found. On this connection lower() maps every letter
// as the search words are mapped; ASCII text comes out exactly as before.
void lowerInFull(sqlite3_context* context, int, sqlite3_value** arguments) {
    if (sqlite3_value_type(arguments[0]) == SQLITE_NULL) return sqlite3_result_null(context);
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(arguments[0]));
    if (bytes == nullptr) return sqlite3_result_error_nomem(context);
    std::string text(bytes, std::size_t(sqlite3_value_bytes(arguments[0])));
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        for (char& c : text) {
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        }
    } else {
        text = Text::lowercased(text);
    }
    sqlite3_result_text64(context, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// What the schema says of the file: the state as read, or SQLite's result code when it could not
// be read.
enum class Schema { notTeam, older, current };

int readSchema(sqlite3* connection, Schema& schema) {
    // Every team has its members' table; marks keyed by kind come with the current schema, and an
    // older file is upgraded by the workbench.
    static constexpr std::string_view text =
        "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='employees'),"
        "EXISTS(SELECT 1 FROM pragma_table_info('memory_marks') WHERE name='outside')";
    sqlite3_stmt* prepared = nullptr;
    int result = sqlite3_prepare_v2(connection, text.data(), int(text.size()), &prepared, nullptr);
    const Statement statement(prepared);
    if (result != SQLITE_OK) return result;
    result = sqlite3_step(prepared);
    if (result != SQLITE_ROW) return result;
    schema = sqlite3_column_int(prepared, 1) ? Schema::current
             : sqlite3_column_int(prepared, 0) ? Schema::older
                                              : Schema::notTeam;
    return SQLITE_OK;
}

// Whether SQLite could not make or write the journal files beside the file that it reads with.
bool journalRefused(int result) {
    return (result & 0xff) == SQLITE_READONLY || (result & 0xff) == SQLITE_CANTOPEN;
}

}  // namespace

void Store::examine(const fs::path& database) {
    // Never created here: the workbench makes and upgrades the file.
    if (const auto fault = TeamFile::examine(database)) TeamFile::refuse(*fault, database);
    // A file that holds no team gets no journal files made beside it, so what it is must be known
    // before SQLite opens it; while no journal lies beside it, its header tells. (A connection
    // opened to look would, when closed, drop the locks of every other connection of this
    // process to the file.)
    if (!TeamFile::journaled(database) && TeamFile::headerVersion(database) == 0u)
        TeamFile::refuse(TeamFile::Fault::notTeam, database);
}

// Examined first, then opened.
Store::Store(const fs::path& database, bool readOnly) : Store(database, readOnly, (examine(database), Examined{})) {}

Store::Store(const fs::path& database, bool readOnly, Examined examined) : file_(database) {
    attach(database.string(), readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    try {
        if (!readOnly && sqlite3_db_readonly(connection_, "main") == 1)
            TeamFile::refuse(TeamFile::Fault::readOnly, database);
        const int probe = sqlite3_exec(connection_, "PRAGMA schema_version", nullptr, nullptr, nullptr);
        if (probe != SQLITE_OK && readOnly && journalRefused(probe)) {
            // Readers share a journal beside the file, which cannot be made in a folder that
            // may not be written. Without it the file is read only when nothing can change it.
            if (!TeamFile::unchanging(database)) TeamFile::refuse(TeamFile::Fault::unsettled, database);
            close();
            attach(SQLiteConnection::immutableURI(database), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
            immutable_ = true;
        } else if (probe != SQLITE_OK) {
            throw failure();
        }
        if (!examined.schemaChecked) checkSchema();
        // Nothing is written into a file that the workbench would refuse to open. The test reads
        // the whole file, so it is made once per file in the process; later damage shows on the
        // pages a write touches, as SQLite's corruption error.
        if (!readOnly && !TeamFile::intactOnce(database, [&](const std::string& statement) {
                std::optional<std::string> last;
                read(statement, {}, [&](Row&& row) { last = std::move(row.at(0)); });
                return last;
            })) {
            TeamFile::refuse(TeamFile::Fault::damaged, database);
        }
        writer_ = !readOnly;
    } catch (...) {
        close();
        throw;
    }
}

void Store::attach(const std::string& name, int flags) {
    // A store is used by one thread at a time, so its connection needs no locks of its own.
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(name.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        const int code = handle ? sqlite3_extended_errcode(handle) : result;
        const int system = handle ? sqlite3_system_errno(handle) : 0;
        sqlite3_close(handle);
        const auto fault = TeamFile::fault(code, system, file_);
        TeamFile::refuse(fault.value_or(TeamFile::Fault::unreadable), file_);
    }
    connection_ = handle;
    sqlite3_busy_timeout(connection_, busyTimeout);
    sqlite3_create_function_v2(connection_, "lower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, lowerInFull,
                               nullptr, nullptr, nullptr);
}

void Store::checkSchema() {
    Schema schema = Schema::notTeam;
    if (const int result = readSchema(connection_, schema); result != SQLITE_OK) throw failure();
    if (schema == Schema::notTeam) TeamFile::refuse(TeamFile::Fault::notTeam, file_);
    if (schema == Schema::older) TeamFile::refuse(TeamFile::Fault::older, file_);
}

Store::~Store() { close(); }

void Store::release() { sqlite3_db_release_memory(connection_); }

void Store::close() {
    // Prepared statements first: a connection that still has them does not close.
    for (const auto& [text, statement] : prepared_) sqlite3_finalize(statement);
    prepared_.clear();
    // Closing also ends a transaction that a reader began and never committed.
    sqlite3_close(connection_);
    connection_ = nullptr;
    // What this store wrote (and the checkpoint its closing may have made) came through SQLite
    // into a file that passed the test: it is still the file tested.
    if (writer_) TeamFile::wroteThrough(file_);
    writer_ = false;
}

ClientError Store::failure() const {
    // A fault of the file itself (a lock held too long included) is named with the file; what only
    // a statement met (a constraint) keeps SQLite's words.
    const int code = sqlite3_extended_errcode(connection_);
    if (const auto fault = TeamFile::fault(code, sqlite3_system_errno(connection_), file_)) {
        if (*fault == TeamFile::Fault::damaged) TeamFile::forgetTest(file_);
        return ClientError(TeamFile::sentence(*fault, file_));
    }
    return ClientError(std::string("共享记忆暂时不可用：") + sqlite3_errmsg(connection_));
}

void Store::step(const std::string& text, const std::vector<std::string>& values,
                 const std::function<void(sqlite3_stmt*)>& row) {
    // A statement already running further up (a handler reading the same text) is not reused.
    Statement own;
    sqlite3_stmt* prepared = nullptr;
    const auto cached = prepared_.find(text);
    if (cached != prepared_.end() && !sqlite3_stmt_busy(cached->second)) {
        prepared = cached->second;
    } else {
        if (sqlite3_prepare_v2(connection_, text.data(), int(text.size()), &prepared, nullptr) != SQLITE_OK) {
            sqlite3_finalize(prepared);
            throw failure();
        }
        if (cached == prepared_.end()) prepared_.emplace(text, prepared);
        else own.reset(prepared);
    }
    // Ready for its next use however this one ends; a reset statement holds no read open.
    struct Reset {
        sqlite3_stmt* statement;
        ~Reset() {
            sqlite3_reset(statement);
            sqlite3_clear_bindings(statement);
        }
    } const reset{prepared};
    int index = 1;
    for (const auto& value : values) {
        if (sqlite3_bind_text64(prepared, index++, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
            throw failure();
    }
    for (;;) {
        const int step = sqlite3_step(prepared);
        if (step == SQLITE_DONE) return;
        if (step != SQLITE_ROW) throw failure();
        if (row) row(prepared);
    }
}

Store::Cells::Cells(sqlite3_stmt* statement)
    : statement_(statement), repaired_(static_cast<std::size_t>(sqlite3_column_count(statement))) {}

// A cell's text, NULL as nothing. Stored text that is not well-formed UTF-8 is repaired into the
// column's own buffer, which then holds what the view shows.
std::optional<std::string_view> Store::Cells::at(int column) {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    if (bytes == nullptr) return std::nullopt;
    const std::string_view text(bytes, std::size_t(sqlite3_column_bytes(statement_, column)));
    if (Text::isValidUTF8(text)) return text;
    std::string& repaired = repaired_.at(std::size_t(column));
    repaired = Text::repairedUTF8(text);
    return repaired;
}

void Store::each(const std::string& text, const std::vector<std::string>& values,
                 const std::function<void(Cells&)>& row) {
    step(text, values, [&](sqlite3_stmt* statement) {
        Cells cells(statement);
        row(cells);
    });
}

void Store::read(const std::string& text, const std::vector<std::string>& values, const RowHandler& row) {
    step(text, values, [&](sqlite3_stmt* statement) {
        if (!row) return;
        Cells view(statement);
        const int columns = sqlite3_column_count(statement);
        Row cells(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            if (const auto text = view.at(column)) cells[std::size_t(column)] = std::string(*text);
        }
        row(std::move(cells));
    });
}

void Store::scan(const std::string& text, const std::vector<std::string>& values,
                 const std::function<void(std::string_view)>& first) {
    step(text, values, [&](sqlite3_stmt* statement) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        first(bytes ? std::string_view(bytes, std::size_t(sqlite3_column_bytes(statement, 0))) : std::string_view());
    });
}

std::string Store::folder(const Json* argument) {
    if (argument == nullptr || !argument->isString() || !argument->stringValue().starts_with('/'))
        throw ClientError("project 需要是项目文件夹的绝对路径。");
    return resolvedFolder(argument->stringValue());
}

std::string Store::project(const Json* argument) { return root(folder(argument)); }

std::string Store::root(const std::string& path) {
    std::optional<std::string> best;
    std::size_t bestLength = 0;
    read("SELECT directory FROM employees WHERE directory IS NOT NULL UNION SELECT project FROM project_memories "
         "UNION SELECT project FROM outside_memories UNION SELECT json_extract(data,'$.folder') FROM tool_sessions "
         "WHERE json_valid(data) AND json_extract(data,'$.folder') IS NOT NULL",
         {}, [&](Row&& row) {
             const std::string root = row.at(0).value_or("");
             if (root.size() < 2) return;
             if (path != root && !(path.starts_with(root) && path.size() > root.size() && path[root.size()] == '/'))
                 return;
             const std::size_t length = Text::characterCount(root);
             if (!best || length > bestLength) best = root, bestLength = length;
         });
    if (!best) throw ClientError("这个文件夹还没有绑定到 Brivel 的成员，没有共享记忆。");
    return *best;
}

std::vector<std::string> Store::projectsWithin(const std::string& root) {
    // The team's projects: members' folders and folders that hold memories. A session's own
    // folder is no project of its own here, so a session held in a subfolder stays its project's.
    std::vector<std::string> inner;
    read("SELECT directory FROM employees WHERE directory IS NOT NULL UNION SELECT project FROM project_memories "
         "UNION SELECT project FROM outside_memories",
         {}, [&](Row&& row) {
             const std::string folder = row.at(0).value_or("");
             if (folder.size() > root.size() && folder.starts_with(root) && folder[root.size()] == '/')
                 inner.push_back(folder);
         });
    return inner;
}

struct Store::EventReading::State {
    std::shared_ptr<EventDecoding> events;
};

Store::EventReading::EventReading(const fs::path& database) : state_(std::make_unique<State>()) {
    examine(database);
    state_->events = std::make_shared<EventDecoding>(database);
}

Store::EventReading::~EventReading() {
    if (state_->events) state_->events->abandon();  // the workers do not wait for a walk
}

Store::Team Store::team(const Json* project, std::string& root, EventReading& reading) {
    // A project that is refused is still refused first; the reading then stops unfinished.
    EventReading::State& state = *reading.state_;
    const std::shared_ptr<EventDecoding> events = state.events;
    // However the team read ends, the workers are not left waiting for a walk (they are joined
    // when the log is freed).
    struct Abandon {
        EventDecoding& events;
        ~Abandon() { events.abandon(); }
    } const abandon{*events};
    root = this->project(project);
    Workspace workspace(true);
    std::vector<Role> employees;
    read("SELECT id,name,job,queue FROM employees ORDER BY position", {}, [&](Row&& row) {
        Role role;
        role.rawValue = row.at(0).value_or("");
        role.title = row.at(1).value_or("");
        role.responsibility = row.at(2).value_or("");
        RoleState state;
        state.freshStart = decodeJson<Start>(row.at(3).value_or("{}")).freshStart;
        // The stored roster order, so that the timeline lists members as the team does.
        state.position = std::int64_t(employees.size());
        workspace.roles.insert_or_assign(role, std::move(state));
        employees.push_back(std::move(role));
    });
    // The project's runs are read beside the walk, on this store, which nothing else uses
    // meanwhile; the gathering asks for them once it needs them.
    std::vector<RunRecord> runs;
    std::exception_ptr unreadRuns;
    std::jthread runReading([&] {
        try {
            runs = projectRuns(*this, root);
        } catch (...) {
            unreadRuns = std::current_exception();
        }
    });
    // Read before the log, the runs' failure comes first.
    const auto readRuns = [&]() -> const std::vector<RunRecord>& {
        if (runReading.joinable()) {
            runReading.join();
            if (!unreadRuns) workspace.runs = std::move(runs);
        }
        if (unreadRuns) std::rethrow_exception(unreadRuns);
        return workspace.runs;
    };
    // The turns are gathered from the events as they are decoded, for the stored rows and, should
    // they not be exactly the roster (an identifier stored twice), for the roster too.
    std::vector<Role> roster = workspace.employees();
    const std::size_t rows = employees.size();
    std::vector<Role> gathered = employees;
    if (roster != employees) gathered.insert(gathered.end(), roster.begin(), roster.end());
    TurnGathering gathering(workspace, gathered, root, true, readRuns);
    const std::exception_ptr undecodable = events->walk([&](GroupEvent& event) { gathering.add(std::move(event)); });
    events->abandon();  // a walk stopped at an event that does not decode wants no more
    readRuns();
    if (const std::exception_ptr unread = events->failure()) std::rethrow_exception(unread);
    if (undecodable) std::rethrow_exception(undecodable);
    std::vector<std::vector<MemberTurn>> found = gathering.finish();
    // The log goes with the team, to be freed away from the answer.
    state.events.reset();
    Team team{std::move(workspace), {}, {}, events};
    for (std::size_t index = 0; index < rows; ++index) {
        if (!found[index].empty()) team.members.push_back(employees[index]);
    }
    if (gathered.size() > rows) found.erase(found.begin(), found.begin() + std::ptrdiff_t(rows));
    team.turns = std::move(found);
    return team;
}

std::vector<ToolTurn> Store::moved(const std::string& root) {
    std::vector<ToolTurn> turns;
    read("SELECT data FROM moved_conversations WHERE project=? ORDER BY seq", {root},
         [&](Row&& row) { turns.push_back(decodeJson<ToolTurn>(row.at(0).value_or(""))); });
    return turns;
}

void Store::add(const std::string& project, ProjectMemory::Kind kind, const std::string& text, Engine engine) {
    std::int64_t waiting = 0;
    read("SELECT count(*) FROM outside_memories WHERE project=? AND seq IS NULL", {project}, [&](Row&& row) {
        waiting = Text::number<std::int64_t>(row.at(0).value_or("0")).value_or(0);
    });
    if (waiting >= waitingLimit) throw ClientError("待整理的记录太多，请先打开 Brivel。");
    std::string created = Date::decimalText(Date::now().timeIntervalSince1970());
    if (created.find('.') == std::string::npos) created += ".0";
    read("INSERT INTO outside_memories(project,kind,body,tool,created) SELECT ?1,?2,?3,?4,CAST(?5 AS REAL)\n"
         "WHERE NOT EXISTS(SELECT 1 FROM project_memories WHERE project=?1 AND kind=?2 AND body=?3 AND hidden=0)\n"
         "  AND NOT EXISTS(SELECT 1 FROM outside_memories WHERE project=?1 AND kind=?2 AND body=?3 AND hidden=0)",
         {project, std::string(rawValue(kind)), text, std::string(rawValue(engine)), created});
}

}  // namespace brivel
