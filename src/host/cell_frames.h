#pragma once
// Frames for a platform that draws cells: what changed since the last one.

#include "host/platform.h"
#include "machine/text_grid.h"

#include <vector>

namespace host {

class CellFrames {
  public:
    // The next frame gives every cell: what the platform shows is unknown.
    void invalidate() { whole_ = true; }
    // Gives `platform` the cells of `screen` that changed since the last
    // frame, and the cursor; false, and no call, when nothing it shows did.
    bool present(Platform& platform, const machine::TextGrid& screen);

  private:
    machine::Grid shown_{};
    Cursor cursor_{};
    bool whole_ = true;
    std::vector<CellChange> changed_; // kept: no allocation once it has grown
};

} // namespace host
