// The migration of one company from the old product's ISAM files into a
// company database of this system: the control file names the folders,
// every old file is found, staged into a private folder and checked before
// anything changes, then the company is replaced table by table.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "payengine/init.h"
#include "payupgrade/oldtext.h"
#include "sysfuncs/progress.h"
#include "sysfuncs/settings.h"

namespace payupgrade {

class OldFile;

// What a migration did besides the rows it wrote: counts and one line per
// row it skipped or changed, for the closing summary and the error log.
struct Summary {
    int workers = 0, withoutPersonal = 0, fixedItems = 0, accumulators = 0, movements = 0;
    int categoriesAdded = 0, categoriesUpdated = 0, concepts = 0;
    int skippedOrphans = 0, duplicateMovements = 0, summedAccumulators = 0;
    int cutTexts = 0, oddCodes = 0, badNumbers = 0;
    std::vector<std::string> notes;
    // The summary as lines of text, counts first, then every note.
    std::vector<std::string> Lines() const;
    // True when a worker in two of three (or more) had no personal data.
    bool MostWithoutPersonal() const { return workers > 0 && withoutPersonal * 3 >= workers * 2; }
};

// The migration's settings, kept with the payroll program's: the folder
// of each DOS drive letter ("Unidad C" ... in section "Migracion") and
// the code page of the old texts ("PaginaCodigos", 850 or 437).
std::map<char, std::string> DrivesFromSettings(const sysfuncs::CSettings& s);
CodePage CodePageFromSettings(const sysfuncs::CSettings& s);

// The statement that trims the database's log after a committed file, for
// a database kind and its connect string; "" where there is none (the
// servers that keep their own logs, a connect string without a database).
std::string LogTruncation(int kind, const std::string& connect);

class CUpgrade {
  public:
    CUpgrade();
    ~CUpgrade();
    CUpgrade(const CUpgrade&) = delete;
    CUpgrade& operator=(const CUpgrade&) = delete;

    // The engine context of the target company; taken only when none is set.
    void INIT(std::shared_ptr<payengine::CInit> init);
    // The control file ("zarvoEEE.drv") on this machine.
    void DrvPath(const std::string& path) { drvPath_ = path; }
    // The progress window; none: no progress is shown.
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }
    // DOS drive letters and the old texts' code page; unset: the settings'.
    void Drives(std::map<char, std::string> drives) {
        drives_ = std::move(drives), drivesSet_ = true;
    }
    void Page(CodePage page) { page_ = page, pageSet_ = true; }
    // Brings the old product's tax tables too. Off by default: they are
    // decades old, and the company's own are the year's current ones.
    void OldTaxTables(bool on) { oldTaxTables_ = on; }
    // Runs the migration. Errors carry source "nomUpgrade"; nothing of the
    // target changes before every old file was found and checked, and the
    // first transaction (company to deletions) is all or nothing. Running it
    // again repeats the whole migration.
    void Upgrade();
    // What the last Upgrade did.
    const Summary& Result() const { return summary_; }

  private:
    void Progress(const std::string& caption, double value);
    void Value(double value);
    void ReadControl();
    void CheckTarget();
    void CheckFiles();
    void CheckData(const std::string& staged, const std::string& name);
    std::string Locate(int entry, const std::string& file, bool first);
    std::string Stage(const std::string& source, const std::string& as);
    std::string StageData(int entry, const std::string& name, const std::string& what, bool first,
                          bool required);
    std::string StageText(int entry, const std::string& file, bool required);
    void TruncateLog();
    long Send(const std::string& sql);
    void Insert(const std::string& table, const std::vector<std::string>& columns,
                const std::vector<sysfuncs::Variant>& row);
    std::string Text(const OldFile& f, const std::string& code, const std::string& table,
                     const std::string& column, const std::string& who);
    std::string TextAt(const OldFile& f, int position, const std::string& table,
                       const std::string& column, const std::string& who);
    // An old text as this system keeps it: flags as 's'/'n', UTF-8, cut to
    // the column's width (counted and noted).
    std::string Converted(std::string raw, char type, const std::string& table,
                          const std::string& column, const std::string& who);
    std::string Code(const std::string& value, const std::set<std::string>& allowed,
                     const std::string& what, const std::string& who);
    sysfuncs::Currency Number(const std::string& text, const std::string& what);
    std::string NumberSql(const OldFile& f, const std::string& code);
    // A date as SQL text ("" when the old field holds none) or as a value
    // (Null when none).
    std::string DateSql(const OldFile& f, const std::string& code);
    sysfuncs::Variant DateValue(const std::string& text);

    void Company();
    void Parameters();
    void Formulas(const std::string& file, const std::string& table);
    void Concepts();
    void TaxTables();
    void Categories();
    void Deletions();
    void Workers();
    void FixedItems();
    void Accumulators();
    void AccumulatorFile(const std::string& path, const std::string& name,
                         const std::string& letter, int month, bool current, int mq, int ms);
    void Movements();

    std::shared_ptr<payengine::CInit> init_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
    std::string drvPath_;
    std::map<char, std::string> drives_;
    bool drivesSet_ = false;
    CodePage page_ = CodePage::kCp850;
    bool pageSet_ = false;
    bool oldTaxTables_ = false;
    std::vector<std::string> entries_;
    std::vector<bool> fellBack_;
    std::map<std::string, std::string> staged_;  // old file name → staged path (no ".dbf")
    std::set<std::string> recordOrder_;          // files whose key files are damaged
    std::string stage_;                          // the private staging folder
    std::set<long> workerIDs_;
    std::set<std::string> accumulated_;  // "worker/concept/month" written
    std::set<std::string> payForms_;
    Summary summary_;
};

}  // namespace payupgrade
