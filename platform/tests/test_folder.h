// A fixture whose test has a folder of its own to make files in.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/testing.h"

class TestFolderFixture : public ::testing::Test {
 protected:
  // A name in the test's own folder: the top of drive C: of the private tree,
  // or a fresh folder under real Windows. Stays valid for the test's life.
  const char* P(const char* relative) {
#ifdef _WIN32
    names_.push_back(root_.host_root() + "\\" + relative);
#else
    names_.push_back(std::string("C:\\") + relative);
#endif
    return names_.back().c_str();
  }

  platform::testing::ScopedWindowsRoot root_;

 private:
  std::deque<std::string> names_;
};
