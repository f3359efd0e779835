// A Windows tree with a spool folder, the driver-items and spool-channel
// libraries and a test properties library installed, for one printer.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "journal_writer.h"
#include "platform/testing.h"

namespace varnokel::testing {

inline constexpr char kPrinter[] = "ORVIK Test";
inline constexpr char kSpool[] = "C:\\SPOOL";

class SpoolFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static std::string SpoolPath(const std::string& name) { return std::string(kSpool) + "\\" + name; }
  void Write(const std::string& name, const std::string& bytes);
  std::string Read(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // A journal of the test printer with the spool folder filled in.
  journalwriter::Journal BasicJournal() const;

  platform::testing::ScopedWindowsRoot root_;
};

}  // namespace varnokel::testing
