// Brings a company database made by an earlier release up to the program's
// schema version, one numbered step at a time.
#pragma once

#include <memory>

#include "payengine/init.h"
#include "sysfuncs/progress.h"

namespace payengine {

class CUpdate {
  public:
    void ProgressBar(std::shared_ptr<sysfuncs::ProgressBar> bar) { bar_ = std::move(bar); }
    // Binds the context and reads both versions.
    void INIT(std::shared_ptr<CInit> init);
    // True when the database's version differs from the program's.
    bool NeedUpdate();
    // The program's schema version (9).
    int ProgramVersion();
    // The company row's Version; 0 when the column, the row or a number is
    // missing.
    int DataBaseVersion();
    // Climbs the ladder 0 -> 4 -> 5 -> 6 -> 7 -> 8 -> 9 from the database's
    // version, each step in its own transaction; versions off the ladder
    // (1, 2, 3, above 9) change nothing. A failing step is rolled back and
    // raised with its own number, source and description; the steps before
    // it stay.
    void Update();

  private:
    CInit& Init();
    void Read();
    void AddColumn(const std::string& table, const std::string& column, const std::string& type);
    void SetConcept(int id, const std::string& name, bool acum, const std::string& description);
    void Step(int from, int to, const char* caption);

    std::shared_ptr<CInit> init_;
    std::shared_ptr<sysfuncs::ProgressBar> bar_;
    bool read_ = false;
    int program_ = 9, database_ = 0;
};

}  // namespace payengine
