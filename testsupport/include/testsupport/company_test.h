// A test fixture over a fresh company database of each kind: one suite runs
// on the file kind and on PostgreSQL. Header-only, for engine test programs.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sysfuncs/database.h"
#include "sysfuncs/variant.h"
#include "testsupport/company.h"

namespace testsupport {

class CompanyTest : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        std::string why;
        connect_ = files_.NewCompany(GetParam(), &why);
        ASSERT_FALSE(connect_.empty()) << why;
        init_ = CompanyFiles::Open(connect_);
    }
    Kind kind() const { return GetParam(); }
    sysfuncs::CDataBase& Db() { return init_->DBO(); }
    // A new engine context on the same company (another desktop).
    std::shared_ptr<payengine::CInit> Reopen() const { return CompanyFiles::Open(connect_); }

    void Exec(const std::string& sql) { Db().Execute(sql); }
    // The first column of the first row (Null when there is none).
    sysfuncs::Variant Value(const std::string& sql) {
        auto rs = Db().OpenRS(sql);
        return rs->IsEOF() ? sysfuncs::Variant::Null() : rs->Fields(0);
    }
    double Number(const std::string& sql) {
        const sysfuncs::Variant v = Value(sql);
        return v.IsNull() ? 0 : v.ToDouble();
    }
    // Every row as "a|b|c|" text, in the query's order.
    std::vector<std::string> Rows(const std::string& sql) {
        std::vector<std::string> out;
        for (auto rs = Db().OpenRS(sql); !rs->IsEOF(); rs->MoveNext()) {
            std::string row;
            for (int c = 0; c < rs->FieldCount(); ++c) {
                const sysfuncs::Variant v = rs->Fields(c);
                row += (v.IsNull() ? "NULL" : v.ToString()) + "|";
            }
            out.push_back(row);
        }
        return out;
    }

    CompanyFiles files_;
    std::string connect_;
    std::shared_ptr<payengine::CInit> init_;
};

inline std::string KindParamName(const ::testing::TestParamInfo<Kind>& info) {
    return KindName(info.param);
}

}  // namespace testsupport

// Runs a CompanyTest suite on both kinds.
#define PAYDESK_BOTH_KINDS(Suite)                                                                \
    INSTANTIATE_TEST_SUITE_P(                                                                    \
        Kinds, Suite, ::testing::Values(testsupport::Kind::kFile, testsupport::Kind::kPostgres), \
        testsupport::KindParamName)
