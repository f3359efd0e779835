// The automatic rotation of a long portrait page into a landscape user-size
// page, run once when a block is built.
#pragma once

namespace quillent {

struct PropertyBlock;

// Over a locked block whose accessor slot holds a live accessor: 1 when the
// page was turned (the paper before the turn is kept in the block), 0 when
// it was left as it was.
int DoAutoRotate(PropertyBlock* block);

}  // namespace quillent
