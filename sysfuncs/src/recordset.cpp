#include "sysfuncs/recordset.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "snapshot_int.h"
#include "sysfuncs/error.h"
#include "sysfuncs/errors.h"
#include "sysfuncs/strings.h"

namespace sysfuncs {

int CRecordset::FieldIndex(const std::string& name) const {
    const int n = FieldCount();
    for (int i = 0; i < n; ++i)
        if (EqualsNoCase(FieldName(i), name)) return i;
    return -1;
}

Variant CRecordset::Fields(const std::string& name) const {
    const int i = FieldIndex(name);
    if (i < 0) Raise(Err::kItemNotFound, "Fields");
    return Fields(i);
}

namespace {

[[noreturn]] void NoCurrentRecord() {
    Raise(Err::kNoCurrentRecord, "Fields");
}

}  // namespace

bool SnapshotRecordset::IsIsoDateTime(const char* p, size_t n) {
    if (n != 19) return false;
    static const char* kShape = "dddd-dd-dd dd:dd:dd";
    for (size_t i = 0; i < n; ++i) {
        if (kShape[i] == 'd') {
            if (p[i] < '0' || p[i] > '9') return false;
        } else if (p[i] != kShape[i]) {
            return false;
        }
    }
    return true;
}

SnapshotRecordset::ColumnKind SnapshotRecordset::KindOfDeclaredType(const std::string& declType) {
    const std::string t = Lower(declType);
    if (t.find("money") != std::string::npos || t.find("currency") != std::string::npos ||
        t == "numeric(15,4)" || t == "decimal(15,4)")
        return ColumnKind::kMoney;
    if (t.find("date") != std::string::npos || t.find("time") != std::string::npos)
        return ColumnKind::kDate;
    if (t == "bit" || t == "yesno" || t == "boolean" || t == "logical") return ColumnKind::kBool;
    return ColumnKind::kPlain;
}

SnapshotRecordset::SnapshotRecordset(std::vector<std::string> names, std::vector<ColumnKind> kinds)
    : names_(std::move(names)), kinds_(std::move(kinds)) {}

void SnapshotRecordset::BeginRow() {
    rowStart_.push_back(data_.size());
}
void SnapshotRecordset::AddNull() {
    data_.push_back(0);
}

void SnapshotRecordset::AddInteger(int64_t v) {
    data_.push_back(1);
    const char* p = reinterpret_cast<const char*>(&v);
    data_.insert(data_.end(), p, p + 8);
}

void SnapshotRecordset::AddReal(double v) {
    data_.push_back(2);
    const char* p = reinterpret_cast<const char*>(&v);
    data_.insert(data_.end(), p, p + 8);
}

void SnapshotRecordset::AddText(const char* p, size_t n) {
    data_.push_back(3);
    const auto len = static_cast<uint32_t>(n);
    const char* l = reinterpret_cast<const char*>(&len);
    data_.insert(data_.end(), l, l + 4);
    data_.insert(data_.end(), p, p + n);
}

void SnapshotRecordset::AddBlob(const void* p, size_t n) {
    AddText(static_cast<const char*>(p), n);
    data_[data_.size() - n - 5] = 4;
}

bool SnapshotRecordset::IsEOF() const {
    return closed_ || current_ >= rowStart_.size();
}

void SnapshotRecordset::MoveNext() {
    if (IsEOF()) NoCurrentRecord();
    ++current_;
}

std::string SnapshotRecordset::FieldName(int index) const {
    if (index < 0 || index >= FieldCount()) Raise(Err::kItemNotFound, "Fields");
    return names_[static_cast<size_t>(index)];
}

Variant SnapshotRecordset::Fields(int index) const {
    if (index < 0 || index >= FieldCount()) Raise(Err::kItemNotFound, "Fields");
    if (IsEOF()) NoCurrentRecord();
    if (offsetsRow_ != current_) {
        // Where each cell of the current row starts, found once per row.
        offsets_.clear();
        size_t at = rowStart_[current_];
        for (size_t c = 0; c < names_.size(); ++c) {
            offsets_.push_back(at);
            const char tag = data_[at];
            if (tag == 0) {
                at += 1;
            } else if (tag == 1 || tag == 2) {
                at += 9;
            } else {
                uint32_t len;
                std::memcpy(&len, &data_[at + 1], 4);
                at += 5 + len;
            }
        }
        offsetsRow_ = current_;
    }
    const size_t pos = offsets_[static_cast<size_t>(index)];
    const char tag = data_[pos];
    const ColumnKind kind = kinds_[static_cast<size_t>(index)];
    switch (tag) {
        case 0:
            return Variant::Null();
        case 1: {
            int64_t v;
            std::memcpy(&v, &data_[pos + 1], 8);
            if (kind == ColumnKind::kMoney) {
                if (v > INT64_MAX / Currency::kScale || v < INT64_MIN / Currency::kScale)
                    Raise(Err::kOverflow, "Fields");
                return Currency::FromRaw(v * Currency::kScale);
            }
            if (kind == ColumnKind::kBool) return Variant(v != 0);
            if (kind == ColumnKind::kDate) return Date::FromSerial(static_cast<double>(v));
            return Variant(static_cast<long long>(v));
        }
        case 2: {
            double v;
            std::memcpy(&v, &data_[pos + 1], 8);
            if (kind == ColumnKind::kMoney) {
                // Stored money is exact to the nearest ten-thousandth.
                const double scaled = v * Currency::kScale;
                if (!(std::fabs(scaled) < 9.2e18)) Raise(Err::kOverflow, "Fields");
                return Currency::FromRaw(std::llround(scaled));
            }
            if (kind == ColumnKind::kDate) return Date::FromSerial(v);
            return Variant(v);
        }
        default: {
            uint32_t len;
            std::memcpy(&len, &data_[pos + 1], 4);
            const char* p = &data_[pos + 5];
            if (tag == 3) {
                if (kind == ColumnKind::kMoney) {
                    if (auto c = Currency::Parse(std::string_view(p, len))) return *c;
                } else if (kind == ColumnKind::kDate || IsIsoDateTime(p, len)) {
                    if (auto d = Date::Parse(std::string_view(p, len))) return *d;
                }
            }
            return Variant(std::string(p, len));
        }
    }
}

double SnapshotRecordset::PercentPosition() const {
    if (rowStart_.empty()) return 0;
    const size_t pos = current_ < rowStart_.size() ? current_ : rowStart_.size();
    return 100.0 * static_cast<double>(pos) / static_cast<double>(rowStart_.size());
}

void SnapshotRecordset::Close() {
    closed_ = true;
    data_.clear();
    data_.shrink_to_fit();
    rowStart_.clear();
    rowStart_.shrink_to_fit();
}

}  // namespace sysfuncs
