#pragma once
// TempDatabase: a fresh, empty database on the local Firebird server for one
// test, created by the constructor in /var/lib/firebird/3.0/data/mirro/ under
// a unique file name and dropped (the file removed) by the destructor.
//   Name(): the connection string "localhost:/var/lib/firebird/3.0/data/mirro/<unique>.fdb"
//   Path(): the file path on the server
// Creation throws mirro::Exception (with the server's message) when the server
// is not reachable; the destructor never throws. Connections that the test
// still holds when the destructor runs make the drop fail; the file is then
// removed directly.
#include <string>

namespace mirro::test {

// The folder in which the server keeps the test databases.
constexpr const char* kTestDatabaseDir = "/var/lib/firebird/3.0/data/mirro";

// A unique file name for a test database or backup file in kTestDatabaseDir,
// without folder: "<prefix>_<pid>_<random>" + extension.
std::string UniqueTestFileName(const std::string& prefix, const std::string& extension);

class TempDatabase {
public:
    // dialect: 3 (default) or 1; charset: default character set of the database
    // ("" leaves the server's default, NONE).
    explicit TempDatabase(int dialect = 3, const std::string& charset = "");
    ~TempDatabase();
    TempDatabase(const TempDatabase&) = delete;
    TempDatabase& operator=(const TempDatabase&) = delete;

    const std::string& Name() const { return name_; }
    const std::string& Path() const { return path_; }
    int Dialect() const { return dialect_; }

private:
    std::string path_;
    std::string name_;
    int dialect_;
};

}  // namespace mirro::test
