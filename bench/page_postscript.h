// The sample jobs' sheets written as PostScript: the same text, fills and
// pictures at the same places, for a PostScript interpreter to render beside
// the replay.
#pragma once

#include <string>

#include "sample_jobs.h"

namespace pagebench {

// A one-page PostScript program of the job's sheet: the paper of the given
// size in points, the printable area at (left, top) points from its corner.
std::string SheetPostScript(const samplejob::SampleJob& job, double paper_width_pt, double paper_height_pt,
                            double left_pt, double top_pt);

}  // namespace pagebench
