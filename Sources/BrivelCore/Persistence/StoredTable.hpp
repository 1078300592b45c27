#pragma once

#include <cstdint>
#include <initializer_list>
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
template <class Record>
class StoredTable {
public:
    using Column = ColumnReading::Column;

    struct Field {
        std::string_view name;
        std::string_view declaration;  // type and constraints, as the CREATE statement gives them
        // The text of a record's value; `position` is the record's place in its list, which a
        // log stores as its `seq`.
        Column (*write)(const Record& record, std::int64_t position);
        // Reads the text back into the record, throwing CorruptFileError for text that is no
        // value of the column; nullptr for a column the load does not read.
        void (*read)(Column& text, Record& record) = nullptr;
        // A JSON column, read after all the others: a damaged row then fails with the
        // CorruptFileError of a plain column before any decoding error of its JSON.
        bool decoded = false;
    };

    // `constraints` follow the columns inside the parentheses (", PRIMARY KEY(a,b)").
    StoredTable(std::string_view name, std::initializer_list<Field> fields, std::string_view constraints = {})
        : name_(name), fields_(fields), constraints_(constraints) {
        insert_ = "INSERT INTO " + name_ + " VALUES(";
        for (std::size_t i = 0; i < fields_.size(); ++i) insert_ += i > 0 ? ",?" : "?";
        insert_ += ")";
        replace_ = "INSERT OR REPLACE" + insert_.substr(std::string_view("INSERT").size());
    }

    const std::string& name() const { return name_; }

    // "name(column declaration, …)", as CREATE TABLE names the table.
    std::string definition() const {
        std::string text = name_ + "(";
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            if (i > 0) text += ", ";
            text.append(fields_[i].name).append(" ").append(fields_[i].declaration);
        }
        return text + constraints_ + ")";
    }

    // "INSERT INTO name VALUES(?,…)", one parameter per column; values() gives them.
    const std::string& insert() const { return insert_; }
    // "INSERT OR REPLACE INTO name VALUES(?,…)", for a row that takes the place of the one with its key.
    const std::string& replace() const { return replace_; }

    SQLiteConnection::Parameters values(const Record& record, std::int64_t position = 0) const {
        SQLiteConnection::Parameters parameters;
        parameters.reserve(fields_.size());
        for (const Field& field : fields_) parameters.push_back(field.write(record, position));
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

private:
    std::string name_;
    std::vector<Field> fields_;
    std::string constraints_;
    std::string insert_;
    std::string replace_;
};

}  // namespace brivel
