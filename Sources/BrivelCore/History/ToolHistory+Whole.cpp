// Whole-log readings for the session catalogue, resumed at read marks, and the inherited turns of
// forked Codex sessions.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/TranscriptText.hpp"

namespace brivel {

namespace fs = std::filesystem;

namespace {

// Claude Code logs of runs started through its SDK say so near their start.
constexpr std::string_view programStart = R"("entrypoint":"sdk-cli")";
// A marker beyond this many bytes is not seen, and such a log is then listed like any other.
constexpr std::size_t programWindow = 262'144;
// A mark is checked by up to 4096 bytes before it and up to 256 from it on. Changing either number
// changes the fingerprints, so stored marks would stop matching and their logs would be read from
// the start again.
constexpr std::int64_t fingerprintBefore = 4096;
constexpr std::int64_t fingerprintAfter = 256;
constexpr std::size_t prefixEntries = 32;
constexpr std::size_t prefixCost = 16'777'216;

// A file that cannot be looked at counts as 0 bytes. No mark offset is below 0 unless negative,
// and check refuses those, so reading never resumes in such a file.
std::int64_t fileSize(const fs::path& file) {
    struct stat status {};
    return ::stat(file.c_str(), &status) == 0 ? std::int64_t(status.st_size) : 0;
}

// The first `limit` bytes of a file; nothing when it cannot be opened.
std::optional<std::string> head(const fs::path& file, std::size_t limit) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    std::string bytes(limit, '\0');
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t count = ::read(descriptor, bytes.data() + filled, limit - filled);
        if (count < 0 && errno == EINTR) continue;
        // A read error ends the loop just as the end of the file does, so the caller gets the
        // bytes gathered so far.
        if (count <= 0) break;
        filled += std::size_t(count);
    }
    ::close(descriptor);
    bytes.resize(filled);
    return bytes;
}

// The key count table seeded so that the turn at the mark gets its old key again: "b-n" maps b to
// n - 1; "b" or "b-x" map b to 0. A key of nothing but "-" seeds nothing.
void seed(std::map<std::string, std::int64_t>& counts, std::string_view key) {
    const std::vector<std::string_view> pieces = Text::pieces(key, '-');
    if (pieces.empty()) return;
    // For "1700000000000-3" the count becomes 2. When whole closes the turn at the mark it raises
    // that to 3 and builds the same key again.
    const auto count = pieces.size() > 1 ? Text::number<std::int64_t>(pieces[1]) : std::nullopt;
    counts[std::string(pieces[0])] = count ? *count - 1 : 0;
}

}  // namespace

// Fingerprints the text around an offset, so that a later reading can tell whether the log up to
// there is still the one it knew. Gives nothing unless the offset begins a line and at least one
// byte follows it.
std::optional<std::string> ToolHistory::check(const fs::path& file, std::int64_t offset) {
    if (offset < 0) return std::nullopt;
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return std::nullopt;
    // For offset 10000 the window starts at 5904 and 4352 bytes are wanted, 4096 of them before
    // the mark. For offset 100 it starts at 0 and 356 are wanted.
    const std::int64_t start = std::max<std::int64_t>(0, offset - fingerprintBefore);
    const std::size_t wanted = std::size_t(offset - start + fingerprintAfter);
    std::string bytes(wanted, '\0');
    std::size_t filled = 0;
    // pread below takes its own offsets, so this seek only tells whether the descriptor can be
    // positioned at all; a pipe fails here.
    bool failed = ::lseek(descriptor, off_t(start), SEEK_SET) < 0;
    while (!failed && filled < wanted) {
        const ssize_t count = ::pread(descriptor, bytes.data() + filled, wanted - filled, off_t(start) + off_t(filled));
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) failed = true;
        if (count <= 0) break;
        filled += std::size_t(count);
    }
    ::close(descriptor);  // a failure to close changes nothing read
    const std::size_t before = std::size_t(offset - start);
    if (failed || filled <= before) return std::nullopt;
    if (offset > 0 && bytes[before - 1] != '\n') return std::nullopt;
    // The hash ends at the marked line's line feed, or after 256 bytes of it, so lines appended
    // later leave the fingerprint as it was.
    std::size_t end = bytes.find('\n', before);
    if (end == std::string::npos || end > filled) end = filled;
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (std::size_t index = 0; index < end; ++index) {
        // The cast keeps bytes above 127 from being sign-extended, which would make the hash
        // depend on whether char is signed.
        hash ^= static_cast<unsigned char>(bytes[index]);
        hash *= 0x100000001b3ULL;
    }
    // A 64-bit value takes at most 16 hexadecimal digits. to_chars writes no terminating zero,
    // hence the string is built from the two pointers.
    char text[17];
    const auto [last, error] = std::to_chars(text, text + sizeof text, hash, 16);
    return std::string(text, last);
}

// Reads the files in order as one log and groups messages into turns, each opened by a user
// message. With a matching mark it starts at the marked turn; with `before` it takes only messages
// of lower ordinals. Gives nothing when a file cannot be read, an ordinal is missing, or a reading
// with `before` is cancelled.
std::optional<ToolHistory::Reading> ToolHistory::whole(const Session& session, const std::optional<ReadMark>& mark,
                                                       std::optional<std::int64_t> before, std::int64_t undated,
                                                       const Cancellation& cancellation) {
    const std::vector<fs::path>& files = session.files;
    std::vector<std::int64_t> sizes;
    for (const fs::path& file : files) sizes.push_back(fileSize(file));
    const auto earlier = [&](std::size_t index) {
        std::int64_t sum = 0;
        for (std::size_t k = 0; k < index; ++k) sum += sizes[k];
        return sum;
    };

    std::size_t startFile = 0;
    std::int64_t startOffset = 0;
    std::map<std::string, std::int64_t> counts;
    std::int64_t undatedCount = 0;
    if (mark && !files.empty()) {
        for (std::size_t index = 0; index < files.size(); ++index) {
            if (files[index].filename().string() != mark->file) continue;
            // All three must hold: the mark lies inside the file, the files ahead of it still add
            // up to the same size, and the text around it is unchanged. Otherwise the start stays
            // at the first file with empty counts, and everything is read anew.
            if (mark->offset < sizes[index] && earlier(index) == mark->earlier && check(files[index], mark->offset) == mark->check) {
                startFile = index;
                startOffset = mark->offset;
                seed(counts, mark->key);
                // The undated turns read before the mark keep their keys; later ones follow them.
                undatedCount = std::max<std::int64_t>(0, undated);
            }
            break;
        }
    }

    // The turn being assembled.
    std::string user;
    std::optional<Date> date;
    std::optional<std::pair<std::size_t, std::int64_t>> position;
    std::vector<std::string> replies;
    std::vector<std::string> interims;
    bool finalAnswer = false;
    std::optional<std::pair<std::size_t, std::int64_t>> markPosition;
    // Below every accepted ordinal, so that a message with ordinal 0 is still taken.
    std::int64_t lastOrdinal = -1;
    bool stop = false;
    std::vector<SavedTurn> turns;

    const auto close = [&] {
        // Replies that come before any user message belong to no turn; they are dropped by the
        // clearing below.
        if (!user.empty()) {
            std::string base = date ? std::to_string(std::int64_t(std::trunc(date->timeIntervalSince1970() * 1000)))
                                    : "n" + std::to_string(undatedCount);
            // Turns with the same millisecond are told apart by count: the first keeps
            // "1700000000250", the second becomes "1700000000250-2". Keys therefore depend on
            // reading order, which is why a resumed reading seeds the counts.
            const std::int64_t count = ++counts[base];
            std::string key = count > 1 ? base + "-" + std::to_string(count) : base;
            if (!date) ++undatedCount;
            // Overwritten at every closed turn, so in the end it tells where the last one starts.
            // An undated last turn clears it, and the reading then carries no mark.
            markPosition = date ? position : std::nullopt;
            std::vector<std::string>& texts = replies.empty() ? interims : replies;
            // The texts go once the turn is closed: the first one becomes the reply without a copy.
            std::string reply = texts.empty() ? std::string() : replyText(std::move(texts.front()));
            for (std::size_t k = 1; k < texts.size(); ++k) {
                reply += "\n\n";
                reply += replyText(std::move(texts[k]));
            }
            SavedTurn turn;
            turn.key = std::move(key);
            turn.finalAnswer = finalAnswer;
            // Still right after the moves above: they empty the strings, not the lists that hold
            // them.
            turn.interimOnly = replies.empty() && !interims.empty();
            turn.user = std::move(user);
            turn.reply = std::move(reply);
            turn.date = date;
            turns.push_back(std::move(turn));
        }
        // Needed even after the move, since a moved-from string has no promised content and an
        // empty `user` is what says that no turn is open.
        user.clear();
        date.reset();
        position.reset();
        replies.clear();
        interims.clear();
        finalAnswer = false;
    };

    for (std::size_t index = startFile; index < files.size(); ++index) {
        // Cancellation is looked at between files only, and only for readings with `before`.
        if (before && cancellation.stop_requested()) return std::nullopt;
        const bool read = lines(files[index], index == startFile ? startOffset : 0, std::nullopt,
                                [&](std::string_view line, std::optional<std::int64_t> offset) {
            // The callback cannot end the walk through the lines, so after a stop it ignores the
            // rest of the file.
            if (stop) return;
            auto message = ToolHistory::message(line, session.engine, true);
            if (!message) return;
            if (before) {
                if (!message->ordinal || *message->ordinal < 0) {
                    stop = true;
                    return;
                }
                // The limit is exclusive, and repeated or falling ordinals are skipped: with
                // `before` 5, the ordinals 0, 1, 1, 4, 5 leave 0, 1 and 4.
                if (*message->ordinal >= *before || *message->ordinal <= lastOrdinal) return;
                lastOrdinal = *message->ordinal;
            }
            if (message->interim) {
                interims.push_back(std::move(message->text));
            } else if (message->user && message->joins && !user.empty()) {
                // A message sent while the agent worked extends the open turn. With no turn open,
                // it falls to the next branch and starts one.
                user += std::string(ToolHistory::joinedWhileWorking) + message->text;
            } else if (message->user) {
                close();
                user = std::move(message->text);
                date = message->date;
                position = offset ? std::optional(std::pair(index, *offset)) : std::nullopt;
            } else {
                replies.push_back(std::move(message->text));
                if (message->finalAnswer) finalAnswer = true;
            }
        });
        if (!read || stop) return std::nullopt;
    }
    // No user message follows the last turn to close it.
    close();

    Reading reading;
    // The mark is the start of the last turn, not the end of the log, so the next reading takes
    // that turn again with whatever replies were added since.
    if (markPosition && !turns.empty()) {
        const auto [file, offset] = *markPosition;
        if (auto fingerprint = check(files[file], offset)) {
            reading.mark = ReadMark{files[file].filename().string(), offset, earlier(file), std::move(*fingerprint),
                                    turns.back().key};
        }
    }
    reading.resumed = startOffset > 0;
    reading.turns = std::move(turns);
    return reading;
}

// Hands every listed session to `each` while lock_ is held. The reader given along captures a copy
// of the session and not this object, so the log itself is read only when the reader is called.
void ToolHistory::everywhere(const std::function<void(const Kept&)>& each) {
    std::lock_guard lock(lock_);
    const auto hand = [&](const Session& session, std::string folder, std::vector<std::string> parts) {
        Kept kept{session.engine, session.id, std::move(parts), std::move(folder), session.changed, session.size, {}};
        kept.reader = [session](const std::optional<ReadMark>& mark, std::int64_t undated) {
            return whole(session, mark, std::nullopt, undated);
        };
        each(kept);
    };

    for (Talk& talk : codexTalks(false)) {
        const Head head = codexHead(talk.files.front());
        if (head.program) continue;
        const auto found = session(Engine::codex, talk.id, talk.files);
        // A first line that could not be read leaves the folder unset too, so such sessions are
        // passed over here.
        if (!found || !head.folder) continue;
        hand(*found, *head.folder, std::move(talk.parts));
    }

    std::vector<fs::directory_entry> logs;
    for (const auto& project : entries(home_ / ".claude" / "projects")) {
        for (auto& entry : entries(project.path())) logs.push_back(std::move(entry));
    }
    for (const auto& entry : logs) {
        const fs::path& file = entry.path();
        if (file.extension() != ".jsonl") continue;
        if (const auto start = head(file, programWindow); start && start->find(programStart) != std::string::npos) continue;
        const auto found = session(Engine::claude, file.stem().string(), {file});
        if (!found) continue;
        const auto folder = claudeFolder(file);
        if (!folder) continue;
        hand(*found, *folder, {});
    }

    // Cursor sessions are handed over with the name of their project directory as folder, where
    // the other two engines give the recorded path.
    for (const auto& project : entries(home_ / ".cursor" / "projects")) {
        const std::string name = project.path().filename().string();
        if (scratchFolder(name)) continue;
        for (const auto& entry : entries(project.path() / "agent-transcripts")) {
            const std::string id = entry.path().filename().string();
            const auto found = session(Engine::cursor, id, {entry.path() / (id + ".jsonl")});
            if (found) hand(*found, name, {});
        }
    }
}

// ---- Forked sessions ----

std::optional<std::vector<SavedTurn>> ToolHistory::PrefixCache::find(const std::string& key) {
    std::lock_guard lock(lock_);
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        if (entries_[index].key != key) continue;
        // A hit moves to the back of the list, which keeps the least recently used entry at the
        // front, where store evicts.
        Entry entry = std::move(entries_[index]);
        entries_.erase(entries_.begin() + std::ptrdiff_t(index));
        std::vector<SavedTurn> turns = entry.turns;
        entries_.push_back(std::move(entry));
        return turns;
    }
    return std::nullopt;
}

void ToolHistory::PrefixCache::store(const std::string& key, std::vector<SavedTurn> turns, std::size_t cost) {
    std::lock_guard lock(lock_);
    for (std::size_t index = 0; index < entries_.size(); ++index) {
        if (entries_[index].key != key) continue;
        cost_ -= entries_[index].cost;
        entries_.erase(entries_.begin() + std::ptrdiff_t(index));
        break;
    }
    // The older entry under this key is already gone by now, so an oversized result leaves nothing
    // stored for it.
    if (cost > prefixCost) return;  // could never be kept
    // With 32 entries one is dropped from the front before the new one is added; more go while the
    // total cost would pass the limit. The loop ends at the latest on an empty list, where the
    // cost is 0.
    while (!entries_.empty() && (entries_.size() >= prefixEntries || cost_ + cost > prefixCost)) {
        cost_ -= entries_.front().cost;
        entries_.erase(entries_.begin());
    }
    entries_.push_back(Entry{key, std::move(turns), cost});
    cost_ += cost;
}

std::optional<std::vector<SavedTurn>> ToolHistory::codexPrefix(const std::string& id, const std::vector<fs::path>& files,
                                                               std::int64_t before, const Cancellation& cancellation) {
    const auto found = session(Engine::codex, id, files);
    if (!found) return std::nullopt;
    // The key holds each file's path, size and change time, so a log that grew misses the cache.
    // It is built before reading: text added meanwhile leads to a different key next time.
    std::string key = id + ":" + std::to_string(before);
    for (const fs::path& file : files) {
        struct stat status {};
        if (::stat(file.c_str(), &status) != 0) return std::nullopt;
        const double changed = double(status.st_mtim.tv_sec) + double(status.st_mtim.tv_nsec) / 1e9;
        key += "\n" + file.string() + ":" + std::to_string(status.st_size) + ":" +
               std::to_string(std::bit_cast<std::uint64_t>(changed));
    }
    if (auto cached = prefixes_.find(key)) return cached;
    const auto reading = whole(*found, std::nullopt, before, 0, cancellation);
    // Asked again because whole may have been cancelled during its last file; such a result is
    // neither stored nor returned.
    if (!reading || cancellation.stop_requested()) return std::nullopt;
    std::vector<SavedTurn> turns;
    std::size_t cost = 0;
    for (const SavedTurn& read : reading->turns) {
        SavedTurn turn = read;
        turn.branchStart = false;
        turn.user = TranscriptText::stored(read.user);
        turn.reply = TranscriptText::stored(read.reply);
        // An estimate of memory: the texts plus a flat 128 bytes per turn, so that many short
        // turns count too. Ten turns of 1000 bytes cost 11280.
        cost += turn.user.size() + turn.reply.size() + 128;
        turns.push_back(std::move(turn));
    }
    prefixes_.store(key, turns, cost);
    return turns;
}

}  // namespace brivel
