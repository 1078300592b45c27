#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BrivelCore/Persistence/ColumnReading.hpp"
#include "BrivelSQLite/SQLiteConnection.hpp"

namespace brivel {

// A table whose rows are records stored column by column, described once: the columns in their
// order, each with its declaration in the CREATE statement, how a record's value is written as
// column text and how it is read back. The schema's text, the INSERT and the SELECT of the table
// are all made from the description, so a column cannot be created and then left out of one.
//
// A row that is not one stored value is written from a `Source` and read into a `Record` of the
// same shape: a pair of references, say, to the parts of the state that the row holds.
template <class Record, class Source = Record>
class StoredTable {
public:
    using Column = ColumnReading::Column;

    struct Field {
        std::string_view name;
        std::string_view declaration;  // type and constraints, as the CREATE statement gives them
        // The text of a record's value; `position` is the record's place in its list, which a
        // log stores as its `seq`. nullptr for a column SQLite fills in (an AUTOINCREMENT key).
        Column (*write)(const Source& record, std::int64_t position);
        // Reads the text back into the record, throwing CorruptFileError for text that is no
        // value of the column; nullptr for a column the load does not read.
        void (*read)(Column& text, Record& record) = nullptr;
        // A JSON column, read after all the others: a damaged row then fails with the
        // CorruptFileError of a plain column before any decoding error of its JSON.
        bool decoded = false;
        // Part of the row's key. The key columns whose declaration does not say PRIMARY KEY form
        // the table's PRIMARY KEY(…), after the columns; upsert() names the key as its conflict.
        bool key = false;
    };

    // `constraints` follow the columns and the key inside the parentheses (", FOREIGN KEY(…)…").
    StoredTable(std::string_view name, std::vector<Field> fields, std::string_view constraints = {})
        : name_(name), fields_(std::move(fields)), constraints_(constraints) {
        std::string names;
        std::string parameters;
        bool everyColumn = true;
        for (const Field& field : fields_) {
            if (!field.write) {
                everyColumn = false;
                continue;
            }
            names.append(names.empty() ? "" : ",").append(field.name);
            parameters += parameters.empty() ? "?" : ",?";
        }
        insert_ = "INSERT INTO " + name_ + (everyColumn ? "" : "(" + names + ")") + " VALUES(" + parameters + ")";
        replace_ = "INSERT OR REPLACE" + insert_.substr(std::string_view("INSERT").size());
        std::string key;
        std::string update;
        for (const Field& field : fields_) {
            if (field.key) {
                key.append(key.empty() ? "" : ",").append(field.name);
            } else if (field.write) {
                update.append(update.empty() ? "" : ",").append(field.name).append("=excluded.").append(field.name);
            }
        }
        upsert_ = insert_ + " ON CONFLICT(" + key + ") DO UPDATE SET " + update;
    }

    const std::string& name() const { return name_; }

    // "(column declaration, …)", the columns as CREATE TABLE gives them after the table's name.
    std::string columns() const {
        std::string text = "(";
        std::string key;
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const Field& field = fields_[i];
            if (i > 0) text += ", ";
            text.append(field.name).append(" ").append(field.declaration);
            if (field.key && field.declaration.find("PRIMARY KEY") == std::string_view::npos)
                key.append(key.empty() ? "" : ",").append(field.name);
        }
        if (!key.empty()) text += ", PRIMARY KEY(" + key + ")";
        return text + constraints_ + ")";
    }
    // "name(column declaration, …)", as CREATE TABLE names the table.
    std::string definition() const { return name_ + columns(); }

    // "INSERT INTO name VALUES(?,…)", one parameter per column written (naming them when SQLite
    // fills in one); values() gives them.
    const std::string& insert() const { return insert_; }
    // "INSERT OR REPLACE INTO name VALUES(?,…)", for a row that takes the place of the one with its key.
    const std::string& replace() const { return replace_; }
    // insert() that updates the other columns of the row with its key in place, keeping its rowid.
    const std::string& upsert() const { return upsert_; }

    SQLiteConnection::Parameters values(const Source& record, std::int64_t position = 0) const {
        SQLiteConnection::Parameters parameters;
        parameters.reserve(fields_.size());
        for (const Field& field : fields_) {
            if (field.write) parameters.push_back(field.write(record, position));
        }
        return parameters;
    }

    // "SELECT a,b,… FROM name" with the columns the load reads, in their order, then `rest`.
    std::string select(std::string_view rest = {}) const {
        std::string text = "SELECT ";
        bool first = true;
        for (const Field& field : fields_) {
            if (!field.read) continue;
            if (!first) text += ",";
            text.append(field.name);
            first = false;
        }
        return (text + " FROM " + name_).append(rest);
    }

    // A row of select() read into `record`: the plain columns first, then the JSON ones.
    void read(SQLiteConnection::Row& row, Record& record) const {
        for (const bool decoded : {false, true}) {
            std::size_t index = 0;
            for (const Field& field : fields_) {
                if (!field.read) continue;
                if (field.decoded == decoded) field.read(row.at(index), record);
                ++index;
            }
        }
    }

    // The place of a column in a row of select(), and the column itself, for a reader that keeps
    // a column's text to read later (the load decodes the chat's events side by side).
    std::size_t place(std::string_view column) const {
        std::size_t index = 0;
        for (const Field& field : fields_) {
            if (field.name == column && field.read) return index;
            if (field.read) ++index;
        }
        throw std::logic_error("the table " + name_ + " reads no column " + std::string(column));
    }
    const Field& field(std::string_view column) const { return fields_.at(fieldIndex(column)); }

private:
    std::size_t fieldIndex(std::string_view column) const {
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (fields_[i].name == column) return i;
        }
        throw std::logic_error("the table " + name_ + " has no column " + std::string(column));
    }

    std::string name_;
    std::vector<Field> fields_;
    std::string constraints_;
    std::string insert_;
    std::string replace_;
    std::string upsert_;
};

}  // namespace brivel
