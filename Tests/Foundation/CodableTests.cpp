/*
 * Checks JSON coding against exact texts and exact errors. The small record types describe their
 * members once in a fields template or have a hand-written toJson and fromJson pair, and
 * encodeJson and decodeJson work from either. Several tests start from sampleNote and sampleText,
 * the two sides of one round trip: sampleWith changes a member of that text, and noteError decodes
 * the result and returns the error it raised. The rest code maps, sets, dates, decimals and
 * enumerations directly. A change to Note's members or their order has to be matched in
 * sampleText.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {
namespace {

// Small records in the shapes the stored forms use.

enum class Stage { idea, build, release };

// Pairs each enumerator with the text that stands for it in JSON, so Stage::build is written as
// "开发" and read back from it. The name "Stage" is used as well: it appears in the error for a text
// that is not in the table.
inline constexpr RawValues<Stage, 3> stageRawValues("Stage", {
    {Stage::idea, "想法"},
    {Stage::build, "开发"},
    {Stage::release, "发布"},
});

// Found by argument-dependent lookup from the type alone, which is why the parameter has no name.
// The returned reference stays valid because the table has static storage.
constexpr const auto& rawValues(Stage) { return stageRawValues; }
static_assert(stageRawValues.values() == std::array{Stage::idea, Stage::build, Stage::release});

// A record that keeps the table of its enumeration as a member names it with a friend.
struct Ticket {
    enum class Priority { low, high };
    static constexpr RawValues<Priority, 2> priorityTexts{"Priority", {{Priority::low, "低"}, {Priority::high, "高"}}};
    // Lookup for a nested enumeration also searches the class around it, so a Priority argument
    // finds this friend. A static member function of the same name would not be found that way.
    friend constexpr const auto& rawValues(Priority) { return priorityTexts; }

    std::vector<Priority> priorities;
    std::optional<Priority> escalated;

    // Ticket has no toJson or fromJson pair, so encodeJson and decodeJson work from this
    // description alone.
    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("priorities", self.priorities);
        field("escalated", self.escalated);
    }
};

// Has no rawValues table, so TextEnumeration must not hold for it; the assertion below stops the
// build if it does.
enum class Untabled { one };
static_assert(TextEnumeration<Stage> && TextEnumeration<Ticket::Priority> && !TextEnumeration<Untabled>);

// A record coded by hand, without a fields template. Equality compares id and title, but ordering
// looks at id alone, so in a std::map two members with the same id and different titles are one
// key.
struct Member {
    std::string id;
    std::string title;
    friend bool operator==(const Member&, const Member&) = default;
    friend auto operator<=>(const Member& a, const Member& b) { return a.id <=> b.id; }
};

Json toJson(const Member& value) { return JsonObjectEncoder().field("id", value.id).field("title", value.title).take(); }

// Both keys are required. id is read first, so an error on title can leave value partly filled.
void fromJson(const Json& json, Member& value) {
    JsonObjectDecoder object(json);
    object.required("id", value.id);
    object.required("title", value.title);
}

struct Note {
    UUID id;
    std::string text;
    std::int64_t count = 0;
    bool pinned = false;
    double score = 0;
    Date created;
    Stage stage = Stage::idea;
    Data checksum;
    std::optional<Decimal> amount;
    std::optional<std::string> link;
    std::vector<std::string> tags;
    std::int64_t rank = 5;  // defaults to 5 when missing
    friend bool operator==(const Note&, const Note&) = default;

    // Serves both directions: field receives each key with a reference to its member, from a const
    // Note when encoding and from a mutable one when decoding. The order of these calls is the
    // order of the keys in the written JSON, so moving a line breaks the comparison with
    // sampleText.
    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("text", self.text);
        field("count", self.count);
        field("pinned", self.pinned);
        field("score", self.score);
        field("created", self.created);
        field("stage", self.stage);
        field("checksum", self.checksum);
        field("amount", self.amount);
        field("link", self.link);
        field("tags", self.tags);
        // Defaulted lets the key be missing or null on reading, and rank is then 5. Writing still
        // puts the key in the text, even for the default value. A plain member such as text is an
        // error when its key is missing.
        field("rank", Defaulted(self.rank));
    }
};

Json toJson(const Note& value) { return encodeFields(value); }
void fromJson(const Json& json, Note& value) { decodeFields(json, value); }

// An enumeration with payloads: user(String) or report(Member, String, Member?).
struct Event {
    // kind decides which members count: user has text, report has member, text and perhaps
    // reviewer. Equality compares all four, and reading a user event fills only text, so such an
    // event survives a round trip only with member and reviewer empty.
    enum class Case { user, report } kind = Case::user;
    std::string text;
    Member member;
    std::optional<Member> reviewer;
    friend bool operator==(const Event&, const Event&) = default;
};

// encodeCase wraps the payload in an object whose single key is the case name. The payload values
// are keyed by position, so a user event with text "x" becomes {"user":{"_0":"x"}}.
Json toJson(const Event& value) {
    if (value.kind == Event::Case::user) return encodeCase("user", JsonObjectEncoder().field("_0", value.text).take());
    // With no reviewer, "_2" is left out of the payload and not written as null.
    return encodeCase("report", JsonObjectEncoder()
                                    .field("_0", value.member)
                                    .field("_1", value.text)
                                    .field("_2", value.reviewer)
                                    .take());
}

void fromJson(const Json& json, Event& value) {
    // index() is the position in this list, so "user" must stay first for the comparison with 0
    // below. "Kind" becomes the subject of the error raised when the object does not hold exactly
    // one of the listed keys.
    JsonCaseDecoder kind(json, "Kind", {"user", "report"});
    const JsonObjectDecoder payload = kind.payload();
    value.kind = kind.index() == 0 ? Event::Case::user : Event::Case::report;
    // Assigns only the members of the case that was read; the others keep what value held before.
    if (value.kind == Event::Case::user) {
        payload.required("_0", value.text);
    } else {
        payload.required("_0", value.member);
        payload.required("_1", value.text);
        payload.optional("_2", value.reviewer);
    }
}

// Upper case, as UUIDs are written. sampleText repeats this id, so the two have to change
// together.
const char* const noteId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";

// Most members get values other than their defaults, so a decoder that skipped one would fail the
// comparison. amount and link stay empty and rank stays 5, which sampleText reflects.
Note sampleNote() {
    Note note;
    note.id = *UUID::parse(noteId);
    note.text = "见 /docs/a.md";
    note.count = 3;
    note.pinned = true;
    note.score = 0.1;
    // Counted from 2001, not 1970: 694224000 + 978307200 = 1672531200 in Unix time, the start of
    // 2023 in UTC.
    note.created = Date{694224000};
    note.stage = Stage::build;
    // The last byte brings a slash into the Base64 text: 00 01 02 FF becomes AAEC/w==, so the
    // sample also covers slash escaping inside encoded data.
    note.checksum = {0x00, 0x01, 0x02, 0xFF};
    note.tags = {"a", "b"};
    return note;
}

// The exact output for sampleNote(): keys in the order of Note::fields, slashes written with a
// backslash, Chinese text unescaped, no key for the empty amount and link, and rank present
// despite its default value.
const std::string sampleText =
    R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","text":"见 \/docs\/a.md","count":3,"pinned":true,)"
    R"("score":0.1,"created":694224000,"stage":"开发","checksum":"AAEC\/w==","tags":["a","b"],"rank":5})";

// The decoding error of `text` as a Note.
DecodingError noteError(const std::string& text) {
    try {
        decodeJson<Note>(text);
    } catch (const DecodingError& error) {
        return error;
    }
    // FAIL() would not compile here, since it returns without a value. ADD_FAILURE records the
    // failure and goes on, so some error must still be returned for the caller's checks.
    ADD_FAILURE() << "decoded: " << text;
    return DecodingError::dataCorrupted("");
}

// The sample with one member replaced (or removed, for an empty value).
std::string sampleWith(const std::string& key, const std::string& value) {
    // The replacement is parsed as JSON, so a text needs quotes of its own: "\"3\"" sets a string,
    // "3" a number.
    Json json = Json::parse(sampleText);
    if (value.empty()) {
        json.objectValue().remove(key);
    } else {
        // Also adds a key the sample lacks, which the "amount" row of the wrong-type test relies
        // on.
        json.objectValue().set(key, Json::parse(value));
    }
    // Numbers have to come through parse and write as they were spelled, because the expected
    // errors quote texts such as 1e19.
    return json.write();
}

TEST(Codable, EncodesARecordInThePlatformEncoderForm) {
    // Each direction is compared with a fixed value. A plain round trip would also pass if writer
    // and reader shared the same mistake.
    EXPECT_EQ(encodeJson(sampleNote()), sampleText);
    EXPECT_EQ(decodeJson<Note>(sampleText), sampleNote());
}

TEST(Codable, LeavesOutAbsentOptionalsAndReadsMissingOrNullAsAbsent) {
    Note note = sampleNote();
    note.link = "https://example.com/x";
    note.amount = Decimal::parse("12.50");
    const std::string text = encodeJson(note);
    // The two optionals now appear side by side, in the order of Note::fields. 12.50 is written as
    // 12.5, yet the note read back still compares equal.
    EXPECT_NE(text.find(R"("amount":12.5,"link":"https:\/\/example.com\/x")"), std::string::npos) << text;
    EXPECT_EQ(decodeJson<Note>(text), note);

    EXPECT_EQ(decodeJson<Note>(sampleWith("link", "null")).link, std::nullopt);
    EXPECT_EQ(decodeJson<Note>(sampleWith("rank", "")).rank, 5);
    EXPECT_EQ(decodeJson<Note>(sampleWith("rank", "null")).rank, 5);
    EXPECT_EQ(decodeJson<Note>(sampleWith("rank", "7")).rank, 7);
    // A key that Note does not describe is ignored on reading.
    EXPECT_EQ(decodeJson<Note>(sampleWith("unknown", R"({"x":1})")), sampleNote());
}

TEST(Codable, RefusesValuesOfTheWrongType) {
    // typeMismatch means the JSON value has the wrong type; dataCorrupted means the type is right
    // but the value cannot be used. For count, 1.5 is not whole, 9223372036854775808 is one more
    // than the largest 64-bit integer, and 1e19 lies above that too.
    const struct {
        const char* key;
        const char* value;
        DecodingError::Kind kind;
        const char* debugDescription;
    } cases[] = {
        {"count", "1.5", DecodingError::Kind::dataCorrupted, "Parsed JSON number <1.5> does not fit in Int."},
        {"count", "\"3\"", DecodingError::Kind::typeMismatch, "Expected to decode Int but found a string instead."},
        {"count", "true", DecodingError::Kind::typeMismatch, "Expected to decode Int but found bool instead."},
        {"count", "9223372036854775808", DecodingError::Kind::dataCorrupted,
         "Parsed JSON number <9223372036854775808> does not fit in Int."},
        {"count", "1e19", DecodingError::Kind::dataCorrupted, "Parsed JSON number <1e19> does not fit in Int."},
        {"pinned", "1", DecodingError::Kind::typeMismatch, "Expected to decode Bool but found number instead."},
        {"pinned", "\"true\"", DecodingError::Kind::typeMismatch, "Expected to decode Bool but found a string instead."},
        {"text", "5", DecodingError::Kind::typeMismatch, "Expected to decode String but found number instead."},
        {"score", "\"0.1\"", DecodingError::Kind::typeMismatch, "Expected to decode Double but found a string instead."},
        {"score", "1e400", DecodingError::Kind::dataCorrupted, "Parsed JSON number <1e400> does not fit in Double."},
        {"created", "\"2025-01-01T00:00:00Z\"", DecodingError::Kind::typeMismatch,
         "Expected to decode Double but found a string instead."},
        {"tags", "{}", DecodingError::Kind::typeMismatch, "Expected to decode Array<Any> but found a dictionary instead."},
        {"id", "\"not-a-uuid\"", DecodingError::Kind::dataCorrupted, "Attempted to decode UUID from invalid UUID string."},
        {"checksum", "\"AAEC/w\"", DecodingError::Kind::dataCorrupted, "Encountered Data is not valid Base64."},
        {"amount", "\"12.5\"", DecodingError::Kind::typeMismatch, "Expected to decode Decimal but found a string instead."},
        {"stage", "\"完成\"", DecodingError::Kind::dataCorrupted, "Cannot initialize Stage from invalid String value 完成"},
        {"stage", "2", DecodingError::Kind::typeMismatch, "Expected to decode String but found number instead."},
    };
    for (const auto& c : cases) {
        // The checks below are shared by all rows, so the trace tells which row failed.
        SCOPED_TRACE(std::string(c.key) + " = " + c.value);
        const DecodingError error = noteError(sampleWith(c.key, c.value));
        EXPECT_EQ(error.kind(), c.kind);
        // The message names the type that was sought in the JSON. A Date is read as a number of
        // seconds, so a text under "created" is reported against Double.
        EXPECT_EQ(error.debugDescription(), c.debugDescription);
        EXPECT_EQ(error.codingPath(), std::vector<std::string>{c.key});
        // Both kinds give this same general sentence; what went wrong in detail is found in
        // debugDescription().
        EXPECT_STREQ(error.what(), "The data couldn’t be read because it isn’t in the correct format.");
    }
}

TEST(Codable, ReadsIntegralNumbersWrittenWithAFractionOrExponent) {
    // An integer is judged by its value and not by its spelling: 3.0 and 1e2 are whole numbers and
    // give 3 and 100, while 1.5 is refused.
    EXPECT_EQ(decodeJson<Note>(sampleWith("count", "3.0")).count, 3);
    EXPECT_EQ(decodeJson<Note>(sampleWith("count", "1e2")).count, 100);
    EXPECT_EQ(decodeJson<Note>(sampleWith("count", "-9223372036854775808")).count, INT64_MIN);
    EXPECT_EQ(decodeJson<Note>(sampleWith("score", "2")).score, 2.0);
    // A number too small for a double becomes zero, whereas one too large, such as 1e400, is an
    // error.
    EXPECT_EQ(decodeJson<Note>(sampleWith("score", "1e-400")).score, 0.0);
    EXPECT_EQ(decodeJson<int>("2147483647"), 2147483647);
    // The range is that of the requested type: 2147483648 would fit in 64 bits but is one more
    // than a 32-bit int can hold.
    EXPECT_THROW(decodeJson<int>("2147483648"), DecodingError);
}

TEST(Codable, ReportsAMissingKeyAndANullValueAsMissing) {
    const DecodingError missing = noteError(sampleWith("text", ""));
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    // A missing key is reported against the object that lacks it. The key is the subject, and the
    // path stops at that object, here the root, so it is empty.
    EXPECT_EQ(missing.subject(), "text");
    EXPECT_EQ(missing.debugDescription(), R"(No value associated with key CodingKeys(stringValue: "text", intValue: nil) ("text").)");
    EXPECT_TRUE(missing.codingPath().empty());
    EXPECT_STREQ(missing.what(), "The data couldn’t be read because it is missing.");

    // A null is found at its key, so the path now includes "text" and the subject is the type that
    // was wanted there.
    const DecodingError null = noteError(sampleWith("text", "null"));
    EXPECT_EQ(null.kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(null.subject(), "String");
    EXPECT_EQ(null.codingPath(), std::vector<std::string>{"text"});
    EXPECT_STREQ(null.what(), "The data couldn’t be read because it is missing.");

    const DecodingError nullRecord = noteError("null");
    EXPECT_EQ(nullRecord.kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(nullRecord.subject(), "Dictionary<String, Any>");
    EXPECT_EQ(nullRecord.debugDescription(), "Cannot get keyed decoding container -- found null value instead");
    EXPECT_EQ(noteError("[]").kind(), DecodingError::Kind::typeMismatch);
    // noteError decodes a single Note, so the list needs its own try block. The message says
    // "unkeyed" for a list where the record's says "keyed".
    try {
        decodeJson<std::vector<Note>>("null");
        ADD_FAILURE() << "decoded a null list";
    } catch (const DecodingError& nullList) {
        EXPECT_EQ(nullList.kind(), DecodingError::Kind::valueNotFound);
        EXPECT_EQ(nullList.subject(), "Array<Any>");
        EXPECT_EQ(nullList.debugDescription(), "Cannot get unkeyed decoding container -- found null value instead");
    }
}

// A record whose stored member is private, with a member that is not stored.
class Shelf {
public:
    std::vector<Note> notes;
    std::string scratch;  // not stored
    std::int64_t version() const { return version_; }
    void bump() { ++version_; }

private:
    // fields and version_ are private, and the coder reaches them through FieldAccess. Without
    // this line encodeFields and decodeFields could not use the description.
    friend FieldAccess;
    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("notes", self.notes);
        field("version", self.version_);
    }
    std::int64_t version_ = 0;
};

Json toJson(const Shelf& value) { return encodeFields(value); }
void fromJson(const Json& json, Shelf& value) { decodeFields(json, value); }

TEST(Codable, DerivesBothDirectionsFromARecordsFieldDescription) {
    Shelf shelf;
    shelf.notes = {sampleNote()};
    shelf.bump();
    EXPECT_EQ(encodeJson(shelf), "{\"notes\":[" + sampleText + "],\"version\":1}");
    EXPECT_EQ(fieldKeys(shelf), (std::vector<std::string_view>{"notes", "version"}));

    // fromJson fills an existing object, which shows that scratch keeps its value because fields
    // does not list it. "version" comes before "notes" in the text, so reading does not depend on
    // the order of keys.
    Shelf read;
    read.scratch = "kept";
    fromJson(Json::parse(R"({"version":4,"notes":[]})"), read);
    EXPECT_EQ(read.version(), 4);
    EXPECT_EQ(read.scratch, "kept");

    try {
        // The second note is the broken one. Positions count from zero, hence "Index 1" in the
        // path.
        decodeJson<Shelf>("{\"notes\":[" + sampleText + "," + sampleWith("count", "\"x\"") + "],\"version\":1}");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"notes", "Index 1", "count"}));
    }
    // The lambda carries the caught error out of its try block. If nothing is thrown it returns a
    // dataCorrupted error, so the check for keyNotFound fails.
    const DecodingError missing = [] {
        try {
            decodeJson<Shelf>(R"({"notes":[]})");
        } catch (const DecodingError& error) {
            return error;
        }
        return DecodingError::dataCorrupted("");
    }();
    EXPECT_EQ(missing.kind(), DecodingError::Kind::keyNotFound);
    EXPECT_EQ(missing.subject(), "version");
}

TEST(Codable, CodesAnEnumerationInsideARecordThroughTheTableItNames) {
    Ticket ticket;
    ticket.priorities = {Ticket::Priority::high, Ticket::Priority::low};
    ticket.escalated = Ticket::Priority::high;
    EXPECT_EQ(encodeJson(ticket), R"({"priorities":["高","低"],"escalated":"高"})");
    // "escalated" may be missing because it is optional. When a text is present, as in the next
    // case, it has to be in the table.
    EXPECT_EQ(decodeJson<Ticket>(R"({"priorities":["低"]})").priorities, std::vector{Ticket::Priority::low});
    try {
        decodeJson<Ticket>(R"({"priorities":[],"escalated":"中"})");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Cannot initialize Priority from invalid String value 中");
        EXPECT_EQ(error.codingPath(), std::vector<std::string>{"escalated"});
    }
}

TEST(Codable, BuildsTheCodingPathThroughNestedContainers) {
    const std::string bad = sampleWith("count", "\"x\"");
    // Gives the same path as the Shelf test, but here "notes" is a map key and not a member name.
    const std::string text = "{\"notes\":[" + sampleText + "," + bad + "]}";
    try {
        decodeJson<std::map<std::string, std::vector<Note>>>(text);
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"notes", "Index 1", "count"}));
    }
}

TEST(Codable, KeepsDatesAsSecondsSince2001) {
    EXPECT_EQ(encodeJson(Date{0.5}), "0.5");
    // Zero is the start of 2001 in UTC, 978307200 seconds after the start of 1970. The next line
    // follows from it: 1704067200 - 978307200 = 725760000.
    EXPECT_EQ(decodeJson<Date>("0").timeIntervalSince1970(), 978307200);
    EXPECT_EQ(encodeJson(Date::fromUnix(1704067200)), "725760000");
}

TEST(Codable, ReadsAndWritesA38DigitDecimalWithoutLoss) {
    // A double holds about 17 significant digits, so the two long texts would come back changed if
    // a value passed through one on the way in or out.
    for (const char* text : {"12345678901234567890123456789012345678", "-1234567890123456789.0123456789012345678",
                             "0.00000000000000000000000000000000000001"}) {
        const Decimal amount = decodeJson<Decimal>(text);
        EXPECT_EQ(amount.text(), text);
        EXPECT_EQ(encodeJson(amount), text);
        EXPECT_EQ(encodeJson(std::vector<Decimal>{amount}), "[" + std::string(text) + "]");
    }
    // The spelling is not kept: the exponent is worked into the digits, so 1.50 times 100 reads as
    // 150.
    EXPECT_EQ(decodeJson<Decimal>("1.50e2").text(), "150");
}

TEST(Codable, WritesAnEnumerationWithPayloadsUnderNumberedKeys) {
    const Event user{Event::Case::user, "hi/there", {}, {}};
    EXPECT_EQ(encodeJson(user), R"({"user":{"_0":"hi\/there"}})");
    EXPECT_EQ(decodeJson<Event>(encodeJson(user)), user);

    Event report{Event::Case::report, "done", {"m1", "Ada"}, {}};
    EXPECT_EQ(encodeJson(report), R"({"report":{"_0":{"id":"m1","title":"Ada"},"_1":"done"}})");
    EXPECT_EQ(decodeJson<Event>(encodeJson(report)), report);
    report.reviewer = Member{"m2", "Bo"};
    EXPECT_EQ(decodeJson<Event>(encodeJson(report)), report);

    // One known case key among unknown keys decodes.
    EXPECT_EQ(decodeJson<Event>(R"({"extra":1,"user":{"_0":"x","_9":2}})").text, "x");
}

TEST(Codable, RefusesAnEnumerationObjectWithoutExactlyOneKnownCase) {
    // The first text has two known case keys and the others have none; all three must give the
    // same error.
    for (const char* text : {R"({"user":{"_0":"a"},"report":{"_0":{"id":"m","title":"t"},"_1":"b"}})",
                             R"({"other":{"_0":"a"}})", "{}"}) {
        SCOPED_TRACE(text);
        try {
            decodeJson<Event>(text);
            ADD_FAILURE();
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
            EXPECT_EQ(error.subject(), "Kind");
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        }
    }
    try {
        // The Member under "_0" lacks its title. The path runs through the list position, the case
        // name and the numbered key, and ends at the object where the key is missing.
        decodeJson<std::vector<Event>>(R"([{"user":{"_0":"a"}},{"report":{"_0":{"id":"m"},"_1":"b"}}])");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::keyNotFound);
        EXPECT_EQ(error.codingPath(), (std::vector<std::string>{"Index 1", "report", "_0"}));
    }
    try {
        decodeJson<Event>(R"({"user":"a"})");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
        EXPECT_EQ(error.codingPath(), std::vector<std::string>{"user"});
    }
}

TEST(Codable, WritesARecordKeyedMapAsAFlatArray) {
    using Counts = std::map<Member, std::int64_t>;
    const Counts counts{{{"a", "A"}, 1}, {{"b", "B/2"}, 2}};
    // JSON object keys can only be text, so a map keyed by Member is written as keys and values in
    // turn, in the map's order by id.
    const std::string text = encodeJson(counts);
    EXPECT_EQ(text, R"([{"id":"a","title":"A"},1,{"id":"b","title":"B\/2"},2])");
    EXPECT_EQ(decodeJson<Counts>(text), counts);

    // A key given twice keeps its later value.
    const auto repeated = decodeJson<Counts>(R"([{"id":"a","title":"A"},1,{"id":"a","title":"A"},3])");
    EXPECT_EQ(repeated, (Counts{{{"a", "A"}, 3}}));
    EXPECT_TRUE(decodeJson<Counts>("[]").empty());

    try {
        // Three elements leave the second key without a value.
        decodeJson<Counts>(R"([{"id":"a","title":"A"},1,{"id":"b","title":"B"}])");
        FAIL();
    } catch (const DecodingError& error) {
        EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(), "Expected collection of key-value pairs; encountered odd-length array instead.");
    }
}

TEST(Codable, WritesTextKeyedMapsAsObjectsAndSetsAsArrays) {
    using Starts = std::map<std::string, std::int64_t>;
    // Output follows the map's own order, so "/work/a" comes first although it is listed second
    // here.
    const Starts starts{{"/work/b", 2}, {"/work/a", 1}};
    EXPECT_EQ(encodeJson(starts), R"({"\/work\/a":1,"\/work\/b":2})");
    EXPECT_EQ(decodeJson<Starts>(R"({"/work/b":2,"/work/a":1})"), starts);
    EXPECT_EQ(decodeJson<std::set<std::string>>(R"(["b","a","b"])"), (std::set<std::string>{"a", "b"}));
    // Inside a list an empty optional is written as null. Leaving it out, as a record does, would
    // shift the elements after it.
    EXPECT_EQ(encodeJson(std::vector<std::optional<std::int64_t>>{1, std::nullopt}), "[1,null]");
    EXPECT_EQ(decodeJson<std::vector<std::optional<std::int64_t>>>("[null,2]"),
              (std::vector<std::optional<std::int64_t>>{std::nullopt, 2}));
    // The default style would escape the slash; sortedPlain leaves it as it is.
    EXPECT_EQ(encodeJson(std::vector<std::string>{"a/b"}, JsonStyle::sortedPlain), R"(["a/b"])");
}

TEST(Codable, ReadsUuidsInEitherCaseAndWritesUpperCase) {
    const UUID id = decodeJson<UUID>("\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\"");
    EXPECT_EQ(encodeJson(id), std::string("\"") + noteId + "\"");
}

}  // namespace
}  // namespace brivel
