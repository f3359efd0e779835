// One lock for the links between engines, jobs and page sources. A handle's
// parent may be closed first; the lock keeps a child from reaching a parent
// that is going away. Only closing and creating take it.
#pragma once

#include <mutex>

namespace tessaril {

std::mutex& ParentLinksLock();

}  // namespace tessaril
