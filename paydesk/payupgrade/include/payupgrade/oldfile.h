// One data file of the old product, read through isamkit: opened from its
// staged copy, walked to its end or refused naming the file, its fields
// read by code or position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace payupgrade {

class OldFile {
  public:
    // Opens `path` (without ".dbf"); `name` is the old file's name for
    // messages. Raises 1 "No se pudo abrir <name>.dbf: <isam message>".
    OldFile(const std::string& path, std::string name);
    ~OldFile();
    OldFile(const OldFile&) = delete;
    OldFile& operator=(const OldFile&) = delete;

    const std::string& Name() const { return name_; }
    // True for a file of the oldest format ("1x"), whose fields have no codes.
    bool OldFormat() const;
    // The key files its index descriptors name.
    std::vector<std::string> KeyFiles() const;
    // Makes the index whose name begins with `name` active; false (record
    // order) when there is none.
    bool UseIndex(const std::string& name);
    // Record-number order.
    void RecordOrder();
    // Active records as the header counts them.
    int32_t Active() const;
    // Visits every record in the current order. A walk that stops before
    // the end (a damaged data or key file), or that would visit more records
    // than the file ever held, raises naming the file and the library's
    // message.
    void Walk(const std::function<void(int32_t record)>& visit);
    // Reads record `n` by number (no index active); false when it is not an
    // active record.
    bool ReadRecord(int32_t n);
    // The text of a field of the current record, by code or by position
    // (from 1). A field the file lacks raises naming file and field.
    std::string Field(const std::string& code) const;
    std::string Field(int position) const;
    // The type letter of a field ('c', 'd', 'e', 'l', 'n'), by position (from
    // 1) or, with position 0, by code; 0 when the file lacks it.
    char Type(int position, const std::string& code = "") const;
    // The first key field's code of the index named `name`; "" when none.
    std::string IndexField(const std::string& name) const;
    // The key of the active index's first field for a whole number, at that
    // field's width (digits, or the text padded with blanks).
    std::string NumberKey(long value) const;
    // Reads the record of a key of the active index; false when absent.
    bool Find(const std::string& key);
    // Empties the record buffer (texts read empty, dates zero).
    void Clear();
    // The library's structural check of the file and its key files: "" when
    // sound, else the first problem.
    std::string Check();

  private:
    [[noreturn]] void Fail(const std::string& what) const;
    int32_t h_ = 0;
    std::string name_;
    std::string index_;  // active index's key fields ("" for record order)
};

// The message isamkit gives for an error code.
std::string IsamMessage(int32_t code);

}  // namespace payupgrade
