#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

// How the team database reads column text back: every column arrives as text or NULL. The
// readers give no value for NULL or for text that does not parse; `required` turns that into the
// corrupt-file error that stops a load, so damaged data is never skipped silently.
namespace brivel::ColumnReading {

using Column = std::optional<std::string>;

// A base-10 signed 64-bit integer: an optional "+" or "-", at least one digit and nothing else
// ("+3" reads, " 3", "3.0" and overflowing texts do not).
std::optional<std::int64_t> integer(const Column& text);
// A REAL time column: seconds since 1970-01-01 00:00 UTC as a finite number over the whole text,
// no blanks around it.
std::optional<Date> time(const Column& text);
// True exactly for "1".
inline bool flag(const Column& text) { return text == "1"; }
// The canonical 36-character text, either case.
inline std::optional<UUID> uuid(const Column& text) { return text ? UUID::parse(*text) : std::nullopt; }
// One of the stored texts of an enumeration.
template <class E, std::size_t N>
std::optional<E> raw(const RawValues<E, N>& values, const Column& text) {
    return text ? values.value(*text) : std::nullopt;
}
inline std::optional<Engine> engine(const Column& text) { return raw(engineRawValues, text); }

// The value of a column that must hold one; CorruptFileError when it does not.
template <class T>
T required(std::optional<T> value) {
    if (!value) throw CorruptFileError();
    return std::move(*value);
}

}  // namespace brivel::ColumnReading
