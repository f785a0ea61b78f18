// The hourglass pointer while an object lives (for work that makes the
// operator wait).
#pragma once

namespace sysforms {

class WaitCursor {
  public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    // Back to the default pointer before the object goes (for messages).
    void Restore();

  private:
    bool active_ = true;
};

}  // namespace sysforms
