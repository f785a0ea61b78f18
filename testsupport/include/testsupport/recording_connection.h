// A client/server connection that records the statements it is sent, for
// the dialect tests of kinds 1 and 3 (no such server runs here).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sysfuncs/connection.h"
#include "sysfuncs/error.h"

namespace testsupport {

// A recordset of fixed rows of one column.
class Rows : public sysfuncs::CRecordset {
  public:
    explicit Rows(std::vector<sysfuncs::Variant> values) : values_(std::move(values)) {}
    bool IsEOF() const override { return pos_ >= values_.size(); }
    void MoveNext() override { ++pos_; }
    int FieldCount() const override { return 1; }
    std::string FieldName(int) const override { return "c"; }
    sysfuncs::Variant Fields(int) const override {
        if (IsEOF()) throw sysfuncs::Error(3021, "Fields", "No hay registro activo.");
        return values_[pos_];
    }
    using sysfuncs::CRecordset::Fields;
    long RecordCount() const override { return static_cast<long>(values_.size()); }
    double PercentPosition() const override { return 0; }
    int Type() const override { return sysfuncs::dbOpenForwardOnly; }
    void Close() override { pos_ = values_.size(); }

  private:
    std::vector<sysfuncs::Variant> values_;
    size_t pos_ = 0;
};

struct Recording {
    std::vector<std::string> log;  // "exec <options> <sql>", "open <sql>", "begin", ...
    // Answers to queries: given the SQL, the rows (none by default).
    std::function<std::vector<sysfuncs::Variant>(const std::string&)> answer;
    // Failures to raise: given the SQL, an error number (0 for none).
    std::function<long(const std::string&)> fail;
    int busyPolls = 0;  // StillExecuting answers true this many times
};

class RecordingConnection : public sysfuncs::Connection {
  public:
    explicit RecordingConnection(std::shared_ptr<Recording> r) : r_(std::move(r)) {}
    long Execute(const std::string& sql, int options) override {
        r_->log.push_back("exec " + std::to_string(options) + " " + sql);
        Fail(sql);
        return 1;
    }
    std::unique_ptr<sysfuncs::CRecordset> OpenRecordset(const std::string& sql, int) override {
        r_->log.push_back("open " + sql);
        Fail(sql);
        return std::make_unique<Rows>(r_->answer ? r_->answer(sql)
                                                 : std::vector<sysfuncs::Variant>{});
    }
    void BeginTrans() override { r_->log.push_back("begin"); }
    void CommitTrans() override { r_->log.push_back("commit"); }
    void Rollback() override { r_->log.push_back("rollback"); }
    std::vector<std::string> TableNames() override { return {}; }
    bool StillExecuting() override { return r_->busyPolls-- > 0; }
    void CreateQueryDef(const std::string& name, const std::string& sql) override {
        r_->log.push_back("querydef " + name + " " + sql);
    }
    std::unique_ptr<sysfuncs::CRecordset> OpenQueryDef(const std::string& name, int type) override {
        return OpenRecordset(name, type);
    }
    void DeleteQueryDef(const std::string&) override {}

  private:
    void Fail(const std::string& sql) {
        if (!r_->fail) return;
        if (const long n = r_->fail(sql))
            throw sysfuncs::Error(n, "", "[42000] recorded failure " + std::to_string(n));
    }
    std::shared_ptr<Recording> r_;
};

}  // namespace testsupport
