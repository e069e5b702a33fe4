#pragma once
// Frames for a platform that draws cells: what changed since the last one.
// Nothing is sent as bytes, so nothing is handed back but the modes.

#include "host/frame_output.h"
#include "host/platform.h"
#include "machine/text_grid.h"

#include <cstdint>
#include <vector>

namespace host {

class CellFrames final : public FrameOutput {
  public:
    // Gives `platform` the cells of the screen that changed since the last
    // frame (every cell after a `repaint`: what it shows is unknown), and
    // the cursor; false, and no call, when nothing it shows did.
    bool present(Platform& platform, bool repaint) override;
    std::uint64_t shown_revision() const override { return shown_revision_; }

  private:
    machine::Grid shown_{};
    Cursor cursor_{};
    bool whole_ = true;
    std::uint64_t shown_revision_ = ~0ULL;
    std::vector<CellChange> changed_; // kept: no allocation once it has grown
};

} // namespace host
